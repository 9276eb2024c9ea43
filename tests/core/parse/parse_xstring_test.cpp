#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brelvo_core/parse/xstring.hpp"

namespace xstring = brelvo_core::parse::xstring;

TEST(XString, Escapes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"a_x000D_b", "a\rb"},
        {"_x000d_", "\r"},
        {"_x0041__x0042_", "AB"},
        {"_x00e9_ and _x00E9_", "\xC3\xA9 and \xC3\xA9"},
        {"_x20AC_", "\xE2\x82\xAC"},
        {"_x005F_x000D_", "_x000D_"},           // an escaped underscore: the rest stays text
        {"_x005F_", "_"},
        {"__x0041__", "_A_"},
        {"_x0001__x001F_", "\x01\x1F"},
        {std::string("_x0000_"), std::string(1, '\0')},
        {"_xFFFF_", "\xEF\xBF\xBF"},
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},  // a surrogate pair is the character it encodes
        {"_xD800_", "\xEF\xBF\xBD"},             // a lone high surrogate
        {"_xDE00_", "\xEF\xBF\xBD"},             // a lone low surrogate
        {"_xDE00__xD83D_", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // the wrong order
        {"_xD83D_x", "\xEF\xBF\xBDx"},
        {"_xD83D__x0041_", "\xEF\xBF\xBD" "A"},
        // Not escapes: the wrong case of x, too few or bad digits, no closing underscore.
        {"_X000D_", "_X000D_"},
        {"_x000D", "_x000D"},
        {"_x00D_", "_x00D_"},
        {"_x004g_", "_x004g_"},
        {"_x 00D_", "_x 00D_"},
        {"x000D_", "x000D_"},
        {"_", "_"},
        {"___", "___"},
    };
    for (const auto& [in, want] : cases) {
        std::string s = in;
        xstring::decode_from(s, 0);
        EXPECT_EQ(s, want) << in;
    }
}

TEST(XString, OnlyFromTheGivenOffset) {
    std::string s = "_x0041_|_x0042_";
    xstring::decode_from(s, 7);
    EXPECT_EQ(s, "_x0041_|B");
    xstring::decode_from(s, 100);
    EXPECT_EQ(s, "_x0041_|B");
}

TEST(XString, APairSplitBetweenRunsIsOneCharacter) {
    struct Case {
        std::vector<std::string> runs;
        std::string want;
    };
    const std::vector<Case> cases = {
        {{"_xD83D_", "_xDE00_"}, "\xF0\x9F\x98\x80"},
        {{"a_xD83D_", "_xDE00_b"}, "a\xF0\x9F\x98\x80" "b"},
        {{"_xD83D_", "", "_xDE00_"}, "\xF0\x9F\x98\x80"},
        {{"_xD83D_", "_xDE00__xD83D_", "_xDE00_"}, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
        {{"_xD83D_"}, "\xEF\xBF\xBD"},
        {{"_xD83D_", "x"}, "\xEF\xBF\xBDx"},
        {{"_xD83D_", "_xD83D_", "_xDE00_"}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {{"_xDE00_", "_xD83D_"}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Each run's escapes stay within it.
        {{"_x00", "41_"}, "_x0041_"},
        {{"_x005F_", "x0041_"}, "_x0041_"},
        {{"_xD8", "3D__xDE00_"}, "_xD83D_\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        std::string s;
        std::size_t pending = std::string::npos;
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            const std::size_t from = pending == std::string::npos ? s.size() : pending;
            s += c.runs[i];
            pending = xstring::decode_from(s, from, i + 1 < c.runs.size());
        }
        EXPECT_EQ(pending, std::string::npos);
        EXPECT_EQ(s, c.want) << c.runs[0];
    }
    // A high surrogate at the end waits, as written, for the next run.
    std::string s = "a_xD83D_";
    EXPECT_EQ(xstring::decode_from(s, 0, true), 1u);
    EXPECT_EQ(s, "a_xD83D_");
}
