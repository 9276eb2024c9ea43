// Test driver for the password encryption and the compound-file writer.
//
//   brelvo_encrypt IN OUT [--random HEX]   encrypts the file IN under the password read whole
//                                          from standard input; HEX (288 digits) fixes the
//                                          random material
//   brelvo_encrypt --cfb OUT NAME:SIZE...  writes a compound file of streams whose byte k is
//                                          k mod 251
//
// Failures print "Code: message" on standard error and exit with status 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "brelvo_core/encrypt/cfb.hpp"
#include "brelvo_core/encrypt/encrypt.hpp"

namespace {

namespace enc = brelvo_core::encrypt;

bool read_file(const char* path, std::string& out) {
    // Opening at the end lets tellg give the size, so the buffer is allocated once; the seek back
    // to 0 must come before the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    out.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(out.size())));
}

bool write_file(const char* path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    // If the open failed, this write does nothing and the stream stays failed, so the single test
    // below covers both steps.
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

int report(const brelvo_core::BrelvoError& e) {
    std::cerr << brelvo_core::error::code_name(e.code) << ": " << e.message << "\n";
    return 1;
}

int usage() {
    std::cerr << "usage: brelvo_encrypt IN OUT [--random HEX] < password\n"
                 "       brelvo_encrypt --cfb OUT NAME:SIZE...\n";
    return 2;
}

bool parse_hex(const std::string& hex, enc::RandomBytes& out) {
    // Checking the length first keeps every two-digit read below inside the string. On a later
    // failure out may already be partly filled, so callers must not use it after false.
    if (hex.size() != 2 * out.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned v = 0;
        if (std::sscanf(hex.c_str() + 2 * i, "%2x", &v) != 1) return false;
        out[i] = static_cast<unsigned char>(v);
    }
    return true;
}

int run_cfb(int argc, char** argv) {
    if (argc < 3) return usage();
    std::vector<std::string> names;
    std::vector<std::string> data;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        // The last colon splits the argument, so a name may contain colons itself: "a:b:10" is
        // stream "a:b" with 10 bytes.
        auto colon = arg.rfind(':');
        if (colon == std::string::npos) return usage();
        names.push_back(arg.substr(0, colon));
        std::size_t size = std::stoull(arg.substr(colon + 1));
        std::string bytes(size, '\0');
        // The pattern repeats every 251 bytes and so does not line up with power-of-two blocks:
        // byte 0 holds 0 but byte 512 holds 10, which makes a misplaced block visible.
        for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k % 251);
        data.push_back(std::move(bytes));
    }
    brelvo_core::cfb::CompoundFile file = brelvo_core::cfb::create();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (auto r = enc::write_stream(file, names[i], data[i]); !r) return report(r.error());
    }
    // Closing takes over the file and yields its bytes. Its error is not a BrelvoError, so the
    // "Code: message" form is built by hand instead of through report.
    auto bytes = brelvo_core::cfb::close(std::move(file));
    if (!bytes) {
        std::cerr << "Encryption: cfb: " << bytes.error() << "\n";
        return 1;
    }
    return write_file(argv[2], *bytes) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // This has to come before the count check, because the --cfb form takes a varying number of
    // arguments.
    if (argc >= 2 && std::string(argv[1]) == "--cfb") return run_cfb(argc, argv);
    if (argc != 3 && argc != 5) return usage();
    std::string package;
    if (!read_file(argv[1], package)) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    // Nothing is trimmed, so a trailing newline becomes part of the password: "abc" sent with a
    // newline is four bytes.
    std::string password(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>{});
    brelvo_core::Result<std::string> result;
    if (argc == 5) {
        enc::RandomBytes random;
        if (std::string(argv[3]) != "--random" || !parse_hex(argv[4], random)) return usage();
        result = enc::encrypt_with_random(package, password, random);
    } else {
        result = enc::encrypt(package, password);
    }
    // Status 1 means encryption or writing the output failed; bad usage or an unreadable input
    // gives 2.
    if (!result) return report(result.error());
    return write_file(argv[2], *result) ? 0 : 1;
}
