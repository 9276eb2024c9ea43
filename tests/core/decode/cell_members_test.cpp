// The members of a cell, read by the rules of a cell's members (CellRules): scalars, the style
// and format records with their enumerations, and DateValue; and the format records of column
// specifications, read by the rules of a tree.
#include <gtest/gtest.h>

#include "cells_support.hpp"

using namespace brelvo_core;
using namespace brelvo_core::model;
using cells_support::outcome;
using cells_support::tree;

namespace {

// `expected` is the text made by outcome(): either the rendered value or the fault with its
// category.
struct Case {
    std::string_view json;
    std::string expected;
};

// T is named by the caller because the expected type decides both the rules and the message. The
// cell rules are passed explicitly; without them from_tree() uses the rules of a tree, as the last
// test does. A mismatch is reported with its JSON and the remaining cases still run.
template <class T>
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(outcome(decode::from_tree<T, decode::CellRules>(tree(c.json))), c.expected) << c.json;
}

}  // namespace

// These descriptions are the middle part of the "invalid type" and "invalid value" messages
// expected below, so a change here alters those as well.
TEST(CellMembers, ValuesKeepTheirKindsInMessages) {
    // An integer has no negative zero, so this spelling is read as a floating point number and
    // keeps its sign.
    EXPECT_EQ(unexpected::of(tree("-0")), "floating point `-0.0`");
    // The exponent makes it a floating point number although its value is whole.
    EXPECT_EQ(unexpected::of(tree("1e2")), "floating point `100.0`");
    // The largest unsigned 64-bit value is still an integer; it does not fall back to a double,
    // which would lose digits.
    EXPECT_EQ(unexpected::of(tree("18446744073709551615")), "integer `18446744073709551615`");
    // The lowest signed 64-bit value, the other end of the integer range.
    EXPECT_EQ(unexpected::of(tree("-9223372036854775808")), "integer `-9223372036854775808`");
    // The text is escaped again for the message, so the quote inside it cannot be taken for its
    // end.
    EXPECT_EQ(unexpected::of(tree(R"("a\"b")")), "string \"a\\\"b\"");
    // Lists and maps are named by kind alone, without their contents.
    EXPECT_EQ(unexpected::of(tree("[]")), "sequence");
    EXPECT_EQ(unexpected::of(tree("{}")), "map");
}

TEST(CellMembers, ScalarKindsAndRanges) {
    // Nothing is converted to a string: a number is refused, and null is a fault because the type
    // asked for is not optional. An empty string is a value like others.
    check<std::string>({{"\"x\"", "'x'"},
           {"\"\"", "''"},
           {"5", "[data] invalid type: integer `5`, expected a string"},
           {"null", "[data] invalid type: null, expected a string"}});
    // Neither 1 nor the text "true" counts as a boolean.
    check<bool>({{"true", "true"},
           {"1", "[data] invalid type: integer `1`, expected a boolean"},
           {"\"true\"", "[data] invalid type: string \"true\", expected a boolean"},
           {"null", "[data] invalid type: null, expected a boolean"}});
    // Integers are accepted and become doubles, rounded where needed: 9007199254740993 is 2^53 +
    // 1, which a double cannot hold, so it turns into 9007199254740992. Numbers inside strings are
    // not parsed.
    check<double>({{"12", "12.0"},
           {"-3", "-3.0"},
           {"2.5", "2.5"},
           {"9007199254740993", "9007199254740992.0"},
           {"18446744073709551615", "1.8446744073709552e+19"},
           {"\"11\"", "[data] invalid type: string \"11\", expected f64"},
           {"true", "[data] invalid type: boolean `true`, expected f64"},
           {"[]", "[data] invalid type: sequence, expected f64"}});
    // The wording depends on the kind of number. An integer outside the range, such as 4294967296
    // or -1, is an invalid value. A floating point number is an invalid type even when it is
    // whole, so 2.0 and 2e0 are refused and not turned into 2.
    check<std::uint32_t>({{"0", "0"},
           {"4294967295", "4294967295"},
           {"4294967296", "[data] invalid value: integer `4294967296`, expected u32"},
           {"-1", "[data] invalid value: integer `-1`, expected u32"},
           {"2.0", "[data] invalid type: floating point `2.0`, expected u32"},
           {"2e0", "[data] invalid type: floating point `2.0`, expected u32"},
           {"2.5", "[data] invalid type: floating point `2.5`, expected u32"},
           {"-0", "[data] invalid type: floating point `-0.0`, expected u32"},
           {"1e300", "[data] invalid type: floating point `1e+300`, expected u32"},
           {"0.000001", "[data] invalid type: floating point `1e-6`, expected u32"},
           {"true", "[data] invalid type: boolean `true`, expected u32"},
           {"\"2\"", "[data] invalid type: string \"2\", expected u32"}});
    // 9223372036854775808 still fits an unsigned 64-bit integer, so it is reported as an integer
    // out of range. One below the lowest i64 and 18446744073709551616 fit neither integer kind;
    // they have become doubles by the time they are decoded and are refused for their type.
    check<std::int64_t>({{"9223372036854775807", "9223372036854775807"},
           {"-9223372036854775808", "-9223372036854775808"},
           {"0", "0"},
           {"9223372036854775808", "[data] invalid value: integer `9223372036854775808`, expected i64"},
           {"100.0", "[data] invalid type: floating point `100.0`, expected i64"},
           {"1e2", "[data] invalid type: floating point `100.0`, expected i64"},
           {"-0", "[data] invalid type: floating point `-0.0`, expected i64"},
           {"-9223372036854775809", "[data] invalid type: floating point `-9.223372036854776e+18`, expected i64"},
           {"18446744073709551616", "[data] invalid type: floating point `1.8446744073709552e+19`, expected i64"},
           {"\"100\"", "[data] invalid type: string \"100\", expected i64"},
           {"null", "[data] invalid type: null, expected i64"}});
}

// A record may be an object or an array of its members in order. A short array leaves the
// remaining members not given, so ["right","bottom",true] fills align and [] gives an empty font.
// An array that is too long is refused only after its known elements have been decoded: a
// six-element font with "11" as its size reports the string, not the length.
TEST(CellMembers, CellStyleAndItsParts) {
    check<CellStyle>({{"{}", "style(-,-,-,-)"},
           {"[]", "style(-,-,-,-)"},
           {R"({"font":{"bold":true,"size":11}})", "style(font(true,-,11.0,-,-),-,-,-)"},
           {R"({"font":{"Bold":true}})",
            "[data] unknown field `Bold`, expected one of `bold`, `italic`, `size`, `color`, `name`"},
           {R"({"font":{"a`b":1}})", "[data] unknown field `a`b`, expected one of `bold`, `italic`, `size`, `color`, `name`"},
           {R"({"font":{"b\u006fld":false}})", "style(font(false,-,-,-,-),-,-,-)"},
           {R"({"font":{"bold":null,"bold":true}})", "[data] duplicate field `bold`"},
           {R"({"fill":5})", "[data] invalid type: integer `5`, expected a string"},
           {R"({"fill":null})", "style(-,-,-,-)"},
           {R"({"fill":"#FF0000","fill":"#00FF00"})", "[data] duplicate field `fill`"},
           {R"({"align":{"horizontal":"middle"}})", "[data] unknown variant `middle`, expected one of `left`, `center`, `right`"},
           {R"({"align":{"vertical":{"middle":null}}})", "style(-,-,align(-,#1,-),-)"},
           {R"({"align":{"vertical":{"middle":1}}})", "[data] invalid type: integer `1`, expected unit"},
           {R"({"align":{"vertical":{}}})", "[data] invalid value: map, expected map with a single key"},
           {R"({"align":{"vertical":2}})", "[data] invalid type: integer `2`, expected string or map"},
           {R"({"align":{"horizontal":{"left":{}}}})", "style(-,-,align(#0,-,-),-)"},
           {R"({"align":{"horizontal":5}})", "[data] invalid type: integer `5`, expected string or map"},
           {R"({"align":{"wrap":"yes"}})", "[data] invalid type: string \"yes\", expected a boolean"},
           {R"({"align":["right","bottom",true]})", "style(-,-,align(#2,#2,true),-)"},
           {R"({"align":["right","bottom",true,1]})", "[data] invalid length 4, expected 3 elements in sequence"},
           {R"({"border":{"top":{"style":"thin"},"diagonal":{}}})",
            "[data] unknown field `diagonal`, expected one of `top`, `bottom`, `left`, `right`"},
           {R"({"border":{"":{}}})", "[data] unknown field ``, expected one of `top`, `bottom`, `left`, `right`"},
           {R"({"border":{"top":{"style":"dotted"}}})",
            "[data] unknown variant `dotted`, expected one of `thin`, `medium`, `thick`, `double`"},
           {R"({"border":{"top":{"width":1}}})", "[data] unknown field `width`, expected `style` or `color`"},
           {R"({"border":{"left":{"style":"double","color":"#000000"},"top":null}})",
            "style(-,-,-,border(-,-,edge(#3,'#000000'),-))"},
           {R"({"border":[null,["thick"]]})", "style(-,-,-,border(-,edge(#2,-),-,-))"},
           {R"({"border":[null,null,null,null,null]})", "[data] invalid length 5, expected 4 elements in sequence"},
           {R"({"border":{"top":["thin","#fff",1]}})", "[data] invalid length 3, expected 2 elements in sequence"},
           {R"({"font":[true,null,12]})", "style(font(true,-,12.0,-,-),-,-,-)"},
           {R"({"font":[]})", "style(font(-,-,-,-,-),-,-,-)"},
           {R"({"font":[true,false,11,"#000000","Arial",1]})", "[data] invalid length 6, expected 5 elements in sequence"},
           {R"({"font":[true,false,"11","#000000","Arial",1]})", "[data] invalid type: string \"11\", expected f64"},
           {R"({"font":{"size":"11"}})", "[data] invalid type: string \"11\", expected f64"},
           {R"({"font":{"size":18446744073709551615}})", "style(font(-,-,1.8446744073709552e+19,-,-),-,-,-)"},
           {R"({"font":5})", "[data] invalid type: integer `5`, expected struct Font"},
           {R"({"align":"x"})", "[data] invalid type: string \"x\", expected struct Align"},
           {R"({"border":true})", "[data] invalid type: boolean `true`, expected struct Border"},
           {R"({"border":{"top":1.5}})", "[data] invalid type: floating point `1.5`, expected struct BorderEdge"},
           {R"({"type":"string"})", "[data] unknown field `type`, expected one of `font`, `fill`, `align`, `border`"},
           // The first faulty pair in buffered order decides.
           {R"({"bogus":1,"fill":5})", "[data] unknown field `bogus`, expected one of `font`, `fill`, `align`, `border`"},
           {R"({"fill":5,"bogus":1})", "[data] invalid type: integer `5`, expected a string"},
           {R"([null,"#123456",null,null])", "style(-,'#123456',-,-)"},
           {R"([null,null,null,null,null])", "[data] invalid length 5, expected 4 elements in sequence"},
           {R"([5,null,null,null,null])", "[data] invalid type: integer `5`, expected struct Font"},
           {"5", "[data] invalid type: integer `5`, expected struct CellStyle"},
           {"\"bold\"", "[data] invalid type: string \"bold\", expected struct CellStyle"}});
}

// The three format records and DateValue follow the same rules as the style; the cases here
// concentrate on required members, enumeration numbers and the order in which faults are found.
TEST(CellMembers, Formats) {
    // The enumerators are numbered red 0, parens 1, minus 2 and red-parens 3, which is where #3
    // comes from. A map with two names is refused as a whole, even though both names are known.
    check<NumberFormat>({{R"({"decimals":2,"grouped":false})", "numfmt(2,false,-,-)"},
           {"{}", "numfmt(-,-,-,-)"},
           {R"({"decimals":2.0})", "[data] invalid type: floating point `2.0`, expected u32"},
           {R"({"decimals":-1})", "[data] invalid value: integer `-1`, expected u32"},
           {R"({"decimals":4294967296})", "[data] invalid value: integer `4294967296`, expected u32"},
           {R"({"decimals":true})", "[data] invalid type: boolean `true`, expected u32"},
           {R"({"negative":"Red"})", "[data] unknown variant `Red`, expected one of `red`, `parens`, `minus`, `red-parens`"},
           {R"({"negative":{"red-parens":null}})", "numfmt(-,-,#3,-)"},
           {R"({"negative":{"red":{}}})", "numfmt(-,-,#0,-)"},
           {R"({"negative":{"red":null,"minus":null}})", "[data] invalid value: map, expected map with a single key"},
           {R"({"decimal":2})", "[data] unknown field `decimal`, expected one of `decimals`, `grouped`, `negative`, `raw`"},
           {R"([2,false])", "numfmt(2,false,-,-)"},
           {R"([2,false,"red","0"])", "numfmt(2,false,#0,'0')"},
           {R"([2,false,"red","0",1])", "[data] invalid length 5, expected 4 elements in sequence"},
           {R"({"decimals":1,"decimals":2})", "[data] duplicate field `decimals`"},
           {"\"0.00\"", "[data] invalid type: string \"0.00\", expected struct NumberFormat"}});
    // code is the one required member. Its absence is reported after the members that are there
    // have been read, so {"decimals":"2","bogus":1} fails on decimals and not on the missing code.
    // A null code counts as given and fails for its type. In array form the first element is
    // enough, while an empty array has a message of its own naming the full length.
    check<CurrencyFormat>({{R"({"code":"EUR"})", "curfmt('EUR',-,-,-,-)"},
           {R"({"locale":"de-DE"})", "[data] missing field `code`"},
           {"{}", "[data] missing field `code`"},
           {"[]", "[data] invalid length 0, expected struct CurrencyFormat with 5 elements"},
           {R"(["EUR"])", "curfmt('EUR',-,-,-,-)"},
           {R"(["USD","en-US",0,"parens",false])", "curfmt('USD','en-US',0,#1,false)"},
           {R"(["USD","en-US",0,"parens",false,1])", "[data] invalid length 6, expected 5 elements in sequence"},
           {R"(["USD","en-US",0.5,"parens",false,1])", "[data] invalid type: floating point `0.5`, expected u32"},
           {"null", "[data] invalid type: null, expected struct CurrencyFormat"},
           {R"({"code":null})", "[data] invalid type: null, expected a string"},
           {R"([null])", "[data] invalid type: null, expected a string"},
           {R"({"bogus":1,"code":"EUR"})",
            "[data] unknown field `bogus`, expected one of `code`, `locale`, `decimals`, `negative`, `symbol`"},
           {R"({"decimals":"2","bogus":1})", "[data] invalid type: string \"2\", expected u32"},
           {R"({"code":"EUR","symbol":null,"negative":{"minus":{}}})", "curfmt('EUR',-,-,#2,-)"},
           {R"({"code":"USD","negative":"blue"})",
            "[data] unknown variant `blue`, expected one of `red`, `parens`, `minus`, `red-parens`"},
           {R"({"code":"USD","code":"EUR"})", "[data] duplicate field `code`"},
           {R"({"code":"USD","symbol":1})", "[data] invalid type: integer `1`, expected a boolean"}});
    // The array form leaves raw not given when only one element is there. An explicit null for
    // kind counts as not given, so [null,"d",1] gets as far as the length check.
    check<DateFormat>({{R"({"kind":"datetime","raw":"yyyy"})", "datefmt(#1,'yyyy')"},
           {R"({"kind":"time"})", "[data] unknown variant `time`, expected one of `date`, `datetime`, `month-year`"},
           {R"({"pattern":"x"})", "[data] unknown field `pattern`, expected `kind` or `raw`"},
           {R"(["month-year"])", "datefmt(#2,-)"},
           {R"([null,"d",1])", "[data] invalid length 3, expected 2 elements in sequence"},
           {"1", "[data] invalid type: integer `1`, expected struct DateFormat"}});
    // A number becomes a serial and a string stays a text, even one made of digits such as
    // "45322". Other kinds fit neither form, and the fault then names the whole type and not the
    // value that was found.
    check<DateValue>({{"45322", "serial 45322.0"},
           {"-1", "serial -1.0"},
           {"45322.25", "serial 45322.25"},
           {"\"2024-01-31\"", "text '2024-01-31'"},
           {"\"45322\"", "text '45322'"},
           {"null", "[data] data did not match any variant of untagged enum DateValue"},
           {"true", "[data] data did not match any variant of untagged enum DateValue"},
           {"[]", "[data] data did not match any variant of untagged enum DateValue"},
           {"{}", "[data] data did not match any variant of untagged enum DateValue"}});
}

// Here from_tree() runs without CellRules, and the results differ in two visible ways. A surplus
// array element gives "expected fewer elements in array" in place of a count, and an enumeration
// in map form accepts null but not {}. Code that shares one path for both sets of rules must keep
// these apart.
TEST(TreeFormats, ColumnSpecificationRecords) {
    // Number and date formats are decoded as optionals, so null is a value for them. The currency
    // format is asked for directly and has to be there.
    auto number = [](std::string_view j) { return outcome(decode::from_tree<std::optional<NumberFormat>>(tree(j))); };
    auto currency = [](std::string_view j) { return outcome(decode::from_tree<CurrencyFormat>(tree(j))); };
    auto date = [](std::string_view j) { return outcome(decode::from_tree<std::optional<DateFormat>>(tree(j))); };
    // Null gives no record at all, while the next line shows that {} gives a record with no
    // members set.
    EXPECT_EQ(number("null"), "-");
    EXPECT_EQ(number("{}"), "numfmt(-,-,-,-)");
    EXPECT_EQ(number(R"([1,true,"minus","0.0"])"), "numfmt(1,true,#2,'0.0')");
    // All four members are valid, so only the fifth element is at fault.
    EXPECT_EQ(number(R"([1,true,"minus","0.0",5])"), "[data] invalid length 5, expected fewer elements in array");
    // The cell rules accept this same spelling as red; the rules of a tree ask for null.
    EXPECT_EQ(number(R"({"negative":{"red":{}}})"), "[data] invalid type: map, expected unit");
    EXPECT_EQ(number(R"({"negative":{"red":null}})"), "numfmt(-,-,#0,-)");
    EXPECT_EQ(number("\"x\""), "[data] invalid type: string \"x\", expected struct NumberFormat");
    // Without an optional around it, null is a value of the wrong type and not an absent format.
    EXPECT_EQ(currency("null"), "[data] invalid type: null, expected struct CurrencyFormat");
    EXPECT_EQ(currency("{}"), "[data] missing field `code`");
    // An empty array cannot supply code. The message gives the full length of 5, although the
    // array form may be shorter.
    EXPECT_EQ(currency("[]"), "[data] invalid length 0, expected struct CurrencyFormat with 5 elements");
    // The nulls at locale and negative are accepted as not given, which leaves the sixth element
    // as the only fault.
    EXPECT_EQ(currency(R"(["EUR",null,2,null,true,0])"), "[data] invalid length 6, expected fewer elements in array");
    EXPECT_EQ(currency(R"({"code":"EUR","locale":"fr-FR","decimals":3})"), "curfmt('EUR','fr-FR',3,-,-)");
    // code is present here, so the unknown name is the only thing wrong.
    EXPECT_EQ(currency(R"({"code":"USD","nope":1})"),
              "[data] unknown field `nope`, expected one of `code`, `locale`, `decimals`, `negative`, `symbol`");
    EXPECT_EQ(date("null"), "-");
    // The map spelling with null works under these rules too, and date is number 0.
    EXPECT_EQ(date(R"({"kind":{"date":null}})"), "datefmt(#0,-)");
    // The third element is refused although it is null: the length counts, not the content.
    EXPECT_EQ(date(R"(["date","d",null])"), "[data] invalid length 3, expected fewer elements in array");
}
