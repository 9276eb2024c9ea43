/*
 * Covers the JSON writer: number text, string escaping, whole trees and very deep ones. The push
 * functions and write_into append to a string owned by the caller, while float_text and to_json
 * return a new one. Trees are built with the helpers obj and arr and compared as exact compact
 * text, so member order and the absence of spaces are part of what is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "brelvo_core/json_text.hpp"
#include "brelvo_core/json/value.hpp"

using brelvo_core::JsonArray;
using brelvo_core::JsonNull;
using brelvo_core::JsonObject;
using brelvo_core::JsonValue;
namespace json_text = brelvo_core::json_text;

TEST(JsonText, FloatText) {
    struct Case {
        double value;
        const char* text;
    };
    // The literal 9007199254740993.0 has no exact double and rounds to the even neighbour, hence
    // the text ending in 992. Exponents appear from 1e16 upwards and from 1e-6 downwards. NaN and
    // the infinities have words here, although JSON has no such numbers. The tree writer does not
    // use those words.
    const Case cases[] = {
        {3.0, "3.0"},
        {-2.0, "-2.0"},
        {0.1, "0.1"},
        {0.5, "0.5"},
        {1.0, "1.0"},
        {100.0, "100.0"},
        {250.0, "250.0"},
        {12.34, "12.34"},
        {123.25, "123.25"},
        {2.5, "2.5"},
        {-1.5, "-1.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e17, "1.5e+17"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {9007199254740993.0, "9007199254740992.0"},
        {1e300, "1e+300"},
        {0.00001, "0.00001"},
        {0.00012, "0.00012"},
        {0.000001, "1e-6"},
        {0.0000025, "2.5e-6"},
        {0.00000015, "1.5e-7"},
        {1e-100, "1e-100"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {1e20, "1e+20"},
        {1234567.0, "1234567.0"},
        {999999999999999.9, "999999999999999.9"},
        {0.1 + 0.2, "0.30000000000000004"},
        {5e-324 * 3, "1.5e-323"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_text::float_text(c.value), c.text) << c.text;
}

TEST(JsonText, StringEscapes) {
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b\\c\td\ne\x01", R"("a\"b\\c\td\ne\u0001")"},
        {"\b\f\r", R"("\b\f\r")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x1f\x0b\x7f", "\"\\u001f\\u000b\x7f\""},
        {"é€/", "\"é€/\""},
        {"\xff\xfe", "\"\xff\xfe\""},  // bytes pass unchanged; the tree holds UTF-8 already
    };
    for (const Case& c : cases) {
        std::string out;
        json_text::push_string(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

namespace {

// Pairs keys with values by position, moving each value out of the array. There must be at least
// as many values as keys, because values[i++] is not bounds checked.
JsonValue obj(std::initializer_list<const char*> keys, JsonArray values) {
    JsonObject o;
    std::size_t i = 0;
    for (const char* k : keys) o.emplace_back(k, std::move(values[i++]));
    return JsonValue(std::move(o));
}

JsonArray arr() { return {}; }

// Each item constructs a JsonValue in place, so its C++ type decides the kind: 1.0 becomes a
// float, "a" a string, and a nested arr() an array. The comma fold keeps the items in argument
// order.
template <class... T>
JsonArray arr(T&&... items) {
    JsonArray a;
    (a.emplace_back(std::forward<T>(items)), ...);
    return a;
}

}  // namespace

TEST(JsonText, Trees) {
    struct Case {
        JsonValue value;
        const char* text;
    };
    // Inside a tree NaN and infinity are written as null, which keeps the output valid JSON. The
    // smallest 64-bit integer is spelled as -9223372036854775807 - 1 because its digits without
    // the sign do not fit a signed 64-bit type. Keys are escaped like string values and stay in
    // insertion order, so "z" comes before "a".
    Case cases[] = {
        {JsonValue(), "null"},
        {JsonValue(true), "true"},
        {JsonValue(false), "false"},
        {JsonValue(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
        {JsonValue(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
        {JsonValue(std::uint64_t{0}), "0"},
        {JsonValue(2.5), "2.5"},
        {JsonValue(std::nan("")), "null"},
        {JsonValue(-std::numeric_limits<double>::infinity()), "null"},
        {JsonValue("x\ny"), R"("x\ny")"},
        {JsonValue(JsonArray{}), "[]"},
        {JsonValue(JsonObject{}), "{}"},
        {JsonValue(arr(JsonNull{}, 1.0, "a", arr(), JsonObject{}, true)), R"([null,1.0,"a",[],{},true])"},
        {obj({"sheets"}, arr(JsonValue(arr()))), R"({"sheets":[]})"},
        {obj({"schemaVersion", "sheets"},
             arr(JsonValue("1.0"),
                 JsonValue(arr(obj({"name", "rows"},
                                   arr(JsonValue("Sheet1"),
                                       JsonValue(arr(JsonValue(arr("Region", JsonNull{}, 2.5)),
                                                     JsonValue(arr(true, "2024-01-31")))))))))),
         R"({"schemaVersion":"1.0","sheets":[{"name":"Sheet1","rows":[["Region",null,2.5],[true,"2024-01-31"]]}]})"},
        {obj({"q\"k", "z", "a"}, arr(std::uint64_t{1}, std::int64_t{-1}, JsonObject{})), R"({"q\"k":1,"z":-1,"a":{}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_text::to_json(c.value), c.text);
}

TEST(JsonText, AppendsToExistingText) {
    std::string out = "prefix:";
    json_text::write_into(out, JsonValue(arr(1.0)));
    json_text::push_float(out, 1e16);
    // Both calls continue behind "prefix:" and neither adds a separator, so commas between values
    // written this way are up to the caller.
    EXPECT_EQ(out, "prefix:[1.0]1e+16");
}

TEST(JsonText, DeepTreesNeedNoCallStack) {
    constexpr std::size_t depth = 1'000'000;
    JsonValue root = JsonArray{};
    JsonValue* cur = &root;
    for (std::size_t i = 0; i < depth; ++i) {
        JsonObject o;
        o.emplace_back("k", JsonArray{});
        cur->as_array().emplace_back(std::move(o));
        // Steps into the new inner array, so each round adds one object and one array to the
        // depth.
        cur = &cur->as_array().back().as_object().back().second;
    }
    const std::string text = json_text::to_json(root);
    // The outermost brackets take 2 bytes and each level adds the 8 bytes of {"k":[]}, giving
    // 8000002 in total. The two checks after it look only at the ends, which avoids building a
    // second huge string.
    ASSERT_EQ(text.size(), 2 + depth * std::string_view(R"({"k":[]})").size());
    EXPECT_EQ(text.substr(0, 10), R"([{"k":[{"k)");
    EXPECT_EQ(text.substr(text.size() - 6), "}]}]}]");
}
