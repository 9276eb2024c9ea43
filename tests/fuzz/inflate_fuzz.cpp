// The DEFLATE decoder against zlib: every stream zlib decodes must decode to the same bytes.
// The decoder may accept more (it tolerates incomplete and over-subscribed code sets), but
// a stream zlib refuses for any other reason must fail.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "brelvo_core/parse/inflate.hpp"

namespace {

constexpr std::uint64_t kMaxOutput = 4u << 20;

// Raw inflate with zlib; false when zlib rejects the stream, runs out of input before the
// final block ends, or would produce more than kMaxOutput bytes.
bool zlib_inflate(std::string_view in, std::string& out, bool& too_large, std::string& message) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char chunk[16384];
    int rc = Z_OK;
    too_large = false;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
        if (out.size() > kMaxOutput) {
            too_large = true;
            break;
        }
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // input ended mid-stream
    }
    if (rc != Z_STREAM_END) message = z.msg != nullptr ? z.msg : "input ends before the final block";
    inflateEnd(&z);
    return rc == Z_STREAM_END && !too_large;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    auto ours = brelvo_core::parse::inflate::inflate(in, kMaxOutput, size * 4);
    std::string theirs;
    bool too_large = false;
    std::string message;
    const bool zlib_ok = zlib_inflate(in, theirs, too_large, message);
    if (too_large) return 0;
    // The decoder checks less than zlib does up front: it does not compare NLEN with LEN,
    // accepts more than 286/30 code lengths, incomplete and over-subscribed codes, a last
    // repeat that overshoots, and a code without end-of-block. Every other stream zlib
    // refuses must fail here too.
    static const std::set<std::string> lenient = {
        "invalid stored block lengths", "too many length or distance symbols", "invalid code lengths set",
        "invalid literal/lengths set", "invalid distances set", "invalid bit length repeat",
        "invalid code -- missing end-of-block"};
    if (!zlib_ok && ours && !lenient.contains(message)) {
        std::fprintf(stderr, "zlib refuses the stream (%s), the decoder gives %zu bytes\n", message.c_str(), ours->size);
        std::abort();
    }
    if (zlib_ok && !ours) {
        std::fprintf(stderr, "zlib decodes %zu bytes, the decoder fails (error %d)\n", theirs.size(),
                     static_cast<int>(ours.error()));
        std::abort();
    }
    if (zlib_ok && ours && ours->view() != theirs) {
        std::fprintf(stderr, "outputs differ: zlib %zu bytes, decoder %zu bytes\n", theirs.size(), ours->size);
        std::abort();
    }
    return 0;
}
