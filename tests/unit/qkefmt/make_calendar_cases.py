#!/usr/bin/env python3
"""Writes calendar_cases.txt: the texts the date, time and datetime formats
must write, and the values their informats must read, worked out with
Python's datetime and decimal modules.  Run it again only when the layouts
change; the unit test reads the file and needs no Python.

Rules the layouts follow (the format routines keep the same ones):
- Dates count days from 1 January 1960, datetimes seconds from its midnight;
  dates cover the years 1582-9999, anything else is asterisks.
- A date value is the day it falls in (rounded down).
- A time or datetime is rounded to the decimals the chosen form shows (half
  away from zero on the shortest decimal digits of the double), then split.
- Hours have two digits wherever the width allows.

Lines:  w FORMAT WIDTH DECIMALS VALUE TEXT   (TEXT right-aligned in WIDTH)
        r INFORMAT WIDTH TEXT VALUE          (VALUE "." for invalid data)
"""

import datetime as dt
import math
import random
import sys
from decimal import ROUND_HALF_UP, Decimal

EPOCH = dt.datetime(1960, 1, 1)
EPOCH_DATE = dt.date(1960, 1, 1)
FIRST = dt.date(1582, 1, 1)
LAST = dt.date(9999, 12, 31)
MONTHS = "JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC".split()
MAX_TIME = 1e15


def days_of(d):
    return (d - EPOCH_DATE).days


def rounded(v, dec):
    """v rounded half away from zero at dec decimals of its shortest digits."""
    return Decimal(repr(v)).quantize(Decimal(1).scaleb(-dec), rounding=ROUND_HALF_UP)


def stars(width):
    return "*" * width


def fit(text, width):
    return text if len(text) <= width else None


# ---------------------------------------------------------------- dates

def date_of(v):
    if not math.isfinite(v):
        return None
    try:
        d = EPOCH_DATE + dt.timedelta(days=math.floor(v))
    except OverflowError:
        return None
    return d if FIRST <= d <= LAST else None


def mon_year(d, long_year):
    return f"{d.day:02d}{MONTHS[d.month - 1]}" + (f"{d.year:04d}" if long_year else f"{d.year % 100:02d}")


def write_date(v, width, dec):
    d = date_of(v)
    if d is None:
        return stars(width)
    if width >= 11:
        return f"{d.day:02d}-{MONTHS[d.month - 1]}-{d.year:04d}"
    if width >= 7:
        return mon_year(d, width >= 9)
    return f"{d.day:02d}{MONTHS[d.month - 1]}"


def numeric_date(order):
    def write(v, width, dec):
        d = date_of(v)
        if d is None:
            return stars(width)
        y = f"{d.year:04d}" if width >= 10 else f"{d.year % 100:02d}"
        m, dd, yy = f"{d.month:02d}", f"{d.day:02d}", f"{d.year % 100:02d}"
        sep = ("-" if order == "YMD" else "/") if width >= 8 else ""
        parts = {"DMY": (dd, m, y), "MDY": (m, dd, y), "YMD": (y, m, dd)}[order]
        if width >= 6:
            return sep.join(parts)
        first = {"DMY": dd, "MDY": m, "YMD": yy}[order]
        second = dd if order == "MDY" else m
        sep2 = "-" if order == "YMD" else "/"
        return first + sep2 + second if width >= 5 else first + second if width >= 4 else first
    return write


# ---------------------------------------------------------------- times

def clock_fields(q, p):
    """(negative, hours, minutes, seconds, fraction digits) of a rounded Decimal."""
    neg = q < 0
    a = abs(q)
    whole = int(a)
    frac = int((a - whole).scaleb(p))
    h, rem = divmod(whole, 3600)
    m, s = divmod(rem, 60)
    return neg, h, m, s, frac


def clock_text(neg, h, m, s, frac, p, fields, hour_digits):
    t = ("-" if neg else "") + f"{h:0{hour_digits}d}"
    if fields >= 2:
        t += f":{m:02d}"
    if fields >= 3:
        t += f":{s:02d}"
        if p:
            t += f".{frac:0{p}d}"
    return t


def write_time(v, width, dec):
    if not math.isfinite(v) or abs(v) > MAX_TIME:
        return stars(width)
    for p in range(dec, -1, -1):
        f = clock_fields(rounded(v, p), p)
        for hd in (2, 1):
            t = fit(clock_text(*f, p, 3, hd), width)
            if t:
                return t
    for fields in (2, 1):
        for hd in (2, 1):
            t = fit(clock_text(*f, 0, fields, hd), width)
            if t:
                return t
    return stars(width)


def datetime_of(v, p):
    """The instant v rounded to p decimals of a second, or None outside the years covered."""
    units = int(rounded(v, p).scaleb(p))
    try:
        t = EPOCH + dt.timedelta(microseconds=units * 10 ** (6 - p))
    except OverflowError:
        return None
    return t if FIRST.year <= t.year else None


def write_datetime(v, width, dec):
    if not math.isfinite(v):
        return stars(width)
    for p in range(dec, -1, -1):
        t = datetime_of(v, p)
        if t is None:
            return stars(width)
        frac = t.microsecond // 10 ** (6 - p)
        clock = clock_text(False, t.hour, t.minute, t.second, frac, p, 3, 2)
        for long_year in (True, False):
            text = fit(mon_year(t.date(), long_year) + ":" + clock, width)
            if text:
                return text
    for fields in (2, 1):
        text = fit(mon_year(t.date(), False) + ":" + clock_text(False, t.hour, t.minute, 0, 0, 0, fields, 2), width)
        if text:
            return text
    return fit(mon_year(t.date(), False), width) or stars(width)


WRITERS = {
    "DATE": (write_date, 5, 11, 0),
    "DDMMYY": (numeric_date("DMY"), 2, 10, 0),
    "MMDDYY": (numeric_date("MDY"), 2, 10, 0),
    "YYMMDD": (numeric_date("YMD"), 2, 10, 0),
    "TIME": (write_time, 2, 20, 6),
    "DATETIME": (write_datetime, 7, 40, 6),
}


# ---------------------------------------------------------------- values

YEARS = [1582, 1583, 1600, 1700, 1752, 1899, 1900, 1904, 1925, 1926, 1959, 1960, 1961,
         1999, 2000, 2001, 2024, 2025, 2026, 2100, 2400, 9998, 9999]
FIRST_DAY, LAST_DAY = days_of(FIRST), days_of(LAST)
END_OF_TIME = (LAST_DAY + 1) * 86400  # the first second after 31DEC9999


def month_starts():
    for y in YEARS:
        for m in range(1, 13):
            yield days_of(dt.date(y, m, 1))
    yield LAST_DAY + 1


def date_values(rng):
    vals = []
    for n in month_starts():
        vals += [n - 1, n - 1e-6, n, n + 0.999999]
    vals += [0, -0.0, 0.5, -0.5, -1e-9, 1e-9, -1, 21945, FIRST_DAY - 1, FIRST_DAY - 0.5,
             LAST_DAY + 1, LAST_DAY + 0.999, 1e9, -1e9, 1e20, -1e20, 1e308, math.inf, -math.inf]
    vals += [rng.uniform(FIRST_DAY, LAST_DAY + 1) for _ in range(300)]
    vals += [float(rng.randint(-30000, 60000)) for _ in range(200)]
    return vals


def datetime_values(rng):
    vals = []
    for n in month_starts():
        b = n * 86400
        vals += [b + o for o in (-1, -0.5, -0.4999, -0.05, -5e-7, 0, 0.5)]
    vals += [86399.9, 86399.5, 86399.4999, -0.4, -0.5, -0.6, 0, 1555000000, 1555000000.123456,
             (FIRST_DAY * 86400) - 0.5, (FIRST_DAY * 86400) - 0.4, END_OF_TIME - 0.5,
             END_OF_TIME - 0.4, END_OF_TIME - 5e-7, 1e18, -1e18, math.inf, -math.inf]
    for _ in range(200):
        secs = rng.randint(FIRST_DAY * 86400, END_OF_TIME - 1)
        digits = rng.randint(0, 7)
        vals.append(float(Decimal(secs) + Decimal(rng.randint(0, 10 ** digits - 1)).scaleb(-digits)))
    return vals


def time_values(rng):
    vals = []
    for h in (0, 1, 9, 10, 23, 24, 99, 100, 999, 9999, 277777, 27777777):
        for o in (-60, -0.5, -0.49, -5e-7, 0, 5e-7, 0.5, 59.5, 3599.5):
            vals += [h * 3600 + o, -(h * 3600 + o)]
    vals += [86399.9, -0.4, -0.5, 1e15, 1e15 + 1, -1e15, 1e16, math.inf]
    for _ in range(300):
        digits = rng.randint(0, 7)
        secs = rng.randint(-200000, 400000) + rng.randint(0, 10 ** digits - 1) / 10 ** digits
        vals.append(secs)
    return vals


# ---------------------------------------------------------------- readers

def reader_cases(rng):
    out = []
    ymd = []
    for y in YEARS + [1581, 1900, 2000, 2100, 2004, 2023]:
        for m, d in ((1, 1), (2, 28), (2, 29), (2, 30), (3, 1), (4, 30), (4, 31), (12, 31), (1, 0), (6, 15)):
            ymd.append((y, m, d))
    ymd += [(2020, 13, 1), (2020, 0, 5)]
    ymd += [(rng.randint(1582, 9999), rng.randint(1, 12), rng.randint(1, 31)) for _ in range(80)]

    def value(y, m, d):
        try:
            day = dt.date(y, m, d)
        except ValueError:
            return None
        return days_of(day) if FIRST <= day <= LAST else None

    def number(v):
        return "." if v is None else repr(float(v))

    for y, m, d in ymd:
        v = value(y, m, d)
        mon = MONTHS[m - 1] if 1 <= m <= 12 else "XXX"
        out.append(("DATE", 9, f"{d:02d}{mon.lower() if y % 2 else mon}{y:04d}", number(v)))
        out.append(("DDMMYY", 10, f"{d:02d}/{m:02d}/{y:04d}", number(v)))
        out.append(("MMDDYY", 8, f"{m:02d}{d:02d}{y:04d}", number(v)))
        out.append(("YYMMDD", 10, f"{y:04d}-{m:02d}-{d:02d}", number(v)))
        # Two-digit years: 26-99 are 1926-1999, 00-25 are 2000-2025.
        yy = y % 100
        v2 = value(1900 + yy if yy >= 26 else 2000 + yy, m, d)
        out.append(("DATE", 7, f"{d:02d}{mon}{yy:02d}", number(v2)))
        out.append(("DDMMYY", 8, f"{d:02d}-{m:02d}-{yy:02d}", number(v2)))
        out.append(("YYMMDD", 6, f"{yy:02d}{m:02d}{d:02d}", number(v2)))

    def clock_value(h, mi, s, frac):
        if mi > 59 or s > 59:
            return None
        return float(h * 3600 + mi * 60 + s) + (float(frac) if frac else 0.0)

    for _ in range(200):
        h, mi, s = rng.randint(0, 30), rng.randint(0, 61), rng.randint(0, 61)
        frac = "." + str(rng.randint(0, 999999)).zfill(rng.randint(1, 6)) if rng.random() < 0.5 else ""
        v = clock_value(h, mi, s, frac)
        neg = rng.random() < 0.2
        text = ("-" if neg else "") + f"{h}:{mi:02d}:{s:02d}{frac}"
        out.append(("TIME", 20, text, "." if v is None else repr(-v if neg else v)))
        y, m, d = ymd[rng.randrange(len(ymd))]
        day = value(y, m, d)
        mon = MONTHS[m - 1] if 1 <= m <= 12 else "XXX"
        text = f"{d:02d}{mon}{y:04d}:{h:02d}:{mi:02d}:{s:02d}{frac}"
        ok = day is not None and v is not None and h <= 23
        out.append(("DATETIME", 40, text, repr(float(day) * 86400.0 + v) if ok else "."))
    return out


def main():
    rng = random.Random(1960)
    lines = []

    def w(fmt, width, dec, v):
        v = float(v)
        write = WRITERS[fmt][0]
        lines.append(f"w {fmt} {width} {dec} {v!r} {write(v, width, dec)}")

    # Every width and every number of decimals of every format, at a few values.
    layout = {
        "DATE": [0, -1, 21945.5, days_of(FIRST), LAST_DAY, LAST_DAY + 1],
        "DDMMYY": [0, -1, 21945.5, days_of(FIRST), LAST_DAY, LAST_DAY + 1],
        "MMDDYY": [0, -1, 21945.5, days_of(FIRST), LAST_DAY, LAST_DAY + 1],
        "YYMMDD": [0, -1, 21945.5, days_of(FIRST), LAST_DAY, LAST_DAY + 1],
        "TIME": [3600, 86399.9, -3600.25, 360000.5, 37800.123456, 1e12 + 0.5],
        "DATETIME": [86399.9, -0.4, -0.5, 1555000000.123456, END_OF_TIME - 4e-7, FIRST_DAY * 86400 - 0.5],
    }
    for fmt, values in layout.items():
        _, lo, hi, maxdec = WRITERS[fmt]
        widths = list(range(lo, min(hi, 27) + 1)) + ([hi] if hi > 27 else [])
        for v in values:
            for width in widths:
                for dec in range(maxdec + 1):
                    w(fmt, width, dec, v)

    # Thousands of values at the edges of days, months, years and leap days:
    # each at the fullest form, and at one more width (and decimals) in turn.
    date_widths = [(f, width) for f in ("DATE", "DDMMYY", "MMDDYY", "YYMMDD")
                   for width in range(WRITERS[f][1], WRITERS[f][2] + 1)]
    for i, v in enumerate(date_values(rng)):
        w("DATE", 11, 0, v)
        f, width = date_widths[i % len(date_widths)]
        w(f, width, 0, v)
    for i, v in enumerate(datetime_values(rng)):
        # Whole seconds for every other value: where 86399.5 carries into a day.
        dec = 0 if i % 2 == 0 else i // 2 % 6 + 1
        w("DATETIME", 19 + dec if dec else 18, dec, v)
        w("DATETIME", 7 + i * 5 % 22, i * 3 % 7, v)
    for i, v in enumerate(time_values(rng)):
        dec = i % 7
        w("TIME", 20, dec, v)
        w("TIME", 8, 0, v)
        w("TIME", 2 + i * 5 % 19, i * 3 % 7, v)

    for fmt, width, text, v in reader_cases(rng):
        lines.append(f"r {fmt} {width} {text} {v}")

    out = sys.argv[1] if len(sys.argv) > 1 else "calendar_cases.txt"
    with open(out, "w") as f:
        f.write("# Made by make_calendar_cases.py from Python's datetime; see its rules.\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
