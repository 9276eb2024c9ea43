/*
 * Checks that push_string writes a quoted JSON string: quotes, backslashes and characters below
 * 0x20 are escaped, in short form where JSON has one, while 0x7f, the slash and malformed UTF-8
 * pass unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "brelvo_core/json/text.hpp"

namespace json_text = brelvo_core::json_text;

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
