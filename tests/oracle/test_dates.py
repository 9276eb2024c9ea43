"""Both ways of the date systems: the date texts the reader gives serials (1900 and 1904
systems) and the serials the writer gives date texts, checked against Python's datetime and
float() over large random samples."""
import calendar
import math
import random
import re
import struct
import subprocess
from decimal import ROUND_HALF_UP, Decimal

from support.dates import serial_1900, shown_date
from support.drivers import driver


DRIVER = driver("dates_driver")
INT64_MAX = 2**63 - 1
WHOLE = re.compile(r"[+-]?[0-9]+")
DECIMAL = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")


def run(way, lines):
    data = "".join(line + "\n" for line in lines).encode()
    return subprocess.run([DRIVER, way], input=data, capture_output=True, check=True).stdout.decode().splitlines()


def bits(x):
    return struct.pack(">d", x).hex()


def reader_text(serial, date1904):
    """The year (at least four characters, a minus sign counting), month and day of the
    serial's floor, and the time of day when the fraction is above 1e-9, its seconds rounded
    half away from zero; no text for a serial that is not finite or lies beyond 2^53 days."""
    if not math.isfinite(serial) or abs(math.floor(serial)) > 2**53:
        return "none"
    day = math.floor(serial)
    fraction = serial - float(day)
    year, month, mday = shown_date(day, date1904)
    text = "%04d-%02d-%02d" % (year, month, mday)
    if fraction > 1e-9:
        secs = int(Decimal(fraction * 86400.0).quantize(Decimal(1), rounding=ROUND_HALF_UP))
        text += "T%02d:%02d:%02d" % (secs // 3600, secs % 3600 // 60, secs % 60)
    return text


def writer_serial(text):
    """The serial of "Y-M-D" with an optional "Th:m[:s]", or None for a text that is no date: a
    piece that is no whole number (or is beyond 64 bits), a month or day out of range, a day its
    month does not have, a date before 1900-01-01, a time piece that is no finite decimal, or
    not two or three of them."""
    date, has_time, time = text.partition("T")
    pieces = date.split("-")
    if len(pieces) != 3 or not all(WHOLE.fullmatch(p) for p in pieces):
        return None
    year, month, day = (int(p) for p in pieces)
    if year > INT64_MAX or not 1 <= month <= 12 or not 1 <= day <= 31:
        return None
    if day > calendar.mdays[month] + (month == 2 and calendar.isleap(year)):
        return None
    serial = serial_1900(year, month, day)
    if serial is None:
        return None
    serial = float(serial)
    if not has_time:
        return serial
    parts = time.split(":")
    if len(parts) not in (2, 3) or not all(DECIMAL.fullmatch(p) and math.isfinite(float(p)) for p in parts):
        return None
    h, m, s = (float(p) for p in parts + ["0"] * (3 - len(parts)))
    serial = serial + (s + (h * 3600 + m * 60)) / 86400
    return serial if math.isfinite(serial) else None


def serial_sample(n=60000, seed=20240617):
    rng = random.Random(seed)
    values = [0.0, -0.0, 1.0, 59.0, 60.0, 60.5, 61.0, -1.0, 0.99999, 0.999999, 1e-10, 1e-9, 1.0000000001, 1.000001,
              -1e-300, 2.0**53, 2.0**53 + 2, -(2.0**53), 1e300, math.nan, math.inf, -math.inf, 45292.75, -693959.0,
              -700000.0, 2958465.0, 2958465.999999]
    for _ in range(n):
        k = rng.random()
        if k < 0.3:
            values.append(float(rng.randint(-800000, 3000000)))
        elif k < 0.6:
            values.append(rng.randint(-800000, 3000000) + rng.random())
        elif k < 0.75:
            values.append(rng.randint(-100, 100) + rng.choice([1e-9, 2e-9, 0.5 / 86400, 1.5 / 86400, 1 - 1e-7,
                                                               1 - 1e-9, 0.5, rng.random() * 1e-8]))
        elif k < 0.9:
            values.append(rng.choice([-1, 1]) * 10.0 ** rng.uniform(-12, 17))
        else:
            values.append(struct.unpack(">d", rng.getrandbits(64).to_bytes(8, "big"))[0])
    return values


def date_text_sample(n=60000, seed=20240618):
    rng = random.Random(seed)
    texts = ["1900-01-01", "1900-02-28", "1900-02-29", "1900-03-01", "1899-12-31", "1899-12-30", "0000-01-01",
             "2024-02-29", "2023-02-29", "2024-04-31", "2024-01-15T12:00", "2024-01-15T", "2024-01-15T10",
             "2024-01-15t10:00", "2024-01-15T1e400:00", "2024-01-15T1e-400:0", "2024-01-15Tinf:00",
             "9223372036854775807-12-31", "9223372036854775808-12-31", "+2024-+1-+5", "2024--01-15", "-2024-01-15",
             "2024/01/15", "2024-01", "2024-01-15-1", "", "today", "2024-01-1 ", "20240-1-15"]
    time_pieces = ["0", "12", "1.5", ".5", "5.", "1e1", "-3", "+7", "99999", "1e400", "1e-400", "inf", "nan", "",
                   " 1", "1..5", "2e", "0x1"]
    for _ in range(n):
        k = rng.random()
        if k < 0.4:
            year = rng.choice([rng.randint(1899, 1901), rng.randint(1, 9999)])
            month = rng.randint(1, 12)
            text = "%04d-%02d-%02d" % (year, month, rng.randint(1, 31))
        else:
            year = rng.choice([rng.randint(0, 10000), rng.randint(1899, 1901), rng.randint(0, 10 ** rng.randint(1, 19)),
                               INT64_MAX, INT64_MAX + 1])
            text = "%s%s-%s%d-%s%d" % (rng.choice(["", "+", "0"]), year, rng.choice(["", "0", "+"]),
                                       rng.randint(-1, 14), rng.choice(["", "0"]), rng.randint(-1, 33))
        if rng.random() < 0.5:
            if rng.random() < 0.6:
                pieces = [str(rng.randint(0, 30)), "%02d" % rng.randint(0, 59)]
                if rng.random() < 0.5:
                    pieces.append("%g" % (rng.random() * 60))
            else:
                pieces = [rng.choice(time_pieces) for _ in range(rng.randint(1, 4))]
            text += "T" + ":".join(pieces)
        texts.append(text)
    return texts


def test_date_texts_of_serials_in_both_systems():
    values = serial_sample()
    got = run("text", [bits(v) for v in values])
    assert len(got) == len(values)
    for v, line in zip(values, got):
        assert line == reader_text(v, False) + "\t" + reader_text(v, True), (repr(v), line)


def test_serials_of_date_texts():
    texts = date_text_sample()
    got = run("serial", texts)
    assert len(got) == len(texts)
    dates = 0
    for text, line in zip(texts, got):
        want = writer_serial(text)
        assert line == ("none" if want is None else bits(want)), (text, line)
        dates += want is not None
    assert dates > len(texts) // 4


def test_every_day_of_ten_thousand_years_both_ways():
    # Each day from 1900-01-01 to 9999-12-31 written and read back is itself, as its text.
    days = list(range(1, 2958466))
    shown = run("text", [bits(float(d)) for d in days])
    texts = [line.split("\t")[0] for line in shown]
    serials = run("serial", texts)
    for day, text, serial in zip(days, texts, serials):
        if day == 60:
            assert (text, serial) == ("1900-02-29", "none")
            continue
        assert serial == bits(float(day)), (day, text, serial)
