/*
 * Exercises the JSON reader from single tokens up to whole trees, checking values as well as the
 * exact category, text and position of faults. The small helpers each build a reader and a Strict
 * policy object, run one read, and turn a false return into the fault stored in that policy.
 * Number and string tests call the token functions directly, later ones go through read_value and
 * finish, and the last uses parse_json_value. Expected columns count bytes from 1, so changing
 * when the reader advances will change many rows at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "brelvo_core/json/reader.hpp"

using namespace brelvo_core;

namespace {

// The shown form of a fault with its category, or "ok".
std::string fault_text(const DecodeError& e) {
    // Whatever is neither Data nor Syntax is labelled as end of input.
    const char* cat = e.category == DecodeCategory::Data ? "[data] " : e.category == DecodeCategory::Syntax ? "[syntax] " : "[eof] ";
    return cat + e.text();
}

// Reads the whole text as one value and checks nothing follows.
std::string buffer_outcome(std::string_view text) {
    JsonReader r(text);
    Strict p;
    JsonValue v;
    // The order matters: finish runs only once a value was read, so a fault inside the value is
    // reported rather than the leftover text behind it. For "[1 2]" the answer is the missing
    // comma, not trailing characters.
    if (!read_value(r, p, v) || !r.finish(p)) return fault_text(p.fault);
    return "ok";
}

// Reads one number after optional whitespace and does not call finish, so bytes left behind the
// number go unreported.
Decoded<JsonNumber> number_of(std::string_view text) {
    JsonReader r(text);
    r.skip_ws();
    Strict p;
    JsonNumber n;
    if (!r.read_number(p, n)) return std::unexpected(p.fault);
    return n;
}

// Takes the caller's reader instead of making its own, because the tests inspect r.text and
// r.at_end() afterwards and compare the returned view with that text. The view is used after p is
// gone, so its bytes must not depend on p.
Decoded<std::string_view> string_of(JsonReader& r) {
    Strict p;
    std::string_view s;
    if (!r.read_string(p, s)) return std::unexpected(p.fault);
    return s;
}

// Wraps inner in the given number of brackets: nested(2, "1") is "[[1]]". The count must not be
// negative, since the cast would turn it into a huge length.
std::string nested(int levels, const std::string& inner = "") {
    return std::string(static_cast<std::size_t>(levels), '[') + inner + std::string(static_cast<std::size_t>(levels), ']');
}

}  // namespace

TEST(JsonReader, Numbers) {
    struct Case {
        const char* text;
        JsonNumber::Kind kind;
        double value;  // for floats and as the double of integers
        const char* described;
    };
    // Integers keep an exact kind as long as 64 bits can hold them: UInt up to
    // 18446744073709551615, Int for negatives down to -9223372036854775808, and one step beyond
    // either becomes Float. "-0" is Float because an integer has no negative zero. A fraction or
    // exponent also forces Float, even for "1.00". Values too small for a double turn into zero
    // with the sign kept, and a zero mantissa stays zero however large its exponent is.
    const Case cases[] = {
        {"0", JsonNumber::Kind::UInt, 0, "integer `0`"},
        {"5", JsonNumber::Kind::UInt, 5, "integer `5`"},
        {"18446744073709551615", JsonNumber::Kind::UInt, 18446744073709551615.0, "integer `18446744073709551615`"},
        {"18446744073709551616", JsonNumber::Kind::Float, 18446744073709551616.0, "floating point `1.8446744073709552e+19`"},
        {"-1", JsonNumber::Kind::Int, -1, "integer `-1`"},
        {"-9223372036854775808", JsonNumber::Kind::Int, -9223372036854775808.0, "integer `-9223372036854775808`"},
        {"-9223372036854775809", JsonNumber::Kind::Float, -9223372036854775809.0, "floating point `-9.223372036854776e+18`"},
        {"-0", JsonNumber::Kind::Float, -0.0, "floating point `-0.0`"},
        {"1.0", JsonNumber::Kind::Float, 1.0, "floating point `1.0`"},
        {"1.00", JsonNumber::Kind::Float, 1.0, "floating point `1.0`"},
        {"1e0", JsonNumber::Kind::Float, 1.0, "floating point `1.0`"},
        {"1e2", JsonNumber::Kind::Float, 100.0, "floating point `100.0`"},
        {"1E+2", JsonNumber::Kind::Float, 100.0, "floating point `100.0`"},
        {"2.5e-3", JsonNumber::Kind::Float, 0.0025, "floating point `0.0025`"},
        {"99999999999999999999", JsonNumber::Kind::Float, 1e20, "floating point `1e+20`"},
        {"1e-400", JsonNumber::Kind::Float, 0.0, "floating point `0.0`"},
        {"-1e-400", JsonNumber::Kind::Float, -0.0, "floating point `-0.0`"},
        {"0e999999999999", JsonNumber::Kind::Float, 0.0, "floating point `0.0`"},
        {"1e-99999999999", JsonNumber::Kind::Float, 0.0, "floating point `0.0`"},
        {"1.7976931348623157e308", JsonNumber::Kind::Float, 1.7976931348623157e308, "floating point `1.7976931348623157e+308`"},
        {"4.9e-324", JsonNumber::Kind::Float, 5e-324, "floating point `5e-324`"},
        // Correct rounding: halfway between 1 and the next double rounds to even.
        {"1.00000000000000011102230246251565404236316680908203125", JsonNumber::Kind::Float, 1.0, "floating point `1.0`"},
        {"0.1", JsonNumber::Kind::Float, 0.1, "floating point `0.1`"},
        {"9007199254740993", JsonNumber::Kind::UInt, 9007199254740992.0, "integer `9007199254740993`"},
    };
    for (const auto& c : cases) {
        auto n = number_of(c.text);
        // The error is only streamed when the assertion fails, which is the only time n holds one.
        ASSERT_TRUE(n.has_value()) << c.text << ": " << n.error().text();
        EXPECT_EQ(n->kind, c.kind) << c.text;
        // For 9007199254740993 the double is 9007199254740992.0, as 2^53 + 1 has no exact double,
        // while describe() still prints the original digits from the integer.
        EXPECT_EQ(n->to_f64(), c.value) << c.text;
        // Needed because 0.0 == -0.0 holds, so the comparison above cannot tell them apart.
        EXPECT_EQ(std::signbit(n->to_f64()), std::signbit(c.value)) << c.text;
        EXPECT_EQ(n->describe(), c.described) << c.text;
    }
}

TEST(JsonReader, NumberFaults) {
    struct Case {
        const char* text;
        const char* fault;
    };
    // A syntax fault names the byte that does not fit, as with the x in "-x" at column 2. End of
    // input names the last byte consumed, so "1." gives column 2. An exponent is refused at the
    // digit that takes it past 2147483647: the twelfth byte of "1e2147483648", and the thirteenth
    // of "1e21474836470000" although three more digits follow. "1e400" has an acceptable exponent
    // and fails only once the number is complete.
    const Case cases[] = {
        {"-", "[eof] EOF while parsing a value at line 1 column 1"},
        {"-x", "[syntax] invalid number at line 1 column 2"},
        {"01", "[syntax] invalid number at line 1 column 2"},
        {"1.", "[eof] EOF while parsing a value at line 1 column 2"},
        {"1.x", "[syntax] invalid number at line 1 column 3"},
        {"1e", "[eof] EOF while parsing a value at line 1 column 2"},
        {"1e+", "[eof] EOF while parsing a value at line 1 column 3"},
        {"1e}", "[syntax] invalid number at line 1 column 3"},
        {"1e400", "[syntax] number out of range at line 1 column 5"},
        {"-1e400", "[syntax] number out of range at line 1 column 6"},
        {"1e2147483648", "[syntax] number out of range at line 1 column 12"},
        {"1e21474836470000", "[syntax] number out of range at line 1 column 13"},
    };
    for (const auto& c : cases) {
        auto n = number_of(c.text);
        ASSERT_FALSE(n.has_value()) << c.text;
        EXPECT_EQ(fault_text(n.error()), c.fault) << c.text;
    }
    // The number stops at a byte that cannot continue it.
    JsonReader r("0x");
    GiveUp p;
    JsonNumber n;
    ASSERT_TRUE(r.read_number(p, n));
    // The x is left for the caller to judge. That is why "0x" as a whole text fails with trailing
    // characters at column 2, and "[0x]" with a missing comma at column 3.
    EXPECT_EQ(r.pos, 1u);
}

TEST(JsonReader, Strings) {
    struct Case {
        const char* text;
        const char* value;
        bool escaped;
    };
    const Case cases[] = {
        {R"("abc")", "abc", false},
        {R"("")", "", false},
        {R"("a\"b\\c\/d")", "a\"b\\c/d", true},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t", true},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC", true},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", true},
        {"\"\xC3\x9C\"", "\xC3\x9C", false},
    };
    for (const auto& c : cases) {
        JsonReader r(c.text);
        auto s = string_of(r);
        ASSERT_TRUE(s.has_value()) << c.text << ": " << s.error().text();
        EXPECT_EQ(*s, c.value) << c.text;
        // A string without escapes is a view into the text, one with escapes the decoded copy.
        const bool in_text = s->data() >= r.text.data() && s->data() <= r.text.data() + r.text.size();
        EXPECT_EQ(!in_text, c.escaped) << c.text;
        // The closing quote has to be consumed too, not just the content.
        EXPECT_TRUE(r.at_end());
    }
    {
        JsonReader r(std::string_view("\"a\\u0000b\"", 10));
        auto s = string_of(r);
        ASSERT_TRUE(s);
        // The explicit length 3 is required, as a view made from the bare literal would stop at
        // the NUL.
        EXPECT_EQ(*s, std::string_view("a\0b", 3));
    }
}

TEST(JsonReader, StringFaults) {
    struct Case {
        const char* text;
        const char* fault;
    };
    const Case cases[] = {
        {R"("abc)", "[eof] EOF while parsing a string at line 1 column 4"},
        {R"("a\)", "[eof] EOF while parsing a string at line 1 column 3"},
        {R"("\u12)", "[eof] EOF while parsing a string at line 1 column 5"},
        {R"("\x")", "[syntax] invalid escape at line 1 column 3"},
        {R"("\u12g4")", "[syntax] invalid escape at line 1 column 7"},
        {R"("\udc00")", "[syntax] lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800\u0041")", "[syntax] lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\ud800x")", "[syntax] unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800\n")", "[syntax] unexpected end of hex escape at line 1 column 9"},
        {R"("\ud800)", "[eof] EOF while parsing a string at line 1 column 7"},
        {"\"a\tb\"", "[syntax] control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "[syntax] control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"a\\t\x01\"", "[syntax] control character (\\u0000-\\u001F) found while parsing a string at line 1 column 5"},
    };
    for (const auto& c : cases) {
        JsonReader r(c.text);
        auto s = string_of(r);
        ASSERT_FALSE(s.has_value()) << c.text;
        EXPECT_EQ(fault_text(s.error()), c.fault) << c.text;
    }
}

TEST(JsonReader, ValuesAndSyntaxFaults) {
    struct Case {
        std::string text;
        const char* outcome;
    };
    const Case cases[] = {
        {"null", "ok"},
        {" \t\r\n true ", "ok"},
        {"[1, -2, 3.5, \"x\", {\"a\": [null, false]}, {}, []]", "ok"},
        {"", "[eof] EOF while parsing a value at line 1 column 0"},
        {"   ", "[eof] EOF while parsing a value at line 1 column 3"},
        {"nul", "[eof] EOF while parsing a value at line 1 column 3"},
        {"nulx", "[syntax] expected ident at line 1 column 4"},
        {"tru", "[eof] EOF while parsing a value at line 1 column 3"},
        {"fals3", "[syntax] expected ident at line 1 column 5"},
        {"x", "[syntax] expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "[syntax] expected value at line 1 column 1"},
        {"[1 2]", "[syntax] expected `,` or `]` at line 1 column 4"},
        {"[1,]", "[syntax] trailing comma at line 1 column 4"},
        {"[1,", "[eof] EOF while parsing a value at line 1 column 3"},
        {"[1", "[eof] EOF while parsing a list at line 1 column 2"},
        {"[", "[eof] EOF while parsing a list at line 1 column 1"},
        {"{", "[eof] EOF while parsing an object at line 1 column 1"},
        {"{1:2}", "[syntax] key must be a string at line 1 column 2"},
        {"{\"a\" 1}", "[syntax] expected `:` at line 1 column 6"},
        {"{\"a\"", "[eof] EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "[eof] EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "[eof] EOF while parsing an object at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "[syntax] expected `,` or `}` at line 1 column 8"},
        {"{\"a\":1,}", "[syntax] trailing comma at line 1 column 8"},
        {"{\"a\":1,", "[eof] EOF while parsing a value at line 1 column 7"},
        {"{\"a\":1,2}", "[syntax] key must be a string at line 1 column 8"},
        {"null x", "[syntax] trailing characters at line 1 column 6"},
        {"0x", "[syntax] trailing characters at line 1 column 2"},
        {"[0x]", "[syntax] expected `,` or `]` at line 1 column 3"},
        {"[\n1\n2]", "[syntax] expected `,` or `]` at line 3 column 1"},
        {"\r\r[1 2]", "[syntax] expected `,` or `]` at line 1 column 6"},
        {"{\"a\":1}\n\n  x", "[syntax] trailing characters at line 3 column 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(buffer_outcome(c.text), c.outcome) << c.text;
}

TEST(JsonReader, NestingLimit) {
    // The deepest accepted nesting is 127 containers, and the fault for one more points at the
    // bracket that opens it.
    EXPECT_EQ(buffer_outcome(nested(127)), "ok");
    EXPECT_EQ(buffer_outcome(nested(128)), "[syntax] recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 127; ++i) objects += "{\"a\":";
    // The innermost 1 costs no level, so a scalar still fits inside 127 objects.
    EXPECT_EQ(buffer_outcome(objects + "1" + std::string(127, '}')), "ok");
    // Each opening {"a": is five bytes long, so the bracket that goes too deep is byte 127 * 5 + 1
    // = 636.
    EXPECT_EQ(buffer_outcome(objects + "[]" + std::string(127, '}')),
              "[syntax] recursion limit exceeded at line 1 column " + std::to_string(127 * 5 + 1));
    // Levels are given back once a container closes.
    std::string siblings = "[" + nested(126) + "," + nested(126) + "]";
    // The outer array plus 126 inner levels uses the full 127 twice, one after the other. If
    // closing did not return levels, the second group would be refused.
    EXPECT_EQ(buffer_outcome(siblings), "ok");
    // Deep text that is refused never recurses: a huge depth fails at the 128th bracket.
    EXPECT_EQ(buffer_outcome(std::string(1000000, '[')), "[syntax] recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, ValueKindsAndRepeatedKeys) {
    // read_value keeps repeated keys as separate members in text order, so this object has four
    // entries, two of them named "a". parse_json_value handles repeats differently, as the
    // ParseTree test shows.
    JsonReader r(R"({"a":1,"a":-2,"b":[1.5,"x\n",true,null],"c":{}})");
    Strict p;
    JsonValue value;
    ASSERT_TRUE(read_value(r, p, value));
    auto* v = &value;
    ASSERT_EQ(v->kind(), JsonValue::Kind::Object);
    auto& m = v->as_object();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].first, "a");
    EXPECT_EQ(m[0].second.as_uint(), 1u);
    EXPECT_EQ(m[1].first, "a");
    EXPECT_EQ(m[1].second.as_int(), -2);
    auto& l = m[2].second.as_array();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].as_float(), 1.5);
    EXPECT_EQ(l[1].as_string(), "x\n");
    EXPECT_TRUE(l[2].as_bool());
    EXPECT_TRUE(l[3].is_null());
    EXPECT_EQ(m[3].second.kind(), JsonValue::Kind::Object);
    // Reading a balanced value must leave the depth counter where it began, or a reader used for
    // several values would run out of levels.
    EXPECT_EQ(r.depth, JsonReader::kDepthBudget);
}

TEST(JsonReader, InvalidType) {
    struct Case {
        const char* text;
        const char* fault;
    };
    // Scalars are read in full before the complaint, so the column is that of their last byte: 5
    // for " null". Arrays and objects are reported before their bracket is consumed, giving column
    // 2 for "  [1," and 0 for "{", and their content is not examined. When the text has no
    // readable value, its own syntax or end of input fault takes the place of the type error.
    const Case cases[] = {
        {" null", "[data] invalid type: null, expected u32 at line 1 column 5"},
        {"true", "[data] invalid type: boolean `true`, expected u32 at line 1 column 4"},
        {"\"a\\\"b\"", "[data] invalid type: string \"a\\\"b\", expected u32 at line 1 column 6"},
        {"12.5", "[data] invalid type: floating point `12.5`, expected u32 at line 1 column 4"},
        {"  [1,", "[data] invalid type: sequence, expected u32 at line 1 column 2"},
        {"{", "[data] invalid type: map, expected u32 at line 1 column 0"},
        {"", "[eof] EOF while parsing a value at line 1 column 0"},
        {"?", "[syntax] expected value at line 1 column 1"},
        {"\"abc", "[eof] EOF while parsing a string at line 1 column 4"},
    };
    for (const auto& c : cases) {
        JsonReader r(c.text);
        EXPECT_EQ(fault_text(r.invalid_type("u32")), c.fault) << c.text;
    }
}

TEST(JsonReader, ParseTree) {
    auto v = parse_json_value(R"( {"a":1,"b":[true,null,-2,2.5,"s"],"a":3} )");
    ASSERT_TRUE(v);
    const JsonObject& o = v->as_object();
    // A repeated key overwrites the value but keeps the position of its first appearance: "a"
    // stays in front of "b" and ends up with 3.
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0].first, "a");
    EXPECT_EQ(o[0].second.as_uint(), 3u);
    EXPECT_EQ(o[1].first, "b");
    const JsonArray& a = o[1].second.as_array();
    ASSERT_EQ(a.size(), 5u);
    EXPECT_TRUE(a[0].as_bool());
    EXPECT_TRUE(a[1].is_null());
    EXPECT_EQ(a[2].as_int(), -2);
    EXPECT_EQ(a[3].as_float(), 2.5);
    EXPECT_EQ(a[4].as_string(), "s");
    std::string big = "{";
    // Forty members share twenty keys, since i % 20 repeats: k5 is written with 5 and again with
    // 25. The object must hold 20 entries, with k5 still at index 5 and holding 25.
    for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
    // Turns the comma after the last member into the closing brace.
    big.back() = '}';
    auto w = parse_json_value(big);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->as_object().size(), 20u);
    EXPECT_EQ(w->as_object()[5].first, "k5");
    EXPECT_EQ(w->as_object()[5].second.as_uint(), 25u);
    // parse_json_value also insists that nothing but whitespace follows, so the 2 at column 5 is
    // an error.
    auto bad = parse_json_value("[1] 2");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "trailing characters at line 1 column 5");
}
