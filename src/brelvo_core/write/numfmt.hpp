// Spreadsheet number formats: built-in ids and custom format codes for number, percent and
// currency cells. Pure functions; they fail only on a decimals count beyond kMaxDecimals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "brelvo_core/error.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_core::numfmt {

// A cell's number format: a built-in id (0, 9, 10, 14, 17, 22) or a custom code. A custom
// code never equals a built-in id, even when it spells the same format.
struct NumFmtRef {
    struct Builtin {
        std::uint32_t id;
        bool operator==(const Builtin&) const = default;
    };
    struct Custom {
        std::string code;
        bool operator==(const Custom&) const = default;
    };
    std::variant<Builtin, Custom> v;

    static NumFmtRef builtin(std::uint32_t id) { return NumFmtRef{Builtin{id}}; }
    static NumFmtRef custom(std::string code) { return NumFmtRef{Custom{std::move(code)}}; }
    bool is_builtin() const { return std::holds_alternative<Builtin>(v); }
    bool operator==(const NumFmtRef&) const = default;
};

struct NumFmtRefHash {
    std::size_t operator()(const NumFmtRef& ref) const noexcept;
};

// The locale that places currency symbols, the one format a locale decides, when a workbook or
// a streaming writer names none.
inline constexpr std::string_view kDefaultLocale = "en-US";

// Spreadsheet programs offer at most 30 decimal places; a larger count is refused instead
// of building a code of that many zeros.
inline constexpr std::uint32_t kMaxDecimals = 30;

// "#,##0" or "0", then "." and `decimals` zeros when decimals > 0. The caller keeps
// decimals within kMaxDecimals.
std::string grouped_body(std::uint32_t decimals, bool grouped);

// The code with its negative section: red "b;[Red]-b", parens "b;(b)",
// red-parens "b;[Red](b)", minus or absent "b".
std::string with_negative(std::string_view body, std::optional<model::Negative> negative);

// Custom code of a number cell's format: `raw` unchanged when present, else body and
// negative section (decimals 0 and grouped true by default).
Result<NumFmtRef> number(const model::NumberFormat& format);

// Built-in 9 for 0 decimals, 10 for 2, else the custom "0.{n zeros}%".
Result<NumFmtRef> percent(std::uint32_t decimals);

// Custom code of a currency cell: quoted symbol before or after a grouped body (after
// for the regions that place it so), then the negative section. `locale` is the write's
// locale, used when the format has none of its own.
Result<NumFmtRef> currency(const model::CurrencyFormat& format, std::string_view locale);

// The symbol of a currency code ("$", "€", ...), or the code itself.
std::string_view currency_symbol(std::string_view code);

// Whether the locale's region (its second "-" piece) places the symbol after the number.
bool symbol_after(std::string_view locale);

// The message of a refused decimals count: "decimals {n} exceeds the maximum of 30".
BrelvoError too_many_decimals(std::uint32_t decimals);

}  // namespace brelvo_core::numfmt
