// Test driver for the DEFLATE decoder.
//   brelvo_inflate [LIMIT]          a raw stream on stdin, the decoded bytes on stdout; on
//                                   failure the error text on stderr and exit status 1
//   brelvo_inflate --batch LIMIT    stdin holds streams as [u32 length][bytes]; stdout gets
//                                   per stream [u8 status][u32 length][bytes], status 0 for
//                                   success, 1 for a malformed stream, 2 for over LIMIT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "brelvo_core/parse/inflate.hpp"

namespace {

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (argc > 2 && std::strcmp(argv[1], "--batch") == 0) {
        const std::uint64_t limit = std::strtoull(argv[2], nullptr, 10);
        std::string out;
        std::size_t p = 0;
        while (p + 4 <= in.size()) {
            std::uint32_t len = 0;
            for (int i = 0; i < 4; ++i) len |= std::uint32_t(std::uint8_t(in[p + i])) << (8 * i);
            p += 4;
            const std::string_view stream = std::string_view(in).substr(p, len);
            p += len;
            auto r = brelvo_core::parse::inflate::inflate(stream, limit);
            if (r) {
                out += '\0';
                put_u32(out, static_cast<std::uint32_t>(r->size));
                out += r->view();
            } else {
                out += r.error() == brelvo_core::parse::ParseError::TooLarge ? '\2' : '\1';
                put_u32(out, 0);
            }
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    std::uint64_t limit = UINT64_MAX / 4;
    if (argc > 1) limit = std::strtoull(argv[1], nullptr, 10);
    auto out = brelvo_core::parse::inflate::inflate(in, limit);
    if (!out) {
        std::cerr << brelvo_core::parse::message(out.error()) << "\n";
        return 1;
    }
    std::fwrite(out->block.get(), 1, out->size, stdout);
    return 0;
}
