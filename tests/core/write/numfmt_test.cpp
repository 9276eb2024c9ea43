/*
 * Checks how number, percent and currency settings become spreadsheet format codes. A digit body
 * such as #,##0.00 is built first, a currency text is put before or after it, and a negative style
 * may then add a second section after a semicolon. The result is a NumFmtRef that holds either a
 * built-in id or a custom code string, or an error when too many decimals are asked for. The small
 * building blocks are tested on their own before the functions that combine them, and the
 * reference type is tested last as a hash map key.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "brelvo_core/write/numfmt.hpp"

using brelvo_core::ErrorCode;
using brelvo_core::model::CurrencyFormat;
using brelvo_core::model::Negative;
using brelvo_core::model::NumberFormat;
using brelvo_core::numfmt::NumFmtRef;
using brelvo_core::numfmt::NumFmtRefHash;
namespace numfmt = brelvo_core::numfmt;

namespace {

// Reads the code out of the variant without throwing: get_if yields null when a built-in id is
// held, and the placeholder text then shows up in the failed comparison.
std::string custom_code(const NumFmtRef& ref) {
    const auto* c = std::get_if<NumFmtRef::Custom>(&ref.v);
    return c ? c->code : std::string("<builtin>");
}

}  // namespace

TEST(NumFmt, GroupedBody) {
    struct Case {
        std::uint32_t decimals;
        bool grouped;
        std::string body;
    };
    // With zero decimals the point is left out as well, so 0 gives 0 and not "0." with a dangling
    // point.
    const Case cases[] = {
        {0, true, "#,##0"}, {2, true, "#,##0.00"}, {3, false, "0.000"},
        {0, false, "0"},    {1, true, "#,##0.0"},  {30, false, "0." + std::string(30, '0')},
    };
    for (const auto& c : cases) EXPECT_EQ(numfmt::grouped_body(c.decimals, c.grouped), c.body);
}

TEST(NumFmt, WithNegative) {
    struct Case {
        std::optional<Negative> negative;
        std::string code;
    };
    // Minus yields the same single section as no choice at all, because a format with one section
    // shows the minus sign by itself. A second section replaces that automatic sign, which is why
    // the Red code has to spell out its own minus.
    const Case cases[] = {
        {std::nullopt, "0.0"},
        {Negative::Minus, "0.0"},
        {Negative::Red, "0.0;[Red]-0.0"},
        {Negative::Parens, "0.0;(0.0)"},
        {Negative::RedParens, "0.0;[Red](0.0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(numfmt::with_negative("0.0", c.negative), c.code);
}

TEST(NumFmt, Number) {
    struct Case {
        NumberFormat format;
        std::string code;
    };
    auto nf = [](std::optional<std::uint32_t> decimals, std::optional<bool> grouped,
                 std::optional<Negative> negative, std::optional<std::string> raw) {
        NumberFormat f;
        f.decimals = decimals;
        f.grouped = grouped;
        f.negative = negative;
        f.raw = std::move(raw);
        return f;
    };
    const auto none = std::nullopt;
    // Unset fields fall back to zero decimals and grouping on, so an empty format gives #,##0. The
    // negative style wraps the finished body: one decimal with RedParens first gives #,##0.0, then
    // #,##0.0;[Red](#,##0.0). For raw it is presence that counts, not content, so an empty raw
    // string still replaces everything and yields an empty code.
    const std::vector<Case> cases = {
        {nf(none, none, none, none), "#,##0"},
        {nf(2, none, none, none), "#,##0.00"},
        {nf(2, false, none, none), "0.00"},
        {nf(1, none, Negative::RedParens, none), "#,##0.0;[Red](#,##0.0)"},
        {nf(none, none, Negative::Red, none), "#,##0;[Red]-#,##0"},
        {nf(none, none, Negative::Minus, none), "#,##0"},
        {nf(none, true, Negative::Parens, none), "#,##0;(#,##0)"},
        {nf(4, none, none, "0.0"), "0.0"},
        {nf(4, false, Negative::Red, ""), ""},
        // raw wins over everything, even a decimals count that would be refused.
        {nf(4000000000u, none, none, "@"), "@"},
        {nf(30, true, none, none), "#,##0." + std::string(30, '0')},
    };
    for (const auto& c : cases) {
        auto ref = numfmt::number(c.format);
        ASSERT_TRUE(ref.has_value()) << c.code;
        // The number path gives a custom code even for common patterns such as 0.00; it does not
        // look for a matching built-in id.
        EXPECT_FALSE(ref->is_builtin());
        EXPECT_EQ(custom_code(*ref), c.code);
    }
}

TEST(NumFmt, Percent) {
    struct Case {
        std::uint32_t decimals;
        std::optional<std::uint32_t> builtin;
        std::string code;
    };
    // Only 0 and 2 decimals map to built-in ids, 9 and 10; other counts get a custom code. The
    // code column is left empty in the built-in rows because the loop does not read it there.
    const Case cases[] = {
        {0, 9, ""},
        {2, 10, ""},
        {1, std::nullopt, "0.0%"},
        {3, std::nullopt, "0.000%"},
        {30, std::nullopt, "0." + std::string(30, '0') + "%"},
    };
    for (const auto& c : cases) {
        auto ref = numfmt::percent(c.decimals);
        ASSERT_TRUE(ref.has_value());
        if (c.builtin) {
            EXPECT_EQ(*ref, NumFmtRef::builtin(*c.builtin));
        } else {
            EXPECT_EQ(*ref, NumFmtRef::custom(c.code));
        }
    }
}

TEST(NumFmt, Currency) {
    struct Case {
        CurrencyFormat format;
        std::string locale;
        std::string code;
    };
    auto cur = [](std::string code, std::optional<std::string> locale = std::nullopt,
                  std::optional<std::uint32_t> decimals = std::nullopt,
                  std::optional<Negative> negative = std::nullopt,
                  std::optional<bool> symbol = std::nullopt) {
        return CurrencyFormat{std::move(code), std::move(locale), decimals, negative, symbol};
    };
    // The locale inside the format decides the placement, and the separate locale argument applies
    // only when the format has none. An empty string counts as a locale: EUR with "" puts the
    // symbol in front although the argument is de-DE, while EUR without one puts it behind.
    // Decimals default to 2, whatever the currency. With symbol set to false the code and a space
    // are quoted instead, and the space stays inside the quotes even when the text comes last.
    const Case cases[] = {
        {cur("USD"), "en-US", "\"$\"#,##0.00"},
        {cur("EUR", "de-DE"), "en-US", "#,##0.00\"\u20AC\""},
        {cur("EUR", std::nullopt, std::nullopt, Negative::Red, false), "en-US",
         "\"EUR \"#,##0.00;[Red]-\"EUR \"#,##0.00"},
        {cur("JPY", std::nullopt, 0, Negative::Parens), "en-US", "\"\u00A5\"#,##0;(\"\u00A5\"#,##0)"},
        {cur("SEK", "sv-SE"), "en-US", "#,##0.00\"SEK\""},
        {cur("usd"), "en-US", "\"usd\"#,##0.00"},
        {cur("EUR", "fr-CA"), "en-US", "\"\u20AC\"#,##0.00"},
        {cur("EUR", ""), "de-DE", "\"\u20AC\"#,##0.00"},
        {cur("EUR"), "de-DE", "#,##0.00\"\u20AC\""},
        {cur("BRL", "pt-BR"), "en-US", "\"R$\"#,##0.00"},
        {cur("BRL", "pt-PT"), "en-US", "#,##0.00\"R$\""},
        {cur("AB"), "en-US", "\"AB\"#,##0.00"},
        {cur("ABCD"), "en-US", "\"ABCD\"#,##0.00"},
        {cur("GBP"), "en-GB", "\"\u00A3\"#,##0.00"},
        {cur("CNY"), "zh-CN", "\"\u00A5\"#,##0.00"},
        {cur("MXN", std::nullopt, 3), "es-MX", "\"$\"#,##0.000"},
        {cur("CHF", std::nullopt, std::nullopt, Negative::RedParens), "de-CH",
         "#,##0.00\"CHF\";[Red](#,##0.00\"CHF\")"},
        {cur("USD", std::nullopt, std::nullopt, Negative::Minus, true), "en-US", "\"$\"#,##0.00"},
        {cur("EUR", "de-DE", std::nullopt, std::nullopt, false), "en-US", "#,##0.00\"EUR \""},
        // A double quote in a code cannot sit inside a quoted literal: it is written \".
        {cur("A\"B"), "en-US", "\"A\"\\\"\"B\"#,##0.00"},
        {cur("\"", std::nullopt, 0, std::nullopt, false), "en-US", "\"\"\\\"\" \"#,##0"},
    };
    for (const auto& c : cases) {
        auto ref = numfmt::currency(c.format, c.locale);
        ASSERT_TRUE(ref.has_value()) << c.code;
        EXPECT_EQ(custom_code(*ref), c.code) << c.format.code << " " << c.locale;
    }
}

TEST(NumFmt, CurrencySymbols) {
    struct Case {
        std::string code;
        std::string symbol;
    };
    // The lookup is case-sensitive and returns an unknown code unchanged, so eur stays eur and the
    // empty code stays empty.
    const Case cases[] = {
        {"USD", "$"}, {"MXN", "$"}, {"CAD", "$"}, {"AUD", "$"}, {"ARS", "$"}, {"CLP", "$"},
        {"COP", "$"}, {"EUR", "\u20AC"}, {"GBP", "\u00A3"}, {"JPY", "\u00A5"}, {"CNY", "\u00A5"},
        {"BRL", "R$"}, {"CHF", "CHF"}, {"eur", "eur"}, {"", ""}, {"USDX", "USDX"},
    };
    for (const auto& c : cases) EXPECT_EQ(numfmt::currency_symbol(c.code), c.symbol) << c.code;
}

TEST(NumFmt, RegionPlacement) {
    struct Case {
        std::string locale;
        bool after;
    };
    // The piece between the first and second dash decides, and it must match a region exactly,
    // including case. So de-DE-1996 counts as DE and x-FR- as FR, while sr-Latn-RS is judged by
    // Latn, de--DE by an empty piece, and en_GB has no dash to split at.
    const Case cases[] = {
        {"de-DE", true},     {"de-DE-1996", true}, {"sr-Latn-RS", false}, {"de-de", false},
        {"de", false},       {"en_GB", false},     {"", false},           {"en-US", false},
        {"fr-CA", false},    {"-FR", true},        {"x-FR-", true},       {"de--DE", false},
        {"es-ES", true},     {"pt-PT", true},      {"fr-FR", true},       {"it-IT", true},
        {"nl-NL", true},     {"nl-BE", true},      {"de-AT", true},       {"en-IE", true},
        {"fi-FI", true},     {"el-GR", true},      {"pl-PL", true},       {"sv-SE", true},
        {"da-DK", true},     {"cs-CZ", true},      {"hu-HU", true},       {"ro-RO", true},
        {"nb-NO", true},     {"de-CH", true},      {"pt-BR", false},      {"en-GB", false},
        {"de-DEU", false},
    };
    for (const auto& c : cases) EXPECT_EQ(numfmt::symbol_after(c.locale), c.after) << c.locale;
}

// Too many decimals give an error instead of being clamped, with the same code and wording from
// all three functions. The limit is inclusive: 30 passes and 31 fails.
TEST(NumFmt, DecimalsBeyondTheLimitAreRefused) {
    const std::string message31 = "decimals 31 exceeds the maximum of 30";
    const std::string message_max = "decimals 4294967295 exceeds the maximum of 30";

    NumberFormat f31;
    f31.decimals = 31;
    auto n = numfmt::number(f31);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().code, ErrorCode::SchemaViolation);
    EXPECT_EQ(n.error().message, message31);

    auto p = numfmt::percent(4294967295u);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().code, ErrorCode::SchemaViolation);
    EXPECT_EQ(p.error().message, message_max);

    auto c = numfmt::currency(CurrencyFormat{"USD", std::nullopt, 31, std::nullopt, std::nullopt},
                              "en-US");
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().code, ErrorCode::SchemaViolation);
    EXPECT_EQ(c.error().message, message31);

    EXPECT_TRUE(numfmt::percent(30).has_value());
    EXPECT_TRUE(numfmt::currency(CurrencyFormat{"USD", std::nullopt, 30, std::nullopt, std::nullopt},
                                 "en-US").has_value());
}

TEST(NumFmt, RefEqualityAndHashing) {
    EXPECT_EQ(NumFmtRef::builtin(9), NumFmtRef::builtin(9));
    EXPECT_NE(NumFmtRef::builtin(9), NumFmtRef::builtin(10));
    EXPECT_EQ(NumFmtRef::custom("0.0%"), NumFmtRef::custom("0.0%"));
    EXPECT_NE(NumFmtRef::custom("0"), NumFmtRef::builtin(0));
    // The kind of reference is part of its identity, so a custom code never equals a built-in id,
    // even where both would display a value alike.
    EXPECT_NE(NumFmtRef::custom("General"), NumFmtRef::builtin(0));

    std::unordered_map<NumFmtRef, int, NumFmtRefHash> map;
    map[NumFmtRef::builtin(0)] = 1;
    map[NumFmtRef::custom("0")] = 2;
    map[NumFmtRef::custom("0.00")] = 3;
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(NumFmtRef::builtin(0)), 1);
    EXPECT_EQ(map.at(NumFmtRef::custom("0")), 2);
    EXPECT_EQ(map.at(NumFmtRef::custom("0.00")), 3);
    // Equal keys must hash alike or lookups in an unordered_map would miss them. The two
    // references are built separately, so the hash has to come from the text and not from where it
    // is stored.
    EXPECT_EQ(NumFmtRefHash{}(NumFmtRef::custom("abc")), NumFmtRefHash{}(NumFmtRef::custom("abc")));
}
