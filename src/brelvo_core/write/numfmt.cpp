/*
 * Turns number, percent and currency settings into a reference to either a built-in format id or a
 * custom format code. Code texts are built from the inside out: digits first, then the currency
 * symbol, then the negative section, which repeats all that came before. Decimals are checked
 * before any digits are appended, because the helpers that append them set no limit.
 */
#include "brelvo_core/write/numfmt.hpp"

#include <array>

#include "brelvo_core/util/keyed_hash.hpp"

namespace brelvo_core::numfmt {

std::size_t NumFmtRefHash::operator()(const NumFmtRef& ref) const noexcept {
    if (const auto* b = std::get_if<NumFmtRef::Builtin>(&ref.v)) {
        // Built-in ids are a handful of small constants; no input decides them.
        return static_cast<std::size_t>(b->id) * 0x9e3779b97f4a7c15ULL;
    }
    // Custom codes can be caller text, as with a raw format, hence the keyed hash. The variant
    // must hold Custom here: a throw from std::get would end the program under noexcept.
    return static_cast<std::size_t>(hash::keyed_hash(std::get<NumFmtRef::Custom>(ref.v).code));
}

BrelvoError too_many_decimals(std::uint32_t decimals) {
    return BrelvoError{ErrorCode::SchemaViolation,
                       "decimals " + std::to_string(decimals) + " exceeds the maximum of " +
                           std::to_string(kMaxDecimals)};
}

std::string grouped_body(std::uint32_t decimals, bool grouped) {
    std::string body = grouped ? "#,##0" : "0";
    if (decimals > 0) {
        body += '.';
        body.append(decimals, '0');
    }
    return body;
}

// A second section formats the value without its sign, so Red writes its own "-" and Parens relies
// on the brackets: "0.0" with Parens gives "0.0;(0.0)". Minus adds nothing, since a single section
// already shows the sign.
std::string with_negative(std::string_view body, std::optional<model::Negative> negative) {
    std::string code(body);
    if (!negative) return code;
    switch (*negative) {
        case model::Negative::Red:
            code += ";[Red]-";
            code += body;
            break;
        case model::Negative::Parens:
            code += ";(";
            code += body;
            code += ')';
            break;
        case model::Negative::RedParens:
            code += ";[Red](";
            code += body;
            code += ')';
            break;
        case model::Negative::Minus:
            break;
    }
    return code;
}

Result<NumFmtRef> number(const model::NumberFormat& format) {
    // A raw code wins outright: decimals, grouping and negative style are neither checked nor
    // applied.
    if (format.raw) return NumFmtRef::custom(*format.raw);
    const std::uint32_t decimals = format.decimals.value_or(0);
    if (decimals > kMaxDecimals) return std::unexpected(too_many_decimals(decimals));
    return NumFmtRef::custom(
        with_negative(grouped_body(decimals, format.grouped.value_or(true)), format.negative));
}

Result<NumFmtRef> percent(std::uint32_t decimals) {
    // Returning early for zero also keeps the code below from ending its digits in a bare point; 1
    // gives "0.0%".
    if (decimals == 0) return NumFmtRef::builtin(9);
    if (decimals == 2) return NumFmtRef::builtin(10);
    if (decimals > kMaxDecimals) return std::unexpected(too_many_decimals(decimals));
    std::string code = "0.";
    code.append(decimals, '0');
    code += '%';
    return NumFmtRef::custom(std::move(code));
}

std::string_view currency_symbol(std::string_view code) {
    static constexpr std::array<std::string_view, 7> kDollar = {"USD", "MXN", "CAD", "AUD",
                                                                "ARS", "CLP", "COP"};
    for (auto d : kDollar) {
        if (code == d) return "$";
    }
    if (code == "EUR") return "\u20AC";
    if (code == "GBP") return "\u00A3";
    if (code == "JPY" || code == "CNY") return "\u00A5";
    if (code == "BRL") return "R$";
    // An unlisted code is its own symbol. This view points into the argument's storage, so it must
    // not outlive it.
    return code;
}

// Tests the second subtag only, case-sensitively: "de-DE" gives true, while "de" and "zh-Hans-CN"
// give false, the latter because "Hans" is not two characters long.
bool symbol_after(std::string_view locale) {
    static constexpr std::array<std::string_view, 19> kAfter = {
        "ES", "PT", "FR", "DE", "IT", "NL", "BE", "AT", "IE", "FI",
        "GR", "PL", "SE", "DK", "CZ", "HU", "RO", "NO", "CH"};
    const auto dash = locale.find('-');
    if (dash == std::string_view::npos) return false;
    std::string_view region = locale.substr(dash + 1);
    region = region.substr(0, region.find('-'));
    if (region.size() != 2) return false;
    for (auto r : kAfter) {
        if (region == r) return true;
    }
    return false;
}

namespace {

// Appends `text` as a quoted literal of a format code. A double quote inside cannot stand
// in a quoted literal, so it closes the literal, is written escaped, and reopens it.
void push_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"') {
            // For example, a"b comes out as "a"\""b".
            out += "\"\\\"\"";
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

Result<NumFmtRef> currency(const model::CurrencyFormat& format, std::string_view locale) {
    const std::uint32_t decimals = format.decimals.value_or(2);
    if (decimals > kMaxDecimals) return std::unexpected(too_many_decimals(decimals));
    const std::string_view loc = format.locale ? std::string_view(*format.locale) : locale;

    std::string symbol;
    if (format.symbol.value_or(true)) {
        // Quoting keeps letters of an unlisted code, such as the S in SEK, from being read as date
        // or time tokens.
        push_quoted(symbol, currency_symbol(format.code));
    } else {
        std::string text = format.code;
        text += ' ';
        push_quoted(symbol, text);
    }
    const std::string body = grouped_body(decimals, true);
    std::string placed;
    placed.reserve(symbol.size() + body.size());
    if (symbol_after(loc)) {
        placed = body + symbol;
    } else {
        placed = symbol + body;
    }
    // The symbol is placed first so that both sections carry it: USD with Parens, symbol in front,
    // gives "$"#,##0.00;("$"#,##0.00).
    return NumFmtRef::custom(with_negative(placed, format.negative));
}

}  // namespace brelvo_core::numfmt
