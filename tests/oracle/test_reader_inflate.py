"""The DEFLATE decoder against zlib: every compressor setting decodes byte for byte, every
strict prefix fails, and mutated streams decode exactly as zlib decodes them wherever zlib
succeeds."""
import random
import zlib

import pytest

from support.drivers import inflate_batch

OK, MALFORMED, TOO_LARGE = 0, 1, 2


def sample_data(seed=1):
    rnd = random.Random(seed)
    words = [b"alpha", b"beta", b"<c r=\"A1\" s=\"3\"><v>", b"</v></c>", b"\x00\xff", b"gamma delta"]
    parts = []
    for _ in range(3000):
        k = rnd.random()
        if k < 0.6:
            parts.append(rnd.choice(words))
        elif k < 0.8:
            parts.append(bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 40))))
        else:
            parts.append(bytes([rnd.randrange(256)]) * rnd.randrange(1, 600))
    return b"".join(parts)


def compress(data, level, wbits, memlevel, strategy, flushes=(), chunk=7001):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, memlevel, strategy)
    out = []
    for i, start in enumerate(range(0, len(data), chunk)):
        out.append(c.compress(data[start : start + chunk]))
        if flushes:
            out.append(c.flush(flushes[i % len(flushes)]))
    out.append(c.flush(zlib.Z_FINISH))
    return b"".join(out)


STRATEGIES = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]
FLUSHES = [(), (zlib.Z_SYNC_FLUSH,), (zlib.Z_FULL_FLUSH,), (zlib.Z_PARTIAL_FLUSH,), (zlib.Z_BLOCK, zlib.Z_SYNC_FLUSH)]


@pytest.mark.parametrize("level", range(10))
def test_every_setting_decodes_byte_for_byte(level):
    data = sample_data(level)
    streams = []
    for wbits in range(-15, -8):
        for memlevel in range(1, 10):
            for strategy in STRATEGIES:
                flushes = FLUSHES[(wbits + memlevel + strategy) % len(FLUSHES)]
                streams.append(compress(data, level, wbits, memlevel, strategy, flushes))
    for status, out in inflate_batch(streams):
        assert status == OK
        assert out == data


def test_empty_and_tiny_inputs():
    inputs = [b"", b"a", b"\x00" * 1000, bytes(range(256)) * 200]
    streams = [compress(d, lvl, -15, 8, zlib.Z_DEFAULT_STRATEGY) for d in inputs for lvl in (0, 1, 9)]
    for (status, out), data in zip(inflate_batch(streams), [d for d in inputs for _ in range(3)]):
        assert status == OK and out == data


def test_every_strict_prefix_fails():
    data = sample_data(7)[:6000]
    for level, strategy in [(0, 0), (1, 0), (6, 0), (9, zlib.Z_FIXED), (6, zlib.Z_HUFFMAN_ONLY)]:
        stream = compress(data, level, -15, 8, strategy, (zlib.Z_SYNC_FLUSH,), chunk=1500)
        prefixes = [stream[:n] for n in range(len(stream))]
        for n, (status, _) in enumerate(inflate_batch(prefixes)):
            assert status == MALFORMED, f"prefix of {n} bytes"


def zlib_reference(stream, limit):
    d = zlib.decompressobj(-15)
    try:
        out = d.decompress(stream, limit + 1)
    except zlib.error:
        return None
    if not d.eof or len(out) > limit:
        return None
    return out


def mutate(rnd, stream):
    s = bytearray(stream)
    for _ in range(rnd.choice([1, 1, 2, 3, 8])):
        kind = rnd.random()
        if not s:
            break
        i = rnd.randrange(len(s))
        if kind < 0.5:
            s[i] ^= 1 << rnd.randrange(8)
        elif kind < 0.7:
            s[i] = rnd.randrange(256)
        elif kind < 0.85:
            del s[i : i + rnd.randrange(1, 4)]
        else:
            s[i:i] = bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 4)))
    return bytes(s)


def test_mutated_streams_agree_with_zlib_where_it_succeeds():
    rnd = random.Random(20261218)
    bases = []
    for seed in range(6):
        data = sample_data(seed)[: rnd.randrange(200, 4000)]
        for level, strategy in [(0, 0), (1, 0), (6, 0), (9, zlib.Z_FIXED), (6, zlib.Z_RLE), (5, zlib.Z_HUFFMAN_ONLY)]:
            bases.append(compress(data, level, -15, 8, strategy))
    streams = [mutate(rnd, rnd.choice(bases)) for _ in range(6000)]
    # Random garbage as well, mostly rejected by both.
    streams += [bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 64))) for _ in range(2000)]
    limit = 1 << 20
    agreed = 0
    for stream, (status, out) in zip(streams, inflate_batch(streams, limit)):
        ref = zlib_reference(stream, limit)
        if ref is None:
            continue
        agreed += 1
        assert status == OK, stream.hex()
        assert out == ref, stream.hex()
    assert agreed > 300


def test_output_limit_stops_a_bomb():
    bomb = compress(b"\0" * (64 << 20), 9, -15, 9, zlib.Z_DEFAULT_STRATEGY)
    [(status, out)] = inflate_batch([bomb], limit=1 << 20)
    assert status == TOO_LARGE and out == b""
    [(status, out)] = inflate_batch([bomb], limit=64 << 20)
    assert status == OK and len(out) == 64 << 20
