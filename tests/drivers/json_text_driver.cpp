// Test driver: writes JSON text for trees described on stdin, so Python can check the writer.
//   json_text_driver float   one 16-hex-digit bit pattern per line -> float text per line
//   json_text_driver tree    one tree in prefix form -> its compact JSON text
// Prefix form: n | t | f | u<digits>; | i<digits>; | d<16 hex> | s<len>:<bytes>
//              | a<count>; then the elements | o<count>; then key (an s item) and value pairs.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "brelvo_core/json_text.hpp"

using brelvo_core::JsonArray;
using brelvo_core::JsonObject;
using brelvo_core::JsonValue;

namespace {

struct Reader {
    const std::string& in;
    std::size_t pos = 0;

    std::string until(char stop) {
        std::size_t end = in.find(stop, pos);
        std::string s = in.substr(pos, end - pos);
        pos = end + 1;
        return s;
    }
    std::string text() {
        ++pos;  // 's'
        std::size_t len = std::stoull(until(':'));
        std::string s = in.substr(pos, len);
        pos += len;
        return s;
    }
    JsonValue value() {
        char tag = in[pos];
        switch (tag) {
            case 'n': ++pos; return JsonValue();
            case 't': ++pos; return JsonValue(true);
            case 'f': ++pos; return JsonValue(false);
            case 'u': ++pos; return JsonValue(std::uint64_t{std::stoull(until(';'))});
            case 'i': ++pos; return JsonValue(std::int64_t{std::stoll(until(';'))});
            case 'd': {
                std::uint64_t bits = std::stoull(in.substr(pos + 1, 16), nullptr, 16);
                pos += 17;
                return JsonValue(std::bit_cast<double>(bits));
            }
            case 's': return JsonValue(text());
            case 'a': {
                ++pos;
                std::size_t n = std::stoull(until(';'));
                JsonArray a;
                for (std::size_t i = 0; i < n; ++i) a.push_back(value());
                return JsonValue(std::move(a));
            }
            case 'o': {
                ++pos;
                std::size_t n = std::stoull(until(';'));
                JsonObject o;
                for (std::size_t i = 0; i < n; ++i) {
                    std::string key = text();
                    o.emplace_back(std::move(key), value());
                }
                return JsonValue(std::move(o));
            }
        }
        std::fprintf(stderr, "bad tag at %zu\n", pos);
        std::exit(2);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string mode = argv[1];
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string out;
    if (mode == "float") {
        std::size_t pos = 0;
        while (pos + 16 <= in.size()) {
            std::uint64_t bits = std::stoull(in.substr(pos, 16), nullptr, 16);
            brelvo_core::json_text::push_float(out, std::bit_cast<double>(bits));
            out += '\n';
            pos = in.find('\n', pos);
            if (pos == std::string::npos) break;
            ++pos;
        }
    } else if (mode == "tree") {
        Reader r{in};
        JsonValue v = r.value();
        brelvo_core::json_text::write_into(out, v);
    } else {
        return 2;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
