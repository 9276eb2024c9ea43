// Password encryption of a finished package: agile encryption (SHA-512, AES-256-CBC in
// 4096-byte segments, HMAC-SHA512 integrity, 100000 hash rounds) inside a compound file
// holding the streams "EncryptionInfo" and "EncryptedPackage".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "brelvo_core/encrypt/cfb.hpp"
#include "brelvo_core/error.hpp"

namespace brelvo_core::encrypt {

inline constexpr std::size_t kRandomSize = 144;
inline constexpr std::uint32_t kSpinCount = 100000;
inline constexpr std::size_t kSegmentSize = 4096;
inline constexpr std::size_t kEncryptionInfoSize = 1213;

// The random material of one call, split as: keyData salt (0, 16), secret key (16, 32),
// password salt (48, 16), verifier hash input (64, 16), HMAC key (80, 64).
using RandomBytes = std::array<unsigned char, kRandomSize>;
using Digest = std::array<unsigned char, 64>;

// Encrypts `package` under `password` with fresh random material from the OS source.
// Errors: Encryption, "rng: ..." or "cfb: ...".
Result<std::string> encrypt(std::string_view package, std::string_view password);

// A random source fills the whole span in one request or fails with an Encryption error.
using RandomSource = Result<void> (*)(std::span<unsigned char> out);

// The same with another random source (tests use it to fail on purpose).
Result<std::string> encrypt_with_source(std::string_view package, std::string_view password, RandomSource source);

// The same with the caller's random material (tests use it for fixed answers). Never reuse
// random material for two files.
Result<std::string> encrypt_with_random(std::string_view package, std::string_view password,
                                        const RandomBytes& random);

// Fills `out` from the OS random source (OpenSSL's RAND_bytes). Error: Encryption, "rng: ...".
Result<void> os_random(std::span<unsigned char> out);

// The text after "rng: " for a random-source failure that reported `os_error` (<= 0: none).
std::string rng_description(int os_error);

// The primitives below fail only when OpenSSL cannot allocate or lacks the algorithm:
// Encryption, "crypto: ...".

// SHA-512 of a ‖ b.
Result<Digest> sha512(std::string_view a, std::string_view b = {});

// HMAC-SHA512 of `data` under `key`.
Result<Digest> hmac_sha512(std::string_view key, std::string_view data);

// AES-256-CBC of `data` extended with zero bytes to a multiple of 16 (no bytes added when it
// already is one). The result has the padded length.
Result<std::string> aes_cbc(std::span<const unsigned char, 32> key, std::span<const unsigned char, 16> iv,
                            std::string_view data);

// Standard Base64 with "=" padding and no line breaks.
std::string b64(std::string_view bytes);

// The password as UTF-16LE code units, no BOM or terminator. Malformed UTF-8 sequences become
// U+FFFD, one per bad byte.
std::string utf16le(std::string_view password);

// H = SHA-512(salt ‖ password bytes), then `spin_count` rounds of H = SHA-512(i LE32 ‖ H).
Result<Digest> hash_password(std::string_view salt, std::string_view password_utf16le,
                             std::uint32_t spin_count = kSpinCount);

// Wraps the two stream payloads in a compound file. Error: Encryption, "cfb: ...".
Result<std::string> build_cfb(std::string_view encryption_info, std::string_view encrypted_package);

// Adds one stream directly under the root. The data is borrowed until the file is closed.
Result<void> write_stream(cfb::CompoundFile& file, std::string_view name, std::string_view data);

// Views a byte array as bytes.
inline std::string_view bytes_of(std::span<const unsigned char> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace brelvo_core::encrypt
