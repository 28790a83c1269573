#!/usr/bin/python3
"""Writes the reference cases of the function library's date, interval and
financial functions, worked out here with Python's datetime and closed
forms, for qkefnc_dates_test.cpp:

  qkefnc_dates.txt      one day a line: day count, year, month, day,
                        weekday (1 Sunday), quarter, Julian date; then
                        invalid MDY arguments
  qkefnc_intervals.txt  INTCK and INTNX over every interval kind, with
                        multipliers, shifts and alignments
  qkefnc_finance.txt    the financial functions at chosen points

The interval model below is written from the definitions in
kernel/ext/qkefnc/dates.cpp (the header comment), on datetime's calendar;
INTCK is also checked here against a count of boundaries day by day.
Run it from this folder: python3 make_qkefnc_cases.py"""
import calendar
import math
import random
from datetime import date, timedelta

random.seed(20261214)
EPOCH = date(1960, 1, 1)
FIRST = (date(1582, 1, 1) - EPOCH).days
LAST = (date(9999, 12, 31) - EPOCH).days
DAY = 86400


def of(n):
    return EPOCH + timedelta(days=n)


def num(d):
    return (d - EPOCH).days


def fmt(x):
    if x is None:
        return "."
    if float(x) == int(x) and abs(x) < 2**53:
        return str(int(x))
    return repr(float(x))


# ---- Dates ----
def julian(d):
    ddd = d.timetuple().tm_yday
    y = d.year % 100 if 1926 <= d.year <= 2025 else d.year
    return y * 1000 + ddd


days = set()
for y0, y1 in [(1582, 1584), (1699, 1701), (1799, 1801), (1899, 1901), (1959, 1961), (1999, 2001),
               (2023, 2027), (2099, 2101), (2399, 2401), (9998, 9999)]:
    days.update(range(num(date(y0, 1, 1)), num(date(y1, 12, 31)) + 1))
days.update(random.randint(FIRST, LAST) for _ in range(4000))
with open("qkefnc_dates.txt", "w") as f:
    f.write("# day year month day weekday quarter juldate (make_qkefnc_cases.py)\n")
    for n in sorted(days):
        d = of(n)
        wd = (d.weekday() + 1) % 7 + 1  # Python: Monday 0; here Sunday 1
        f.write(f"{n} {d.year} {d.month} {d.day} {wd} {(d.month - 1) // 3 + 1} {julian(d)}\n")
    # Month, day, year that name no date: MDY gives the missing value.
    for m, d, y in [(2, 29, 1900), (2, 29, 2100), (2, 29, 1700), (2, 30, 2000), (4, 31, 2001), (13, 1, 2000),
                    (0, 1, 2000), (1, 0, 2000), (1, 32, 2000), (12, 31, 1581), (1, 1, 10000), (6, 31, 1999),
                    (2, 29, 2023), (1.5, 1, 2000), (1, 1, 2000.5)]:
        f.write(f"bad {fmt(m)} {fmt(d)} {fmt(y)}\n")

# ---- Intervals ----
BASES = {  # base: (shift unit, units an interval of multiplier 1 spans)
    "DAY": ("day", 1), "WEEK": ("week", 7), "TENDAY": ("tenday", 1), "SEMIMONTH": ("semimonth", 1),
    "MONTH": ("month", 1), "QTR": ("month", 3), "SEMIYEAR": ("month", 6), "YEAR": ("month", 12),
    "HOUR": ("hour", 1), "MINUTE": ("minute", 1), "SECOND": ("second", 1),
}
SUNDAY0 = date(1959, 12, 27)
assert SUNDAY0.weekday() == 6


def ordinal(y, m, d):
    """Day number of a proleptic Gregorian date, 1 January of year 1 being 1,
    for any year (datetime's own formula, which stops at 9999)."""
    p = y - 1
    before = [0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334][m - 1]
    leap = y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)
    return p * 365 + p // 4 - p // 100 + p // 400 + before + (1 if leap and m > 2 else 0) + d


for y in list(range(1582, 1700)) + list(range(1890, 2110)) + list(range(9900, 10000)):
    for m in range(1, 13):
        assert ordinal(y, m, 1) == date(y, m, 1).toordinal()


class Interval:
    def __init__(self, name):
        self.name = name
        s = name.upper()
        self.dt = s.startswith("DT")
        if self.dt:
            s = s[2:]
        base = max((b for b in BASES if s.startswith(b)), key=len)
        rest = s[len(base):]
        mult, _, shift = rest.partition(".")
        self.unit, per = BASES[base]
        self.L = per * int(mult or 1)
        self.s = int(shift or 1) - 1
        self.time = self.unit in ("hour", "minute", "second")
        self.month_family = self.unit == "month"

    # The unit of a value: days from 1960 (from the Sunday for weeks),
    # tendays, semimonths or months from January 1960, hours, minutes, seconds.
    def unit_of(self, x):
        if self.time:
            s = math.floor(x)
            return {"hour": s // 3600, "minute": s // 60, "second": s}[self.unit]
        d = of(math.floor(x / DAY) if self.dt else math.floor(x))
        m = (d.year - 1960) * 12 + d.month - 1
        return {"day": (d - EPOCH).days, "week": (d - SUNDAY0).days, "month": m,
                "tenday": m * 3 + (0 if d.day <= 10 else 1 if d.day <= 20 else 2),
                "semimonth": m * 2 + (0 if d.day <= 15 else 1)}[self.unit]

    def unit_start(self, u):  # days, or seconds for time units
        if self.time:
            return u * {"hour": 3600, "minute": 60, "second": 1}[self.unit]
        if self.unit == "day":
            return u
        if self.unit == "week":
            return num(SUNDAY0) + u
        m, k = (u // 3, u % 3) if self.unit == "tenday" else (u // 2, u % 2) if self.unit == "semimonth" else (u, 0)
        y, mo = 1960 + m // 12, m % 12 + 1
        day = 1 + 10 * k if self.unit == "tenday" else (16 if k else 1) if self.unit == "semimonth" else 1
        return ordinal(y, mo, day) - EPOCH.toordinal()

    def period(self, x):
        return (self.unit_of(x) - self.s) // self.L

    def inrange(self, v):
        if self.time or self.dt:
            return FIRST * DAY <= v <= (LAST + 1) * DAY - 1
        return FIRST <= v <= LAST


def intck(iv, a, b):
    if not iv.inrange(a) or not iv.inrange(b):
        return None
    return iv.period(b) - iv.period(a)


def intnx(iv, x, n, align):
    if not iv.inrange(x):
        return None
    frm = iv.period(x)
    k = frm + int(n)
    b = iv.unit_start(k * iv.L + iv.s)
    nxt = iv.unit_start((k + 1) * iv.L + iv.s)
    if b is None or nxt is None:
        return None
    last = nxt - 1
    if align == "B":
        v = b
    elif align == "E":
        v = last
    elif align == "M":
        v = b + (last - b) // 2
    elif iv.month_family:
        d = of(math.floor(x / DAY) if iv.dt else math.floor(x))
        m = k * iv.L + iv.s + (iv.unit_of(x) - (frm * iv.L + iv.s))
        y, mo = 1960 + m // 12, m % 12 + 1
        if not 1 <= y <= 9999:
            return None
        v = ordinal(y, mo, min(d.day, calendar.monthrange(y, mo)[1])) - EPOCH.toordinal()
    elif iv.time:
        v = b + (x - iv.unit_start(frm * iv.L + iv.s))
    else:
        day = math.floor(x / DAY) if iv.dt else math.floor(x)
        v = min(b + (day - iv.unit_start(frm * iv.L + iv.s)), last)
    if iv.dt:
        if align == "S":
            v = v * DAY + (x - DAY * math.floor(x / DAY))
        elif align == "E":
            v = nxt * DAY - 1
        else:
            v = v * DAY
    return v if iv.inrange(v) else None


def boundaries(iv, a, b):
    """INTCK counted the long way: the days (or seconds) from a to b at
    which a new interval starts."""
    step = 1
    lo, hi = (a, b) if a <= b else (b, a)
    count = 0
    t = lo + step
    while t <= hi:
        if iv.period(t) != iv.period(t - step):
            count += 1
        t += step
    return count if a <= b else -count


DATE_NAMES = ["DAY", "DAY3", "DAY3.2", "WEEK", "week.2", "WEEK2", "WEEK2.9", "TENDAY", "TENDAY2.2", "SEMIMONTH",
              "SEMIMONTH3.2", "MONTH", "MONTH2.2", "MONTH3", "Qtr", "QTR.2", "QTR2.5", "SEMIYEAR", "SEMIYEAR.3",
              "YEAR", "YEAR.7", "YEAR2", "YEAR3.14"]
TIME_NAMES = ["HOUR", "HOUR4.2", "MINUTE", "MINUTE15", "MINUTE15.7", "SECOND", "SECOND30.5"]

# Checks of the model itself: boundaries counted one by one.
for name in DATE_NAMES:
    iv = Interval(name)
    for _ in range(20):
        a = random.randint(num(date(1999, 1, 1)), num(date(2002, 1, 1)))
        b = a + random.randint(-400, 400)
        assert intck(iv, a, b) == boundaries(iv, a, b), (name, a, b)

with open("qkefnc_intervals.txt", "w") as f:
    f.write("# INTCK name from to result / INTNX name start n alignment result (make_qkefnc_cases.py)\n")
    nearby = [num(date(y, m, d)) for y, m, d in [(1960, 1, 1), (2000, 2, 29), (2000, 12, 31), (2001, 1, 1),
                                                  (1999, 12, 31), (2024, 2, 29), (2100, 2, 28), (1900, 3, 1),
                                                  (1582, 1, 1), (9999, 12, 31), (1582, 1, 15), (9999, 12, 1)]]

    def dates():
        if random.random() < 0.3:
            return random.choice(nearby) + random.randint(-40, 40)
        return random.randint(FIRST, LAST)

    for name in DATE_NAMES:
        for dt in (False, True):
            iv = Interval(("DT" if dt else "") + name)
            for _ in range(120):
                a, b = dates(), dates()
                if random.random() < 0.5:
                    b = a + random.randint(-800, 800)
                if dt:
                    a = a * DAY + random.randint(0, DAY - 1)
                    b = b * DAY + random.randint(0, DAY - 1)
                f.write(f"INTCK {iv.name} {fmt(a)} {fmt(b)} {fmt(intck(iv, a, b))}\n")
            for _ in range(120):
                x = dates()
                if dt:
                    x = x * DAY + random.randint(0, DAY - 1)
                n = random.choice([0, 1, -1, 2, 7, -13, random.randint(-60, 60), random.randint(-3000, 3000)])
                al = random.choice("BMES")
                f.write(f"INTNX {iv.name} {fmt(x)} {n} {al} {fmt(intnx(iv, x, n, al))}\n")
    for name in TIME_NAMES:
        iv = Interval(name)
        for _ in range(150):
            a = random.choice([random.uniform(0, DAY), random.randint(FIRST * DAY, LAST * DAY)])
            b = a + random.choice([random.uniform(-1e5, 1e5), random.randint(-10**9, 10**9)])
            a, b = round(a, 2), round(b, 2)
            f.write(f"INTCK {name} {fmt(a)} {fmt(b)} {fmt(intck(iv, a, b))}\n")
        for _ in range(150):
            x = round(random.choice([random.uniform(0, DAY), random.uniform(FIRST * DAY, LAST * DAY)]), 2)
            n = random.choice([0, 1, -1, 5, random.randint(-10**5, 10**5)])
            al = random.choice("BMES")
            f.write(f"INTNX {name} {fmt(x)} {n} {al} {fmt(intnx(iv, x, n, al))}\n")


# ---- Finance ----
def growth(r, n):
    return (1 + r) ** n


def mort_payment(a, r, n):
    return a / n if r == 0 else a * r * growth(r, n) / (growth(r, n) - 1)


def saving_amount(p, r, n):
    return p * n if r == 0 else p * (1 + r) * (growth(r, n) - 1) / r


def netpv(r, freq, flows):
    x = math.exp(-r) if freq == 0 else (1 + r) ** (-1 / freq)
    return sum(c * x**i for i, c in enumerate(flows))


def schedule(method, v, y, r=None, table=None):
    """Per-period amounts written off, worked out period by period."""
    out, bal = [], v
    periods = len(table) if method == "TAB" else int(y)
    for t in range(1, periods + 1):
        if method == "SL":
            d = v / y
        elif method == "SYD":
            d = v * (y - t + 1) / (y * (y + 1) / 2)
        elif method == "DB":
            d = bal * r / y
        elif method == "DBSL":
            d = max(bal * r / y, bal / (y - t + 1))
        else:
            d = v * table[t - 1]
        bal -= d
        out.append(d)
    return out


def accumulated(method, p, v, y, r=None, table=None):
    if p <= 0:
        return 0.0
    if method == "DB":  # declining balance has no end
        k = math.floor(p)
        return v * (1 - (1 - r / y) ** k * (1 - (p - k) * r / y))
    sched = schedule(method, v, y, r, table)
    life = len(sched)
    if p >= life:
        return sum(sched)
    k = math.floor(p)
    return sum(sched[:k]) + (p - k) * sched[k]


with open("qkefnc_finance.txt", "w") as f:
    f.write("# NAME args... = result (make_qkefnc_cases.py); '.' a missing argument or result\n")

    def case(name, args, value):
        f.write(f"{name} {' '.join(fmt(a) for a in args)} = {repr(float(value))}\n")

    for a, r, n in [(1000, 0.05, 10), (250.5, 0.0725, 3.5), (1e6, 0.001, 360), (80, 0, 12), (1, -0.5, 2)]:
        fv = a * growth(r, n)
        case("COMPOUND", [a, None, r, n], fv)
        case("COMPOUND", [None, fv, r, n], a)
        if n > 0 and r != 0:
            case("COMPOUND", [a, fv, r, None], n)
        if n > 0:
            case("COMPOUND", [a, fv, None, n], r)
    for a, r, n in [(100000, 0.005, 360), (5000, 0.01, 24), (1200, 0, 12), (75000, 0.0425 / 12, 180), (10, 0.2, 1)]:
        p = mort_payment(a, r, n)
        case("MORT", [a, None, r, n], p)
        case("MORT", [None, p, r, n], a)
        case("MORT", [a, p, r, None], n)
        case("MORT", [a, p, None, n], r)
    for p, r, n in [(100, 0.05, 10), (20, 0.004, 120), (50, 0, 6), (1000, 0.12, 30)]:
        fv = saving_amount(p, r, n)
        case("SAVING", [None, p, r, n], fv)
        case("SAVING", [fv, None, r, n], p)
        case("SAVING", [fv, p, r, None], n)
        case("SAVING", [fv, p, None, n], r)
    for r, freq, flows in [(0.1, 1, [-1000, 300, 400, 500]), (0.06, 12, [-500, 20, 30, 40, 600]),
                           (0.08, 0, [-100, 50, 60]), (0.05, 0.5, [10, -20, 35, 5, 5, 5])]:
        case("NETPV", [r, freq] + flows, netpv(r, freq, flows))
        case("NPV", [100 * r, freq] + flows, netpv(r, freq, flows))
    # Round trip: the flows' first entry is what makes NETPV at r zero, so
    # INTRR gives r and IRR 100 r.
    for r, freq, later in [(0.1, 1, [300, 400, 500]), (0.0325, 4, [10] * 20), (0.2, 1, [1] * 40),
                           (0.07, 0, [5, 6, 7, 8]), (-0.25, 1, [50, 50]), (1.5, 2, [7, 0, 9])]:
        c0 = -netpv(r, freq, [0] + later)
        case("INTRR", [freq, c0] + later, r)
        case("IRR", [freq, c0] + later, 100 * r)
    for p in [0, 0.5, 1, 2, 2.25, 3, 4.5, 5, 7, 12]:
        for v, y in [(10000, 5), (1000, 8)]:
            for m in ["SL", "SYD"]:
                case("DACC" + m, [p, v, y], accumulated(m, p, v, y))
                case("DEP" + m, [p, v, y], accumulated(m, p, v, y) - accumulated(m, p - 1, v, y))
            for r in [1.5, 2]:
                for m in ["DB", "DBSL"]:
                    case("DACC" + m, [p, v, y, r], accumulated(m, p, v, y, r))
                    case("DEP" + m, [p, v, y, r],
                         accumulated(m, p, v, y, r) - accumulated(m, p - 1, v, y, r))
        table = [0.4, 0.3, 0.2, 0.05]
        case("DACCTAB", [p, 2000] + table, accumulated("TAB", p, 2000, None, table=table))
        case("DEPTAB", [p, 2000] + table,
             accumulated("TAB", p, 2000, None, table=table) - accumulated("TAB", p - 1, 2000, None, table=table))
