"""Password encryption checked against independent peers.

msoffcrypto-tool verifies the password and the integrity HMAC and decrypts; olefile reads the
compound file; an independent computation with hashlib and cryptography rebuilds both stream
payloads from the same fixed random material.
"""
import base64
import hashlib
import hmac
import io
import os
import struct
import subprocess
import zipfile

import msoffcrypto
import msoffcrypto.exceptions
import olefile
import pytest
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from msoffcrypto.method.ecma376_agile import ECMA376Agile

from support import TESTS
from support.drivers import driver

DRIVER = driver("brelvo_encrypt")

NS_ENC = "http://schemas.microsoft.com/office/2006/encryption"
NS_PWD = "http://schemas.microsoft.com/office/2006/keyEncryptor/password"
CIPHER = ('blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES" '
          'cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512"')
BLK_VERIFIER_INPUT = bytes.fromhex("fea7d2763b4b9e79")
BLK_VERIFIER_VALUE = bytes.fromhex("d7aa0f6d3061344e")
BLK_KEY_VALUE = bytes.fromhex("146e0be7abacd0d6")
BLK_HMAC_KEY = bytes.fromhex("5fb2ad010cb9e1f6")
BLK_HMAC_VALUE = bytes.fromhex("a0677f02b22c8433")


def run_encrypt(tmp_path, package, password, random=None):
    src = tmp_path / "in.bin"
    dst = tmp_path / "out.bin"
    src.write_bytes(package)
    args = [DRIVER, str(src), str(dst)]
    if random is not None:
        args += ["--random", random.hex()]
    subprocess.run(args, input=password.encode("utf-8", "surrogatepass"), check=True)
    return dst.read_bytes()


def decrypt(data, password):
    """Verifies the password and the integrity HMAC, then decrypts. The peer's own file-level
    decrypt also insists on a ZIP result, so synthetic payloads go through its agile primitives."""
    office = msoffcrypto.OfficeFile(io.BytesIO(data))
    office.load_key(password=password, verify_password=True)
    info = office.info
    with office.file.openstream("EncryptedPackage") as stream:
        assert ECMA376Agile.verify_integrity(
            office.secret_key, info["keyDataSalt"], info["keyDataHashAlgorithm"], info["keyDataBlockSize"],
            info["encryptedHmacKey"], info["encryptedHmacValue"], stream)
    with office.file.openstream("EncryptedPackage") as stream:
        return ECMA376Agile.decrypt(office.secret_key, info["keyDataSalt"], info["keyDataHashAlgorithm"], stream)


def decrypt_file(data, password):
    """The peer's whole-file road, for real workbooks."""
    office = msoffcrypto.OfficeFile(io.BytesIO(data))
    office.load_key(password=password, verify_password=True)
    out = io.BytesIO()
    office.decrypt(out, verify_integrity=True)
    return out.getvalue()


def streams(data):
    ole = olefile.OleFileIO(io.BytesIO(data))
    names = sorted("/".join(p) for p in ole.listdir(streams=True, storages=True))
    return ole, names, {n: ole.openstream(n).read() for n in names}


def payload_len(n):
    return 8 + 4096 * (n // 4096) + 16 * -(-(n % 4096) // 16)


def xlsx_bytes():
    openpyxl = pytest.importorskip("openpyxl")
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["name", "amount"])
    for i in range(200):
        ws.append([f"row {i}", i * 1.5])
    buf = io.BytesIO()
    wb.save(buf)
    return buf.getvalue()


def synthetic(n, seed=7):
    return bytes((i * 131 + seed) & 0xFF for i in range(n)) if n < 100000 else os.urandom(n)


def aes_cbc(key, iv, data):
    data = data + b"\0" * (-len(data) % 16)
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return enc.update(data) + enc.finalize()


def expected_streams(package, password, rnd):
    """Both stream payloads rebuilt from the random material, independently of the driver."""
    key_salt, secret, pwd_salt = rnd[0:16], rnd[16:48], rnd[48:64]
    verifier_input, hmac_key = rnd[64:80], rnd[80:144]
    payload = struct.pack("<Q", len(package))
    for i in range(0, len(package), 4096):
        iv = hashlib.sha512(key_salt + struct.pack("<I", i // 4096)).digest()[:16]
        payload += aes_cbc(secret, iv, package[i:i + 4096])
    h = hashlib.sha512(pwd_salt + password.encode("utf-16-le", "surrogatepass")).digest()
    for i in range(100000):
        h = hashlib.sha512(struct.pack("<I", i) + h).digest()
    k1 = hashlib.sha512(h + BLK_VERIFIER_INPUT).digest()[:32]
    k2 = hashlib.sha512(h + BLK_VERIFIER_VALUE).digest()[:32]
    k3 = hashlib.sha512(h + BLK_KEY_VALUE).digest()[:32]
    mac = hmac.new(hmac_key, payload, hashlib.sha512).digest()
    iv_hk = hashlib.sha512(key_salt + BLK_HMAC_KEY).digest()[:16]
    iv_hv = hashlib.sha512(key_salt + BLK_HMAC_VALUE).digest()[:16]
    b64 = lambda b: base64.b64encode(b).decode()
    xml = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
        f'<encryption xmlns="{NS_ENC}" xmlns:p="{NS_PWD}">'
        f'<keyData saltSize="16" {CIPHER} saltValue="{b64(key_salt)}"/>'
        f'<dataIntegrity encryptedHmacKey="{b64(aes_cbc(secret, iv_hk, hmac_key))}" '
        f'encryptedHmacValue="{b64(aes_cbc(secret, iv_hv, mac))}"/>'
        f'<keyEncryptors><keyEncryptor uri="{NS_PWD}">'
        f'<p:encryptedKey spinCount="100000" saltSize="16" {CIPHER} saltValue="{b64(pwd_salt)}" '
        f'encryptedVerifierHashInput="{b64(aes_cbc(k1, pwd_salt, verifier_input))}" '
        f'encryptedVerifierHashValue="{b64(aes_cbc(k2, pwd_salt, hashlib.sha512(verifier_input).digest()))}" '
        f'encryptedKeyValue="{b64(aes_cbc(k3, pwd_salt, secret))}"/>'
        '</keyEncryptor></keyEncryptors></encryption>'
    )
    info = bytes.fromhex("0400040040000000") + xml.encode()
    return info, payload


FIXED_RANDOM = bytes(range(144))


@pytest.mark.parametrize("n, password", [
    (100, "password"),
    (4096, "pässwörd"),
    (4097, "\U0001F511 key\u0000x"),
    (9000, ""),
    (300 * 4096 + 7, "pw"),  # segment numbers past one byte
])
def test_streams_equal_an_independent_computation(tmp_path, n, password):
    package = synthetic(n)
    rnd = bytes((b * 7 + n) & 0xFF for b in FIXED_RANDOM)
    out = run_encrypt(tmp_path, package, password, rnd)
    _, names, got = streams(out)
    assert names == ["EncryptedPackage", "EncryptionInfo"]
    info, payload = expected_streams(package, password, rnd)
    assert len(info) == 1213
    assert got["EncryptionInfo"] == info
    assert got["EncryptedPackage"] == payload
    # The same material gives the same file.
    assert run_encrypt(tmp_path, package, password, rnd) == out


def test_real_workbook_decrypts_to_the_input(tmp_path):
    package = xlsx_bytes()
    out = run_encrypt(tmp_path, package, "Tr0ub4dor&3")
    assert out[:8] == bytes.fromhex("d0cf11e0a1b11ae1")
    plain = decrypt_file(out, "Tr0ub4dor&3")
    assert plain == package
    with zipfile.ZipFile(io.BytesIO(plain)) as z:
        assert "xl/workbook.xml" in z.namelist()


@pytest.mark.parametrize("n", [1, 15, 16, 100, 4088, 4095, 4096, 4097, 8192, 12345, 3 * 1024 * 1024 + 5])
def test_msoffcrypto_verifies_and_decrypts(tmp_path, n):
    package = synthetic(n)
    out = run_encrypt(tmp_path, package, "secret")
    assert decrypt(out, "secret") == package
    _, _, got = streams(out)
    assert len(got["EncryptedPackage"]) == payload_len(n)
    assert got["EncryptedPackage"][:8] == struct.pack("<Q", n)


@pytest.mark.parametrize("password", ["x", "pässwörd", "\U0001F600\u20ac", "a" * 300])
def test_unicode_and_long_passwords(tmp_path, password):
    package = synthetic(5000)
    out = run_encrypt(tmp_path, package, password)
    assert decrypt(out, password) == package


@pytest.mark.parametrize("wrong", ["secreT", "secret ", "secret\u0000", "secre"])
def test_wrong_password_is_refused(tmp_path, wrong):
    out = run_encrypt(tmp_path, synthetic(5000), "secret")
    office = msoffcrypto.OfficeFile(io.BytesIO(out))
    with pytest.raises(msoffcrypto.exceptions.InvalidKeyError):
        office.load_key(password=wrong, verify_password=True)


def test_tampered_package_fails_the_integrity_check(tmp_path):
    out = bytearray(run_encrypt(tmp_path, synthetic(10000), "secret"))
    _, _, got = streams(bytes(out))
    # Flip one byte of the last ciphertext segment inside the file.
    at = bytes(out).rfind(got["EncryptedPackage"][-32:])
    assert at > 0
    out[at] ^= 1
    with pytest.raises(AssertionError):
        decrypt(bytes(out), "secret")


def test_compound_file_shape(tmp_path):
    for n, mini in [(100, True), (4080, True), (4081, False), (2 * 1024 * 1024, False)]:
        out = run_encrypt(tmp_path, synthetic(n), "secret")
        ole, names, got = streams(out)
        assert names == ["EncryptedPackage", "EncryptionInfo"]
        minor, major, order, shift, mini_shift = struct.unpack_from("<5H", out, 24)
        assert (minor, major, order, shift, mini_shift) == (0x3E, 3, 0xFFFE, 9, 6)
        assert struct.unpack_from("<I", out, 40)[0] == 0  # directory sector count: none in version 3
        assert struct.unpack_from("<I", out, 56)[0] == 4096
        assert ole.dll_version == 3
        assert ole.sectorsize == 512 and ole.minisectorsize == 64 and ole.minisectorcutoff == 4096
        # The header alone fills the first 512 bytes: sector 0 (the first FAT sector) follows it.
        assert struct.unpack_from("<I", out, 76)[0] == 0
        assert struct.unpack_from("<I", out, 512)[0] == 0xFFFFFFFD
        assert ole.get_size("EncryptionInfo") == 1213
        assert ole.get_size("EncryptedPackage") == payload_len(n)
        assert len(out) % 512 == 0
        # A payload under the cutoff lives in the mini stream.
        assert (ole.get_size("EncryptedPackage") < 4096) == mini
        ole.close()


# FAT sectors map 128 sectors each; the header lists 109 of them and a DIFAT sector 127 more.
# Beside the package stream the file holds the FAT, the DIFAT, one directory sector, one mini
# FAT sector and the mini stream (3 sectors): 109 * 128 = 109 + 5 + 13838 and
# 236 * 128 = 236 + 1 + 5 + 29966. A package of 16k bytes is a payload of 16k + 8.
@pytest.mark.parametrize("n, fat, difat", [
    (512 * 13838 - 16, 109, 0),  # the header's FAT entries exactly used
    (512 * 13838, 110, 1),
    (512 * 29966 - 16, 236, 1),  # the first DIFAT sector full
    (512 * 29966, 237, 2),
], ids=["fat-109", "fat-110", "difat-full", "difat-2"])
def test_difat_at_its_boundaries(tmp_path, n, fat, difat):
    package = synthetic(n)
    out = run_encrypt(tmp_path, package, "secret")
    with olefile.OleFileIO(io.BytesIO(out)) as ole:
        assert (ole.num_fat_sectors, ole.num_difat_sectors) == (fat, difat)
        assert ole.get_size("EncryptedPackage") == payload_len(n)
    assert decrypt(out, "secret") == package


# Run in a fresh interpreter under an address-space limit, so that the big case cannot take
# the machine's memory; it prints the FAT and DIFAT counts, the number of sectors, whether
# msoffcrypto-tool decrypted the input back and the peak resident set of it and its children.
# An address-sanitized driver reserves terabytes of address space, so it runs unlimited.
BIG_CHILD = """
import io, os, pathlib, resource, sys
def limit():
    resource.setrlimit(resource.RLIMIT_AS, ({limit}, {limit}))
if "ASAN_OPTIONS" not in os.environ:
    limit()
sys.path[:0] = [{here!r}, {tests!r}]
import olefile
import test_encrypt as t
n = {n}
package = t.pattern(n)
out = t.run_encrypt(pathlib.Path({tmp!r}), package, "secret")
limit()
with olefile.OleFileIO(io.BytesIO(out)) as ole:
    counts = (ole.num_fat_sectors, ole.num_difat_sectors, len(out) // 512 - 1)
    sized = ole.get_size("EncryptedPackage") == t.payload_len(n)
same = t.decrypt(out, "secret") == package
rss = max(resource.getrusage(w).ru_maxrss for w in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN)) * 1024
print(repr((counts, sized, same, rss)))
"""


def test_package_of_several_hundred_megabytes(tmp_path):
    n = 256 * 1024 * 1024 + 12345
    code = BIG_CHILD.format(limit=4 << 30, here=os.path.dirname(os.path.abspath(__file__)), tests=TESTS, n=n, tmp=str(tmp_path))
    r = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, timeout=600)
    assert r.returncode == 0, r.stderr.decode()
    (fat, difat, sectors), sized, same, rss = eval(r.stdout.decode())
    assert sized and same
    # The FAT is the smallest that maps every sector; the DIFAT lists what the header cannot.
    assert (fat - 1) * 128 < sectors <= fat * 128
    assert difat == -(-(fat - 109) // 127) and difat > 30
    assert rss < 3 << 30


def test_two_encryptions_differ_with_equal_length(tmp_path):
    package = synthetic(6000)
    a = run_encrypt(tmp_path, package, "secret")
    b = run_encrypt(tmp_path, package, "secret")
    assert a != b and len(a) == len(b)
    _, _, sa = streams(a)
    _, _, sb = streams(b)
    assert sa["EncryptionInfo"] != sb["EncryptionInfo"]
    assert sa["EncryptedPackage"][8:] != sb["EncryptedPackage"][8:]
    assert decrypt(a, "secret") == decrypt(b, "secret") == package


def pattern(n):
    return (bytes(range(251)) * (n // 251 + 1))[:n]


def run_cfb(tmp_path, *specs):
    dst = tmp_path / "out.cfb"
    proc = subprocess.run([DRIVER, "--cfb", str(dst), *specs], capture_output=True)
    return proc, dst


def test_compound_file_with_many_streams(tmp_path):
    specs = [f"s{i:02d}:{(i * 997) % 9000}" for i in range(40)]
    proc, dst = run_cfb(tmp_path, *specs)
    assert proc.returncode == 0, proc.stderr
    with olefile.OleFileIO(str(dst)) as ole:
        assert sorted(p[0] for p in ole.listdir()) == sorted(s.split(":")[0] for s in specs)
        for spec in specs:
            name, size = spec.split(":")
            assert ole.openstream(name).read() == pattern(int(size))


@pytest.mark.parametrize("specs, message", [
    (["A:1", "a:2"], 'Encryption: cfb: stream "a" already exists'),
    (["a/b:1"], 'Encryption: cfb: stream name "a/b" contains one of / \\ : !'),
    (["x" * 32 + ":1"], f'Encryption: cfb: stream name "{"x" * 32}" is longer than 31 UTF-16 code units'),
    ([":1"], "Encryption: cfb: stream name is empty"),
])
def test_compound_file_errors(tmp_path, specs, message):
    proc, _ = run_cfb(tmp_path, *specs)
    assert proc.returncode == 1
    assert proc.stderr.decode().strip() == message
