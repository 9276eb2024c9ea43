/*
 * Checks the encryption code from its primitives up to whole files: hashes, AES-CBC, Base64,
 * UTF-16 conversion and key derivation first, then random input, finished files and error reports.
 * The primitives are compared with fixed answers, and the later tests use some of them to work out
 * what they expect. Whole files are opened with cfb_read and their segments decrypted directly
 * with OpenSSL, so the result does not rest on the code under test alone. Fixed random bytes make
 * the output repeatable where exact contents matter, while encrypt() draws new ones on each call.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "brelvo_core/encrypt/encrypt.hpp"
#include "cfb_read.hpp"

namespace enc = brelvo_core::encrypt;
using brelvo_core::ErrorCode;

namespace {

// Reads two digits at a time, so an odd digit at the end is dropped. std::stoi throws if a pair
// does not start with a hex digit.
std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

std::string hex(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned here: as a signed char, 0xff would shift to a negative index into
    // d.
    for (unsigned char c : bytes) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

std::string hex(const enc::Digest& d) { return hex(enc::bytes_of(d)); }

// The caller must pass at least N bytes, since memcpy reads N whatever the length; bytes beyond N
// are ignored.
template <std::size_t N>
std::array<unsigned char, N> arr(std::string_view bytes) {
    std::array<unsigned char, N> a{};
    std::memcpy(a.data(), bytes.data(), N);
    return a;
}

// Repeatable material in place of real random bytes. Since 7 is odd, the values do not repeat
// within 256 bytes, so a salt or key taken from the wrong offset would differ. With seed 3 it
// starts 3, 10, 17.
enc::RandomBytes fixed_random(unsigned seed) {
    enc::RandomBytes r;
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<unsigned char>(i * 7 + seed);
    return r;
}

// The content repeats every 256 bytes, so all full 4096-byte segments hold the same plaintext, and
// only their IVs make the encrypted segments differ.
std::string package_of(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return s;
}

// An 8-byte length, the full segments, and the rest rounded up to 16-byte blocks. For 4097 bytes
// that is 8 + 4096 + 16 = 4120. Both 4081 and 4096 bytes give 4104, and an empty package gives 8.
std::size_t payload_len(std::size_t n) { return 8 + 4096 * (n / 4096) + 16 * ((n % 4096 + 15) / 16); }

// AES-256-CBC decryption with OpenSSL, no padding, for reading segments back.
std::string aes_cbc_decrypt(const unsigned char* key, const unsigned char* iv, std::string_view data) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(data.size(), '\0');
    int len = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
    // The segments are padded with zeros, not PKCS#7. With padding left on, OpenSSL would hold
    // back the last block for a final call that is not made here; with it off, the update returns
    // every block. The data must be a multiple of 16 bytes long.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

}  // namespace

TEST(Encrypt, Sha512KnownAnswers) {
    struct Case {
        std::string a, b, digest;
    };
    const std::string m896 =
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
        "nopqrstu";
    // The two arguments are hashed as if joined, so "a" with "bc" gives the digest of "abc". The
    // long message has 112 bytes, which with the end mark and the 16-byte length no longer fits
    // one 128-byte block, so it also tests padding that spills into a second.
    const Case cases[] = {
        {"", "", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"abc", "", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"a", "bc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {m896, "", "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {m896.substr(0, 50), m896.substr(50), "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    };
    for (const Case& c : cases) {
        auto d = enc::sha512(c.a, c.b);
        ASSERT_TRUE(d);
        EXPECT_EQ(hex(*d), c.digest) << c.a;
    }
}

TEST(Encrypt, HmacSha512KnownAnswers) {
    struct Case {
        std::string key, data, mac;
    };
    // SHA-512 works on blocks of 128 bytes. The 131-byte key is longer than that and must be
    // hashed first, while the shorter keys are filled up with zeros.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"Jefe", "what do ya want for nothing?", "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First", "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
    };
    for (const Case& c : cases) {
        auto m = enc::hmac_sha512(c.key, c.data);
        ASSERT_TRUE(m);
        EXPECT_EQ(hex(*m), c.mac) << c.data;
    }
}

TEST(Encrypt, AesCbcKnownAnswersAndZeroPadding) {
    const auto key = arr<32>(unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"));
    const auto iv = arr<16>(unhex("000102030405060708090a0b0c0d0e0f"));
    struct Case {
        std::string plain, cipher;
    };
    // The second plaintext is the first block of the first one, and in CBC its ciphertext is the
    // same too. The last two cases give equal ciphertext for 1 byte and for 16, so the true length
    // can't be recovered from the blocks and has to be stored beside them.
    const Case cases[] = {
        {unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710"),
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
        {unhex("6bc1bee22e409f96e93d7e117393172a"), "f58c4c04d6e5f1ba779eabfb5f7bfbd6"},
        // One byte is extended with 15 zero bytes (not PKCS#7).
        {unhex("01"), "b458742807b1d33b30e7326f01ac84c7"},
        {unhex("01") + std::string(15, '\0'), "b458742807b1d33b30e7326f01ac84c7"},
    };
    for (const Case& c : cases) {
        auto out = enc::aes_cbc(key, iv, c.plain);
        ASSERT_TRUE(out);
        EXPECT_EQ(hex(*out), c.cipher);
    }
    // One byte past a block takes a whole second block, so 17 becomes 32.
    auto seventeen = enc::aes_cbc(key, iv, std::string(17, 'x'));
    ASSERT_TRUE(seventeen);
    EXPECT_EQ(seventeen->size(), 32u);
}

TEST(Encrypt, Base64) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(enc::b64(in), out);
    // Base64 gives 4 characters for every 3 bytes or part of them: 64 bytes make 22 groups and so
    // 88 characters, 32 make 11 and 44, 16 make 6 and 24. Fixed input lengths therefore give fixed
    // text lengths.
    EXPECT_EQ(enc::b64(std::string(64, 'x')).size(), 88u);
    EXPECT_EQ(enc::b64(std::string(32, 'x')).size(), 44u);
    EXPECT_EQ(enc::b64(std::string(16, 'x')).size(), 24u);
    // Long input is encoded in pieces that join seamlessly.
    std::string long_input;
    // 12 million bytes without a remainder by 3, so the right output has no "=" at all. A piece
    // cut at a length that is no multiple of 3 would leave one in the middle.
    for (int i = 0; i < 2000000; ++i) long_input += "foobar";
    std::string long_output;
    for (int i = 0; i < 2000000; ++i) long_output += "Zm9vYmFy";
    EXPECT_EQ(enc::b64(long_input), long_output);
}

TEST(Encrypt, PasswordAsUtf16le) {
    // Unlike the stream names of a compound file, a password with malformed UTF-8 is not refused:
    // the bad bytes are replaced and the conversion goes on. The explicit length in the third case
    // keeps the zero byte, which a plain literal would lose.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Ab", "41006200"},
        {std::string("\0", 1), "0000"},
        {"\xc3\xa9", "e900"},            // U+00E9
        {"\xe2\x82\xac", "ac20"},        // U+20AC
        {"\xf0\x9f\x98\x80", "3dd800de"},  // U+1F600: a surrogate pair, high unit first
        {"\xff", "fdff"},                // a malformed byte becomes U+FFFD
        {"\xed\xa0\x80", "fdfffdfffdff"},  // an encoded surrogate is malformed, byte by byte
        {"\xc3", "fdff"},                // truncated sequence
    };
    // The input is shown in hex on failure because some of these strings are not valid text.
    for (const auto& [in, out] : cases) EXPECT_EQ(hex(enc::utf16le(in)), out) << hex(in);
}

TEST(Encrypt, KeyDerivation) {
    const std::string salt = unhex("000102030405060708090a0b0c0d0e0f");
    const std::string password = enc::utf16le("password");
    // No rounds: the salted hash alone; one round: SHA-512(0 LE32 ‖ H).
    auto h0 = enc::hash_password(salt, password, 0);
    ASSERT_TRUE(h0);
    EXPECT_EQ(*h0, *enc::sha512(salt, password));
    auto h1 = enc::hash_password(salt, password, 1);
    ASSERT_TRUE(h1);
    // The counter starts at 0 and comes before the hash, not after it.
    EXPECT_EQ(*h1, *enc::sha512(std::string(4, '\0'), enc::bytes_of(*h0)));
    auto h2 = enc::hash_password(salt, password, 2);
    // The second round uses counter 1 and the result of the first round, which shows that the
    // rounds are chained and the counter is written low byte first. The length 4 keeps the zero
    // bytes of the literal.
    EXPECT_EQ(*h2, *enc::sha512(std::string("\x01\0\0\0", 4), enc::bytes_of(*h1)));
    // The full 100000 rounds, as computed independently with Python's hashlib.
    EXPECT_EQ(hex(*enc::hash_password(salt, password)),
              "1ad01f49b8624c85ce0ef4567d6263b7471c96e236a36348cb97d19f28b2d0e4409eb199696c7d049ebfb21846cc26dc3f399d0218ff82a082a1b4f02829a8a3");
    // An empty password is accepted, and the rounds then start from the hash of the salt alone.
    EXPECT_EQ(hex(*enc::hash_password(salt, "")),
              "2fb5e38e718ea2d962c6e7cd40c64b6380d1752f288417eb30b4b1f6a6f95f7c6befb3255cee241a67ed70b019bac34f7802874d206f8112141953ad44eec172");
}

TEST(Encrypt, RandomSourceDescriptions) {
    // Zero and negative codes share one fixed text, a known errno gives the system's own text, and
    // a number the system does not know is reported as it is.
    EXPECT_EQ(enc::rng_description(0), "errno: did not return a positive value");
    EXPECT_EQ(enc::rng_description(-5), "errno: did not return a positive value");
    EXPECT_EQ(enc::rng_description(ENOENT), std::strerror(ENOENT));
    EXPECT_EQ(enc::rng_description(99999), "OS Error: 99999");

    // Both start as zeros, so a source that reported success without writing anything would leave
    // them equal and fail the comparison below.
    enc::RandomBytes a{}, b{};
    ASSERT_TRUE(enc::os_random(a));
    ASSERT_TRUE(enc::os_random(b));
    EXPECT_NE(a, b);
}

TEST(Encrypt, RandomSourceFailureEndsTheCall) {
    auto failing = [](std::span<unsigned char> out) -> brelvo_core::Result<void> {
        EXPECT_EQ(out.size(), enc::kRandomSize);  // one request for all of it
        return brelvo_core::fail(ErrorCode::Encryption, "rng: " + enc::rng_description(EIO));
    };
    auto r = enc::encrypt_with_source(package_of(100), "pw", failing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::Encryption);
    // The source's error reaches the caller unchanged, with no further prefix and no file.
    EXPECT_EQ(r.error().message, "rng: " + std::string(std::strerror(EIO)));

    auto counting = [](std::span<unsigned char> out) -> brelvo_core::Result<void> {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i);
        return {};
    };
    // The same bytes the counting source hands out. Equal files show that encrypt_with_source uses
    // the source's output in order and adds no randomness of its own.
    enc::RandomBytes same;
    for (std::size_t i = 0; i < same.size(); ++i) same[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(*enc::encrypt_with_source(package_of(100), "pw", counting),
              *enc::encrypt_with_random(package_of(100), "pw", same));
}

TEST(Encrypt, FileShapeForEachSegmentEdge) {
    // 4080 is 255 whole blocks, so it is the largest size here below a full segment after padding;
    // 4081 and 4095 are padded to exactly 4096. 4097 starts a second segment with one byte, and
    // the last size ends in a fourth segment of 5 bytes.
    const std::size_t sizes[] = {0, 1, 100, 4080, 4081, 4095, 4096, 4097, 8192, 3 * 4096 + 5};
    const enc::RandomBytes random = fixed_random(3);
    // The first 16 random bytes are the salt for the segment IVs, and the 32 bytes after them are
    // the AES-256 key of the package. Changing that order in the encryption code would break the
    // decryption below.
    const unsigned char* key_salt = random.data();
    const unsigned char* secret = random.data() + 16;
    for (std::size_t n : sizes) {
        SCOPED_TRACE(n);
        const std::string package = package_of(n);
        auto file = enc::encrypt_with_random(package, "secret", random);
        ASSERT_TRUE(file);
        cfb_read::File f;
        ASSERT_EQ(cfb_read::read(*file, f), "");
        EXPECT_EQ(f.major, 3);
        EXPECT_EQ(f.sector_size, 512u);
        ASSERT_EQ(f.order, (std::vector<std::string>{"EncryptionInfo", "EncryptedPackage"}));

        const std::string& info = f.streams["EncryptionInfo"];
        ASSERT_EQ(info.size(), enc::kEncryptionInfoSize);
        // The length 8 is given because the literal contains zero bytes, which would otherwise end
        // the string early.
        EXPECT_EQ(info.substr(0, 8), std::string("\x04\x00\x04\x00\x40\x00\x00\x00", 8));
        EXPECT_EQ(info.substr(8, 57), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n");
        const std::string group =
            "blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" "
            "cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\"";
        ASSERT_EQ(group.size(), 120u);
        const std::size_t first = info.find(group);
        ASSERT_NE(first, std::string::npos);
        // The same attributes must appear a second time, so the search goes on just past the first
        // match.
        EXPECT_NE(info.find(group, first + 1), std::string::npos);
        EXPECT_NE(info.find("spinCount=\"100000\""), std::string::npos);
        // The XML declaration with its line end takes 57 bytes after the 8-byte header, which puts
        // the line feed at index 64.
        EXPECT_EQ(info.find('\n'), 8 + 56u);  // the only line break
        EXPECT_TRUE(info.ends_with("</keyEncryptor></keyEncryptors></encryption>"));

        const std::string& payload = f.streams["EncryptedPackage"];
        ASSERT_EQ(payload.size(), payload_len(n));
        std::uint64_t prefix = 0;
        // Reads the 8-byte length from its last byte to its first, because it is stored low byte
        // first.
        for (int i = 7; i >= 0; --i) prefix = prefix << 8 | static_cast<unsigned char>(payload[i]);
        EXPECT_EQ(prefix, n);
        // Each segment is its own CBC chain under IV = SHA-512(salt ‖ i LE32)[0..16].
        std::string plain;
        // Starts after the length, which is not encrypted. An empty package has nothing beyond it,
        // so the loop does not run and plain stays empty.
        for (std::size_t off = 8, i = 0; off < payload.size(); off += 4096, ++i) {
            // Only the low byte of the index is filled in, which is enough for the four segments
            // at most that these sizes give.
            const std::string index{static_cast<char>(i), '\0', '\0', '\0'};
            auto iv = enc::sha512(enc::bytes_of(std::span(key_salt, 16)), index);
            // The digest has 64 bytes, but AES-CBC reads only the first 16 as its IV.
            plain += aes_cbc_decrypt(secret, iv->data(), std::string_view(payload).substr(off, 4096));
        }
        ASSERT_EQ(plain.size(), payload.size() - 8);
        EXPECT_EQ(plain.substr(0, n), package);
        EXPECT_EQ(plain.substr(n), std::string(plain.size() - n, '\0'));  // zero padding

        // The same material gives the same bytes.
        EXPECT_EQ(*enc::encrypt_with_random(package, "secret", random), *file);
    }
}

TEST(Encrypt, FreshRandomnessEveryCall) {
    const std::string package = package_of(5000);
    auto a = enc::encrypt(package, "pw");
    auto b = enc::encrypt(package, "pw");
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_NE(*a, *b);
    // Only the package length decides the file size; salts, keys and hashes have fixed lengths and
    // change the content alone.
    EXPECT_EQ(a->size(), b->size());
    cfb_read::File fa, fb;
    ASSERT_EQ(cfb_read::read(*a, fa), "");
    ASSERT_EQ(cfb_read::read(*b, fb), "");
    EXPECT_NE(fa.streams["EncryptionInfo"], fb.streams["EncryptionInfo"]);
    EXPECT_EQ(fa.streams["EncryptionInfo"].size(), fb.streams["EncryptionInfo"].size());
    // The first 8 bytes hold the package length and are equal in both files, so only what follows
    // them can differ.
    EXPECT_NE(fa.streams["EncryptedPackage"].substr(8), fb.streams["EncryptedPackage"].substr(8));
}

TEST(Encrypt, CompoundFileErrorsAreEncryptionErrors) {
    brelvo_core::cfb::CompoundFile file = brelvo_core::cfb::create();
    // Creates the stream that the upper-case name below collides with.
    ASSERT_TRUE(enc::write_stream(file, "EncryptionInfo", "x"));
    struct Case {
        std::string name, message;
    };
    // The messages are those of the compound file code with "cfb: " in front, and each carries the
    // encryption error code.
    const Case cases[] = {
        {"", "cfb: stream name is empty"},
        {"ENCRYPTIONINFO", "cfb: stream \"ENCRYPTIONINFO\" already exists"},
        {"a:b", "cfb: stream name \"a:b\" contains one of / \\ : !"},
    };
    for (const Case& c : cases) {
        auto r = enc::write_stream(file, c.name, "y");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::Encryption);
        EXPECT_EQ(r.error().message, c.message);
    }
    // The 4-byte stream goes into the mini stream and the 5000-byte one into ordinary sectors, so
    // both kinds of placement are read back.
    auto built = enc::build_cfb("info", std::string(5000, 'p'));
    ASSERT_TRUE(built);
    cfb_read::File f;
    ASSERT_EQ(cfb_read::read(*built, f), "");
    EXPECT_EQ(f.streams["EncryptionInfo"], "info");
    EXPECT_EQ(f.streams["EncryptedPackage"], std::string(5000, 'p'));
}
