"""A small compound-file builder for the office tests: 512-byte sectors (version 3) by default,
4096-byte sectors (version 4) on request.

It forges containers that our writer never makes (a plain package in place of the encrypted
stream) and re-packs our streams into version 4, which the office refuses, to tell a refusal
of the container apart from a password request. Streams below 4096 bytes go to the mini
stream; no DIFAT sectors (at most 109 FAT sectors)."""
import struct

FREE, END, FATSECT, NOSTREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF
MINI = 64
CUTOFF = 4096


def _sectors(n, size):
    return (n + size - 1) // size


def _entry(name, kind, child, right, start, size):
    raw = (name + "\0").encode("utf-16-le") if name else b""
    out = raw + b"\0" * (64 - len(raw))
    out += struct.pack("<HBBIII", len(raw), kind, 1, NOSTREAM, right, child)
    out += b"\0" * 36  # class id, state bits, times
    return out + struct.pack("<IQ", start, size)


def build(streams, shift=9):
    """The compound file holding `streams`, a list of (name, bytes), under the root storage,
    in sectors of 2**shift bytes (9 or 12)."""
    assert shift in (9, 12)
    SECTOR = 1 << shift
    mini = bytearray()
    minifat = []
    starts = []
    for _, data in streams:
        if len(data) < CUTOFF:
            first = len(mini) // MINI
            n = _sectors(len(data), MINI)
            minifat += [first + i + 1 for i in range(n - 1)] + [END] if n else []
            mini += data + b"\0" * (-len(data) % MINI)
            starts.append(first if n else END)
        else:
            starts.append(None)
    n_dir = _sectors(128 * (1 + len(streams)), SECTOR)
    n_minifat = _sectors(4 * len(minifat), SECTOR)
    n_mini = _sectors(len(mini), SECTOR)
    n_big = sum(_sectors(len(d), SECTOR) for _, d in streams if len(d) >= CUTOFF)
    n_fat = 1
    while n_fat * (SECTOR // 4) < n_fat + n_dir + n_minifat + n_mini + n_big:
        n_fat += 1
    assert n_fat <= 109, "too large for a header-only DIFAT"
    fat = [FATSECT] * n_fat

    def chain(n):
        if n == 0:
            return END
        first = len(fat)
        fat.extend([first + i + 1 for i in range(n - 1)] + [END])
        return first

    dir_start = chain(n_dir)
    minifat_start = chain(n_minifat)
    mini_start = chain(n_mini)
    for i, (_, data) in enumerate(streams):
        if starts[i] is None:
            starts[i] = chain(_sectors(len(data), SECTOR))
    fat += [FREE] * (-len(fat) % (SECTOR // 4))

    # Siblings as one right-leaning chain in the directory's name order (length, then name).
    order = sorted(range(len(streams)), key=lambda i: (len(streams[i][0]), streams[i][0].upper()))
    right = {order[k]: order[k + 1] + 1 for k in range(len(order) - 1)}
    directory = _entry("Root Entry", 5, order[0] + 1 if order else NOSTREAM, NOSTREAM,
                       mini_start if n_mini else END, len(mini))
    for i, (name, data) in enumerate(streams):
        directory += _entry(name, 2, NOSTREAM, right.get(i, NOSTREAM), starts[i], len(data))
    while len(directory) % SECTOR:
        directory += _entry("", 0, NOSTREAM, NOSTREAM, 0, 0)

    header = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 16
    header += struct.pack("<HHHHH", 0x3E, 3 if shift == 9 else 4, 0xFFFE, shift, 6) + b"\0" * 6
    header += struct.pack("<9I", 0 if shift == 9 else n_dir, n_fat, dir_start, 0, CUTOFF, minifat_start, n_minifat, END, 0)
    header += struct.pack("<109I", *(list(range(n_fat)) + [FREE] * (109 - n_fat)))
    header += b"\0" * (SECTOR - len(header))
    body = b"".join(struct.pack("<I", x) for x in fat) + directory
    if n_minifat:
        table = minifat + [FREE] * (-len(minifat) % (SECTOR // 4))
        body += b"".join(struct.pack("<I", x) for x in table)
    body += bytes(mini) + b"\0" * (-len(mini) % SECTOR)
    for _, data in streams:
        if len(data) >= CUTOFF:
            body += data + b"\0" * (-len(data) % SECTOR)
    return header + body


def repack(data, names=("EncryptionInfo", "EncryptedPackage"), shift=12):
    """The named streams of the compound file `data`, re-packed by `build`."""
    import io

    import olefile

    ole = olefile.OleFileIO(io.BytesIO(data))
    try:
        return build([(n, ole.openstream(n).read()) for n in names], shift)
    finally:
        ole.close()
