// Test driver for the Unicode and UTF-8 helpers, so Python's own Unicode data and codecs can
// check them.
//   unicode_driver lower     stdin text -> its lower-case form
//   unicode_driver count     stdin text -> number of code points
//   unicode_driver table     one line per code point: "<hex> <category index> <lower hex...>"
//   unicode_driver decode    stdin bytes -> the decoded code points re-encoded, step by step
//                            (U+FFFD for each maximal invalid subpart)
//   unicode_driver reader    stdin bytes -> the reader's text of them
//   unicode_driver password  stdin bytes -> the UTF-16LE bytes of the password
//   unicode_driver quote     one line per code point: "<hex> <its debug quoting>"
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "brelvo_core/encrypt/encrypt.hpp"
#include "brelvo_core/error.hpp"
#include "brelvo_core/util/unicode.hpp"
#include "brelvo_core/util/utf8.hpp"

namespace u = brelvo_core::unicode;
namespace utf8 = brelvo_core::utf8;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string mode = argv[1];
    std::string out;
    if (mode == "table") {
        char buf[64];
        for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            std::string one;
            utf8::push(one, cp);
            std::string lower = u::to_lower(one);
            std::snprintf(buf, sizeof buf, "%X %d %d", static_cast<unsigned>(cp),
                          static_cast<int>(u::general_category(cp)), u::is_grapheme_extend(cp) ? 1 : 0);
            out += buf;
            for (std::size_t pos = 0; pos < lower.size();) {
                auto d = utf8::decode(lower, pos);
                std::snprintf(buf, sizeof buf, " %X", static_cast<unsigned>(d.cp));
                out += buf;
                pos += d.length;
            }
            out += '\n';
        }
    } else if (mode == "quote") {
        char buf[16];
        for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            std::string one;
            utf8::push(one, cp);
            std::snprintf(buf, sizeof buf, "%X ", static_cast<unsigned>(cp));
            out += buf;
            brelvo_core::error::debug_quote_into(out, one);
            out += '\n';
        }
    } else {
        std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        if (mode == "lower") {
            u::to_lower_into(out, in);
        } else if (mode == "count") {
            out = std::to_string(u::count_code_points(in));
        } else if (mode == "decode") {
            for (std::size_t pos = 0; pos < in.size();) {
                auto d = utf8::decode(in, pos);
                utf8::push(out, d.cp);
                pos += d.length;
            }
        } else if (mode == "reader") {
            std::string storage;
            out = utf8::replace_invalid(in, storage);
        } else if (mode == "password") {
            out = brelvo_core::encrypt::utf16le(in);
        } else {
            return 2;
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
