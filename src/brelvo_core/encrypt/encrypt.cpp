/*
 * Turns a finished package into a password-protected compound file. `encrypt` passes `os_random`
 * to `encrypt_with_source`, which draws the random material, hands it to `encrypt_with_random` and
 * wipes it afterwards. The package is encrypted under a random secret key while an HMAC runs over
 * the ciphertext; keys derived from the password encrypt just the verifier pair and that secret
 * key. The results go into an XML descriptor, and `build_cfb` stores descriptor and payload as two
 * streams. The small OpenSSL wrappers keep their contexts for a whole call, and their failures
 * come back as error values.
 */
#include "brelvo_core/encrypt/encrypt.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "brelvo_core/util/pages.hpp"
#include "brelvo_core/util/utf8.hpp"

namespace brelvo_core::encrypt {

namespace {

// Block keys of the agile key derivation, one per derived value.
constexpr unsigned char kBlockVerifierInput[8] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
constexpr unsigned char kBlockVerifierValue[8] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr unsigned char kBlockKeyValue[8] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
// This pair is hashed with the keyData salt to give IVs for the integrity values; the three above
// are hashed with the spun password hash to give AES keys.
constexpr unsigned char kBlockHmacKey[8] = {0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6};
constexpr unsigned char kBlockHmacValue[8] = {0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33};

constexpr std::string_view kNsEncryption = "http://schemas.microsoft.com/office/2006/encryption";
// Used twice in the descriptor: as the namespace behind the `p:` prefix and as the `uri` that
// names the kind of key encryptor.
constexpr std::string_view kNsPassword = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
// Written into both `keyData` and `p:encryptedKey`. The values must describe what `Aes` and `Sha`
// really do, because a reader picks its algorithms from them.
constexpr std::string_view kCipherAttributes =
    "blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" "
    "cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\"";

std::string_view bv(const unsigned char* p, std::size_t n) { return {reinterpret_cast<const char*>(p), n}; }
const unsigned char* ub(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// One deleter with an overload per OpenSSL type, so `Owned` picks the matching free function from
// the pointer type.
struct MdFree {
    void operator()(EVP_MD* p) const { EVP_MD_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
    void operator()(EVP_MAC* p) const { EVP_MAC_free(p); }
    void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, MdFree>;

// OpenSSL fails here only when it cannot allocate or is configured without these
// algorithms; the caller still gets an error value rather than a crash.
std::unexpected<BrelvoError> crypto_failure(std::string_view what) {
    // Empties this thread's OpenSSL error queue, so that entries from this failure are not taken
    // for those of a later call.
    ERR_clear_error();
    return fail(ErrorCode::Encryption, "crypto: OpenSSL " + std::string(what) + " failed");
}

// One SHA-512 context reused for every digest of a call.
struct Sha {
    Owned<EVP_MD> md{EVP_MD_fetch(nullptr, "SHA512", nullptr)};
    Owned<EVP_MD_CTX> ctx{EVP_MD_CTX_new()};

    // Either pointer can be null after construction, so callers check this before the first
    // `digest`.
    bool ready() const { return md && ctx; }
    // Writes 64 bytes to `out`. Each call starts the context afresh, so nothing carries over from
    // the digest before it.
    bool digest(std::string_view a, std::string_view b, unsigned char* out) {
        return EVP_DigestInit_ex2(ctx.get(), md.get(), nullptr) == 1 &&
               EVP_DigestUpdate(ctx.get(), a.data(), a.size()) == 1 &&
               (b.empty() || EVP_DigestUpdate(ctx.get(), b.data(), b.size()) == 1) &&
               EVP_DigestFinal_ex(ctx.get(), out, nullptr) == 1;
    }
};

// AES-256-CBC without padding; the key schedule is kept across IV changes.
struct Aes {
    Owned<EVP_CIPHER> cipher{EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)};
    Owned<EVP_CIPHER_CTX> ctx{EVP_CIPHER_CTX_new()};

    bool ready() const { return cipher && ctx; }
    // Sets the key without an IV, so `set_iv` must follow before any `append`. Since `append`
    // feeds whole blocks, no output stays behind in the context and no final call is needed.
    bool set_key(const unsigned char* key) {
        return EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key, nullptr, nullptr) == 1 &&
               EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
    }
    // The null cipher and key keep those given to `set_key`; just the IV changes, which starts a
    // new CBC chain.
    bool set_iv(const unsigned char* iv) { return EVP_EncryptInit_ex2(ctx.get(), nullptr, nullptr, iv, nullptr) == 1; }
    // Encrypts `data` zero-padded to a multiple of 16, appending to `out`.
    bool append(std::string_view data, std::string& out) {
        // For 100 bytes, `full` is 96 and `tail` is 4, so `out` grows by 112. A full 4096-byte
        // segment has no tail and grows `out` by exactly 4096.
        const std::size_t full = data.size() & ~std::size_t{15};
        const std::size_t tail = data.size() - full;
        const std::size_t at = out.size();
        out.resize(at + full + (tail ? 16 : 0));
        // Taken after the resize, which may have moved the buffer.
        auto* dst = reinterpret_cast<unsigned char*>(out.data() + at);
        int len = 0;
        if (full > 0) {
            // The update call takes an int length, so a longer input is refused instead of being
            // cut by the cast. On failure `out` keeps its grown size, and callers drop it.
            if (full > INT_MAX || EVP_EncryptUpdate(ctx.get(), dst, &len, ub(data), static_cast<int>(full)) != 1) {
                return false;
            }
        }
        if (tail) {
            // The last partial block is completed with zeros in a local copy. It goes through the
            // same context, so it chains on from the last full block. The copy holds plaintext and
            // is wiped before the result is looked at.
            unsigned char block[16] = {};
            std::memcpy(block, data.data() + full, tail);
            bool ok = EVP_EncryptUpdate(ctx.get(), dst + full, &len, block, 16) == 1;
            OPENSSL_cleanse(block, sizeof block);
            if (!ok) return false;
        }
        return true;
    }
    // Replaces the key held in the context. `encrypt_with_random` therefore calls it after the
    // segment loop, which relies on the package key staying set.
    bool encrypt(const unsigned char* key, const unsigned char* iv, std::string_view data, std::string& out) {
        return set_key(key) && set_iv(iv) && append(data, out);
    }
};

struct Hmac {
    // Must be declared before `ctx`, whose initializer reads it. If the fetch fails both stay
    // null, and `init` reports it.
    Owned<EVP_MAC> mac{EVP_MAC_fetch(nullptr, "HMAC", nullptr)};
    Owned<EVP_MAC_CTX> ctx{mac ? EVP_MAC_CTX_new(mac.get()) : nullptr};

    bool init(std::string_view key) {
        if (!mac || !ctx) return false;
        // A writable array because the parameter constructor takes a non-const pointer; the size 0
        // passed with it means "measure the string".
        char digest[] = "SHA512";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        return EVP_MAC_init(ctx.get(), ub(key), key.size(), params) == 1;
    }
    bool update(std::string_view data) { return EVP_MAC_update(ctx.get(), ub(data), data.size()) == 1; }
    bool final(unsigned char* out) {
        std::size_t len = 0;
        return EVP_MAC_final(ctx.get(), out, &len, 64) == 1 && len == 64;
    }
};

// Lowest byte first: 4096 (0x1000) becomes 00 10 00 00.
void put_le32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Key material of one call, wiped however the call ends.
struct Keys {
    // `hash` is the spun password hash; `k1` and `k2` encrypt the verifier input and its hash,
    // `k3` the secret key. Each field has room for a full 64-byte digest, though AES reads the
    // first 32 bytes of a key and the first 16 of `iv`. Plain arrays let one cleanse cover the
    // whole struct.
    unsigned char hash[64];
    unsigned char k1[64], k2[64], k3[64];
    unsigned char verifier_hash[64];
    unsigned char hmac_value[64];
    unsigned char iv[64];
};
struct Secrets {
    Keys k{};
    std::string password;

    // Runs on the early error returns of `encrypt_with_random` as well, so those need no cleanup
    // of their own.
    ~Secrets() {
        OPENSSL_cleanse(&k, sizeof k);
        if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
    }
};

// The spin loop: one buffer holds i ‖ H, the digest lands back on H.
bool spin(Sha& sha, unsigned char* hash, std::uint32_t spin_count) {
    // The counter comes before the hash, and swapping them would derive different keys. At 68
    // bytes the input fits one 128-byte SHA-512 block, so a round costs a single compression. A
    // `spin_count` of 0 leaves `hash` unchanged.
    unsigned char buf[4 + 64];
    std::memcpy(buf + 4, hash, 64);
    bool ok = true;
    for (std::uint32_t i = 0; i < spin_count && ok; ++i) {
        put_le32(buf, i);
        ok = EVP_DigestInit_ex2(sha.ctx.get(), sha.md.get(), nullptr) == 1 &&
             EVP_DigestUpdate(sha.ctx.get(), buf, sizeof buf) == 1 &&
             EVP_DigestFinal_ex(sha.ctx.get(), buf + 4, nullptr) == 1;
    }
    std::memcpy(hash, buf + 4, 64);
    OPENSSL_cleanse(buf, sizeof buf);
    return ok;
}

// Lowest byte first: 5000 (0x1388) becomes 88 13 followed by six zero bytes.
void append_le64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void b64_into(std::string& out, std::string_view bytes) {
    // EVP_EncodeBlock takes an int length: feed it whole groups of 3 bytes at a time.
    constexpr std::size_t kChunk = 3 << 20;
    // `kChunk` is a multiple of 3, so "=" padding can appear in the last piece alone. Empty input
    // makes one pass that adds nothing.
    do {
        const std::string_view part = bytes.substr(0, kChunk);
        bytes.remove_prefix(part.size());
        const std::size_t at = out.size();
        // 16 bytes need 4 * 6 = 24 characters, so 25 are reserved and the second resize drops the
        // NUL again.
        out.resize(at + 4 * ((part.size() + 2) / 3) + 1);  // room for the NUL it writes
        int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at), ub(part), static_cast<int>(part.size()));
        out.resize(at + static_cast<std::size_t>(n));
    } while (!bytes.empty());
}

// strerror_r comes in a GNU and an XSI flavour; both are handled.
[[maybe_unused]] const char* pick_strerror(int result, const char* buf) { return result == 0 ? buf : nullptr; }
// The return type of `strerror_r` selects the overload at compile time, which leaves the other one
// unused. The GNU form may return text that does not lie in `buf`, so its own pointer is what
// counts.
[[maybe_unused]] const char* pick_strerror(const char* result, const char*) { return result; }

}  // namespace

std::string rng_description(int os_error) {
    if (os_error <= 0) return "errno: did not return a positive value";
    char buf[256] = {};
    const char* text = pick_strerror(strerror_r(os_error, buf, sizeof buf), buf);
    // Falls back to the bare number when the system has no usable text, or when the text is not
    // valid UTF-8 and so could not go into an error message.
    if (text == nullptr || *text == '\0' || std::strncmp(text, "Unknown error", 13) == 0 || !utf8::valid(text)) {
        return "OS Error: " + std::to_string(os_error);
    }
    return text;
}

Result<void> os_random(std::span<unsigned char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // `RAND_bytes` takes an int count, so larger spans are filled in several requests. An
        // empty span succeeds without a request.
        const int chunk = static_cast<int>(std::min<std::size_t>(out.size() - done, INT_MAX));
        // Both error sources are cleared first, so whatever is found after a failure belongs to
        // this request.
        errno = 0;
        ERR_clear_error();
        if (RAND_bytes(out.data() + done, chunk) != 1) {
            int os_error = 0;
            // Drains the whole queue; if it holds several system errors, the last one is reported.
            // `errno` is consulted when the queue gives none.
            for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
                if (ERR_SYSTEM_ERROR(e)) os_error = ERR_GET_REASON(e);
            }
            if (os_error <= 0 && errno > 0) os_error = errno;
            ERR_clear_error();
            // Wipes the whole span, including pieces that earlier requests had filled, so no
            // caller can go on with partly random data.
            OPENSSL_cleanse(out.data(), out.size());
            return fail(ErrorCode::Encryption, "rng: " + rng_description(os_error));
        }
        done += static_cast<std::size_t>(chunk);
    }
    return {};
}

Result<Digest> sha512(std::string_view a, std::string_view b) {
    Digest out;
    Sha sha;
    if (!sha.ready() || !sha.digest(a, b, out.data())) return crypto_failure("SHA-512");
    return out;
}

Result<Digest> hmac_sha512(std::string_view key, std::string_view data) {
    Digest out;
    Hmac mac;
    if (!mac.init(key) || !mac.update(data) || !mac.final(out.data())) return crypto_failure("HMAC-SHA512");
    return out;
}

Result<std::string> aes_cbc(std::span<const unsigned char, 32> key, std::span<const unsigned char, 16> iv,
                            std::string_view data) {
    std::string out;
    Aes aes;
    if (!aes.ready() || !aes.encrypt(key.data(), iv.data(), data, out)) return crypto_failure("AES-256-CBC");
    return out;
}

std::string b64(std::string_view bytes) {
    std::string out;
    b64_into(out, bytes);
    return out;
}

std::string utf16le(std::string_view password) {
    std::string out;
    // Two bytes per input byte is always enough: one to three UTF-8 bytes give one 2-byte unit,
    // and four give a surrogate pair. The string thus never reallocates and leaves no old copy of
    // the password on the heap.
    out.reserve(password.size() * 2);
    for (std::size_t pos = 0; pos < password.size();) {
        const utf8::Decoded d = utf8::decode(password, pos);
        pos += utf8::advance(d, utf8::Invalid::Byte);
        const utf8::Utf16 units = utf8::utf16_of(d.cp);
        for (std::uint8_t k = 0; k < units.count; ++k) {
            // Low byte first: "A" gives 41 00, and U+1F600 gives 3D D8 00 DE.
            out.push_back(static_cast<char>(units.unit[k] & 0xFF));
            out.push_back(static_cast<char>(units.unit[k] >> 8));
        }
    }
    return out;
}

Result<Digest> hash_password(std::string_view salt, std::string_view password_utf16le, std::uint32_t spin_count) {
    Digest out;
    Sha sha;
    bool ok = sha.ready() && sha.digest(salt, password_utf16le, out.data()) && spin(sha, out.data(), spin_count);
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return crypto_failure("SHA-512");
    }
    return out;
}

Result<void> write_stream(cfb::CompoundFile& file, std::string_view name, std::string_view data) {
    auto stream = cfb::create_stream(file, name);
    if (!stream) return fail(ErrorCode::Encryption, "cfb: " + stream.error());
    auto written = cfb::write(file, *stream, data);
    if (!written) return fail(ErrorCode::Encryption, "cfb: " + written.error());
    return {};
}

Result<std::string> build_cfb(std::string_view encryption_info, std::string_view encrypted_package) {
    // `file` holds views of both arguments, which stay alive here until `close` has built the
    // bytes.
    cfb::CompoundFile file = cfb::create();
    if (auto r = write_stream(file, "EncryptionInfo", encryption_info); !r) return std::unexpected(std::move(r.error()));
    if (auto r = write_stream(file, "EncryptedPackage", encrypted_package); !r) {
        return std::unexpected(std::move(r.error()));
    }
    auto bytes = cfb::close(std::move(file));
    if (!bytes) return fail(ErrorCode::Encryption, "cfb: " + bytes.error());
    return std::move(*bytes);
}

Result<std::string> encrypt(std::string_view package, std::string_view password) {
    return encrypt_with_source(package, password, os_random);
}

Result<std::string> encrypt_with_source(std::string_view package, std::string_view password, RandomSource source) {
    RandomBytes random;
    if (auto r = source(random); !r) {
        // A source may have filled part of the array before failing.
        OPENSSL_cleanse(random.data(), random.size());
        return std::unexpected(std::move(r.error()));
    }
    // Held in a variable so that the wipe happens before returning, on success and on failure.
    auto result = encrypt_with_random(package, password, random);
    OPENSSL_cleanse(random.data(), random.size());
    return result;
}

Result<std::string> encrypt_with_random(std::string_view package, std::string_view password,
                                        const RandomBytes& random) {
    // The five parts are 16 + 32 + 16 + 16 + 64 = 144 bytes, which is `kRandomSize`; the offsets
    // must not overlap.
    const unsigned char* key_salt = random.data();
    const unsigned char* secret_key = random.data() + 16;
    const unsigned char* password_salt = random.data() + 48;
    const unsigned char* verifier_input = random.data() + 64;
    const unsigned char* hmac_key = random.data() + 80;

    Sha sha;
    Aes aes;
    Hmac mac;
    if (!sha.ready()) return crypto_failure("SHA-512");
    if (!aes.ready()) return crypto_failure("AES-256-CBC");
    Secrets s;

    // EncryptedPackage: the length, then every 4096-byte segment as its own CBC chain under
    // IV = SHA-512(keyData salt ‖ i LE32)[0..16]. The integrity HMAC runs along.
    std::string payload;
    // The extra 64 bytes cover the 8-byte length and at most 15 bytes of padding, so the buffer
    // never moves while it fills. A 5000-byte package gives 8 + 4096 + 912 = 5016 bytes.
    payload.reserve(package.size() + 64);
    pages::advise_huge(payload.data(), payload.capacity());
    // The true length lets a reader cut off the zero padding. It is stored unencrypted but goes
    // into the HMAC, so a changed length is detected.
    append_le64(payload, package.size());
    if (!mac.init(bv(hmac_key, 64)) || !mac.update(payload)) return crypto_failure("HMAC-SHA512");
    if (!aes.set_key(secret_key)) return crypto_failure("AES-256-CBC");
    unsigned char index[4];
    // With 5000 bytes, segment 0 takes 4096 and segment 1 the remaining 904. An empty package
    // skips the loop and leaves just the length.
    for (std::size_t off = 0, i = 0; off < package.size(); off += kSegmentSize, ++i) {
        put_le32(index, static_cast<std::uint32_t>(i));
        const std::size_t at = payload.size();
        if (!sha.digest(bv(key_salt, 16), bv(index, 4), s.k.iv)) return crypto_failure("SHA-512");
        if (!aes.set_iv(s.k.iv) || !aes.append(package.substr(off, kSegmentSize), payload)) {
            return crypto_failure("AES-256-CBC");
        }
        // Feeds the ciphertext just appended, padding included, not the plaintext.
        if (!mac.update(std::string_view(payload).substr(at))) return crypto_failure("HMAC-SHA512");
    }
    if (!mac.final(s.k.hmac_value)) return crypto_failure("HMAC-SHA512");

    // Key derivation from the password.
    s.password = utf16le(password);
    // The order matters: `hash` must be salted and spun before the three keys are taken from it.
    // The slow spin runs once, and each key then costs one more digest.
    if (!sha.digest(bv(password_salt, 16), s.password, s.k.hash) || !spin(sha, s.k.hash, kSpinCount) ||
        !sha.digest(bv(s.k.hash, 64), bv(kBlockVerifierInput, 8), s.k.k1) ||
        !sha.digest(bv(s.k.hash, 64), bv(kBlockVerifierValue, 8), s.k.k2) ||
        !sha.digest(bv(s.k.hash, 64), bv(kBlockKeyValue, 8), s.k.k3) ||
        !sha.digest(bv(verifier_input, 16), {}, s.k.verifier_hash)) {
        return crypto_failure("SHA-512");
    }

    // Verifier, key value and the two integrity values, each encrypted on its own.
    std::string enc_verifier_input, enc_verifier_hash, enc_key_value, enc_hmac_key, enc_hmac_value;
    // The password salt serves as the IV for all three. The inputs are 16, 64 and 32 bytes long,
    // so none is padded. A reader checks a password by decrypting the first two and comparing the
    // hash of one with the other.
    if (!aes.encrypt(s.k.k1, password_salt, bv(verifier_input, 16), enc_verifier_input) ||
        !aes.encrypt(s.k.k2, password_salt, bv(s.k.verifier_hash, 64), enc_verifier_hash) ||
        !aes.encrypt(s.k.k3, password_salt, bv(secret_key, 32), enc_key_value)) {
        return crypto_failure("AES-256-CBC");
    }
    // The integrity values are encrypted under the secret key, not a password key. Their IVs are
    // built like a segment's, with a block key in place of the index.
    if (!sha.digest(bv(key_salt, 16), bv(kBlockHmacKey, 8), s.k.iv)) return crypto_failure("SHA-512");
    if (!aes.encrypt(secret_key, s.k.iv, bv(hmac_key, 64), enc_hmac_key)) return crypto_failure("AES-256-CBC");
    if (!sha.digest(bv(key_salt, 16), bv(kBlockHmacValue, 8), s.k.iv)) return crypto_failure("SHA-512");
    if (!aes.encrypt(secret_key, s.k.iv, bv(s.k.hmac_value, 64), enc_hmac_value)) return crypto_failure("AES-256-CBC");

    // EncryptionInfo: version 4.4, flags 0x40, then the descriptor.
    std::string info;
    info.reserve(kEncryptionInfoSize);
    // The explicit length is needed because the literal contains zero bytes, where a plain append
    // would stop.
    info.append("\x04\x00\x04\x00\x40\x00\x00\x00", 8);
    info += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    info += "<encryption xmlns=\"";
    info += kNsEncryption;
    info += "\" xmlns:p=\"";
    info += kNsPassword;
    info += "\"><keyData saltSize=\"16\" ";
    info += kCipherAttributes;
    info += " saltValue=\"";
    // Base64 has no characters that XML needs escaped. The encoded inputs have fixed lengths (16,
    // 32 or 64 bytes give 24, 44 or 88 characters), so the descriptor's size does not depend on
    // the package or password.
    b64_into(info, bv(key_salt, 16));
    info += "\"/><dataIntegrity encryptedHmacKey=\"";
    b64_into(info, enc_hmac_key);
    info += "\" encryptedHmacValue=\"";
    b64_into(info, enc_hmac_value);
    info += "\"/><keyEncryptors><keyEncryptor uri=\"";
    info += kNsPassword;
    info += "\"><p:encryptedKey spinCount=\"";
    info += std::to_string(kSpinCount);
    info += "\" saltSize=\"16\" ";
    info += kCipherAttributes;
    info += " saltValue=\"";
    b64_into(info, bv(password_salt, 16));
    info += "\" encryptedVerifierHashInput=\"";
    b64_into(info, enc_verifier_input);
    info += "\" encryptedVerifierHashValue=\"";
    b64_into(info, enc_verifier_hash);
    info += "\" encryptedKeyValue=\"";
    b64_into(info, enc_key_value);
    info += "\"/></keyEncryptor></keyEncryptors></encryption>";

    return build_cfb(info, payload);
}

}  // namespace brelvo_core::encrypt
