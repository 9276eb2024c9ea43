// Test driver: a raw DEFLATE stream on stdin, the decoded bytes on stdout. On failure the
// error text goes to stderr and the exit status is 1. An optional argument sets the output limit.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "brelvo_core/parse/inflate.hpp"

int main(int argc, char** argv) {
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::uint64_t limit = UINT64_MAX / 4;
    if (argc > 1) limit = std::strtoull(argv[1], nullptr, 10);
    auto out = brelvo_core::parse::inflate::inflate(in, limit);
    if (!out) {
        std::cerr << brelvo_core::parse::message(out.error()) << "\n";
        return 1;
    }
    std::fwrite(out->data(), 1, out->size(), stdout);
    return 0;
}
