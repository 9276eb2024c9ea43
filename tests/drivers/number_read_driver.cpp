// Test driver: reads each line as a number in one reading, so Python's float() can check the
// grammar and the rounding.
//   number_read_driver READING   one text per line -> "no", or the double's 16-hex-digit bit
//                                pattern, per line
// READING: decimal (the one decimal reader), cell (the numbers of a read package's cells).
#include <bit>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "brelvo_core/parse/read.hpp"
#include "brelvo_core/util/number_text.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string reading = argv[1];
    bool (*read)(std::string_view, double&) = nullptr;
    if (reading == "decimal") read = brelvo_core::number_text::read_decimal;
    if (reading == "cell") read = brelvo_core::parse::read::parse_number;
    if (read == nullptr) return 2;
    std::string out;
    std::string line;
    while (std::getline(std::cin, line)) {
        double v = 0;
        if (read(line, v)) {
            char buf[17];
            std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
            out += buf;
        } else {
            out += "no";
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
