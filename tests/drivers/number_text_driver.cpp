// Test driver: writes the number text of each double in one layout, so Python's shortest
// float repr can check every layout.
//   number_text_driver LAYOUT   one 16-hex-digit bit pattern per line -> one text per line
// LAYOUT: workbook (cell values, heights, widths, lint numbers), plain (CSV and Markdown),
// json (the JSON text form), message (the floats of decoding messages), font-size.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "brelvo_core/json/decode_error.hpp"
#include "brelvo_core/util/number_text.hpp"

namespace nt = brelvo_core::number_text;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string layout = argv[1];
    void (*push)(std::string&, double) = nullptr;
    if (layout == "workbook") push = nt::push_workbook;
    if (layout == "plain") push = nt::push_plain;
    if (layout == "json") push = nt::push_json;
    if (layout == "font-size") push = nt::push_font_size;
    if (push == nullptr && layout != "message") return 2;
    std::string out;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.size() < 16) continue;
        const double v = std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(line.substr(0, 16), nullptr, 16)));
        if (push != nullptr) {
            push(out, v);
        } else {
            out += brelvo_core::message_float_text(v);
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
