"""The test-only C++ drivers of the build (BRELVO_BUILD, `build` by default) and the runs of
the package writer, reader, decoder and encrypter that the tests share."""
import json
import os
import struct
import subprocess

import pytest

BUILD = os.environ.get("BRELVO_BUILD", "build")
DRIVER_TIMEOUT = 60


def driver(name):
    """The path of the test driver `name` in the build."""
    return os.path.join(BUILD, "tests", name)


WRITE = driver("brelvo_write")
READ = driver("brelvo_read")
ENCRYPT = driver("brelvo_encrypt")
INFLATE = driver("brelvo_inflate")


def needs(*drivers):
    missing = [d for d in drivers if not os.path.exists(d)]
    return pytest.mark.skipif(bool(missing), reason=f"driver not built: {', '.join(missing)}")


def write_outcome(workbook, *flags, timeout=None):
    """The writer driver's outcome: (package bytes, lint lines, error line or None, exit code)."""
    text = workbook if isinstance(workbook, str) else json.dumps(workbook)
    proc = subprocess.run([WRITE, *flags], input=text.encode("utf-8"), capture_output=True, check=False,
                          timeout=timeout)
    lines = proc.stderr.decode("utf-8").splitlines()
    if proc.returncode != 0:
        return b"", [], lines[-1] if lines else "", proc.returncode
    return proc.stdout, lines, None, 0


def write(workbook, *flags):
    """Package bytes from the writer driver, which must succeed; the lint lines beside them."""
    data, lints, err, rc = write_outcome(workbook, *flags, timeout=DRIVER_TIMEOUT)
    assert rc == 0, err
    return data, lints


def read_outcome(data, form, sheet=None, timeout=None):
    """The read driver's outcome: (exit status, stdout text, stderr text)."""
    args = [READ, form] + ([sheet] if sheet is not None else [])
    r = subprocess.run(args, input=data, capture_output=True, timeout=timeout)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8").strip()


def read(data, form="grid", sheet=None):
    """Our reader's output for `data`, which it must read: the parsed JSON for "grid"/"typed",
    else the text."""
    status, out, err = read_outcome(data, form, sheet, timeout=DRIVER_TIMEOUT)
    assert status == 0, err
    return json.loads(out) if form in ("grid", "typed") else out


def inflate_batch(streams, limit=1 << 24):
    """Decodes many raw streams in one driver run: list of (status, bytes)."""
    payload = b"".join(struct.pack("<I", len(s)) + s for s in streams)
    r = subprocess.run([INFLATE, "--batch", str(limit)], input=payload, capture_output=True, check=True)
    out, p, results = r.stdout, 0, []
    while p < len(out):
        status = out[p]
        (n,) = struct.unpack_from("<I", out, p + 1)
        results.append((status, out[p + 5 : p + 5 + n]))
        p += 5 + n
    assert len(results) == len(streams)
    return results


def encrypt(tmp_path, data, password):
    """The password-encrypted file of the package `data`, from the encryption driver."""
    src, dst = tmp_path / "plain.bin", tmp_path / "encrypted.bin"
    src.write_bytes(data)
    r = subprocess.run([ENCRYPT, str(src), str(dst)], input=password.encode("utf-8"), capture_output=True,
                       timeout=DRIVER_TIMEOUT)
    assert r.returncode == 0, r.stderr.decode("utf-8", "replace")
    return dst.read_bytes()
