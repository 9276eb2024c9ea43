// Test driver: the date texts the reader gives serials and the serials the writer gives date
// texts, so that Python's datetime and float() can check both ways.
//   dates_driver text     one serial's 16-hex-digit bit pattern per line -> its date text in
//                         the 1900 and in the 1904 date system, tab-separated ("none" where
//                         the reader keeps the number)
//   dates_driver serial   one date text per line -> the serial's bit pattern, or "none" for
//                         a text that is no date
#include <bit>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "brelvo_core/parse/read.hpp"
#include "brelvo_core/write/dates.hpp"

namespace {

void push_bits(std::string& out, double v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
    out += buf;
}

void push_date_text(std::string& out, double serial, bool date1904) {
    std::string text;
    out += brelvo_core::parse::read::date_text(serial, date1904, text) ? text : "none";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string way = argv[1];
    if (way != "text" && way != "serial") return 2;
    std::string out;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (way == "text") {
            if (line.size() < 16) continue;
            const double v = std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(line.substr(0, 16), nullptr, 16)));
            push_date_text(out, v, false);
            out += '\t';
            push_date_text(out, v, true);
        } else if (const auto serial = brelvo_core::worksheet::date_serial(line)) {
            push_bits(out, *serial);
        } else {
            out += "none";
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
