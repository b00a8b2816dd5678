#!/usr/bin/env python3
"""The report test_native should print for a ledger and a policy file.

Worked out from the files alone: the ledger is read with Python's csv module,
the policy lines and the classification rules are applied here, and nothing
is taken from the program under test. Run it by hand to see the figures:

    python3 tests/driver/report_oracle.py LEDGER POLICY DB_PATH
"""
import csv
import io
import re
import sqlite3
import sys

INT64_MAX = 2**63 - 1
INT64_MIN = -(2**63)

DEFAULT_LIMITS = {
    "MIN_RATE_CENTS": 1500,
    "SALARY_MAX_CENTS": 2500000,
    "BONUS_MAX_CENTS": 1000000,
    "OVERTIME_MAX_CENTS": 200000,
    "TRAVEL_MAX_CENTS": 250000,
    "MEAL_MAX_CENTS": 12000,
    "LODGING_MAX_CENTS": 180000,
    "TRANSIT_MAX_CENTS": 40000,
    "STIPEND_MAX_CENTS": 100000,
    "TRAINING_MAX_CENTS": 300000,
    "RND_EXTRA_TRAVEL_CENTS": 50000,
}
CATEGORIES = ["TRAVEL", "MEAL", "SALARY", "BONUS", "OVERTIME", "LODGING",
              "TRANSIT", "STIPEND", "TRAINING"]

# Bytes kept of each text column; longer texts are cut.
ENTRY_ID_BYTES, DEPT_BYTES, CATEGORY_BYTES = 31, 23, 23


class NegativeAmount(Exception):
    """The ledger holds a negative amount, which rejects the whole import."""


def strtoll(value):
    m = re.match(rb"[ \t\n\v\f\r]*([+-]?[0-9]+)", value)
    if not m:
        return 0
    return max(INT64_MIN, min(INT64_MAX, int(m.group(1))))


def read_policy(data):
    """Returns (limits, assignment line count) for policy file bytes."""
    limits = dict(DEFAULT_LIMITS)
    lines = data.split(b"\n")
    if data.endswith(b"\n"):
        lines.pop()  # a final line feed starts no further line
    count = 0
    for line in lines:
        if line.endswith(b"\r"):
            line = line[:-1]
        if not line or line.startswith(b"#") or b"=" not in line:
            continue
        key, value = line.split(b"=", 1)
        count += 1
        name = key.decode("latin-1")
        if name in limits:
            limits[name] = strtoll(value)
    return limits, count


def classify(limits, dept, category, cents):
    if cents < limits["MIN_RATE_CENTS"]:
        return "BELOW_MIN_RATE"
    if category not in CATEGORIES:
        return "OK"
    ceiling = limits[category + "_MAX_CENTS"]
    if category == "TRAVEL" and dept == "RND":
        ceiling += limits["RND_EXTRA_TRAVEL_CENTS"]
    return "OVER_" + category if cents > ceiling else "OK"


def parse_amount(text):
    """Cents, None for an empty or malformed amount; raises on a negative one."""
    text = text.strip(" ")
    if len(text) >= 2 and text[0] == text[-1] == '"':
        text = text[1:-1]
    if text.startswith("-"):
        raise NegativeAmount(text)
    if text.startswith("+"):
        text = text[1:]
    m = re.fullmatch(r"([0-9]*)(?:\.([0-9]{0,2}))?", text)
    if not m or (not m.group(1) and not m.group(2)) or text == "":
        return None
    cents = int(m.group(1) or "0") * 100 + int((m.group(2) or "").ljust(2, "0"))
    return cents if cents <= INT64_MAX else None


def cut(text, limit):
    return text.encode("latin-1")[:limit].decode("latin-1")


def import_ledger(data, limits):
    """Summary figures and per-department totals of one import."""
    # latin-1 maps every byte to one character, so texts keep their bytes.
    rows = list(csv.reader(io.StringIO(data.decode("latin-1"), newline="")))
    s = dict(total_rows=0, valid_rows=0, bad_col_rows=0, quoted_comma_rows=0,
             policy_violations=0, sum_cents=0, max_cents=0)
    if not rows:
        return s, []
    header_cols = len(rows[0]) or 1
    stored = {}  # entry id -> (dept, cents, flag); a repeated id replaces the row
    for row in rows[1:]:
        row = row or [""]  # csv gives [] for an empty line: one empty field
        s["total_rows"] += 1
        # Outside quotes a comma ends the field, so a comma in a field was quoted.
        s["quoted_comma_rows"] += any("," in f for f in row)
        if len(row) != header_cols:
            s["bad_col_rows"] += 1
            continue
        cents = parse_amount(row[5])
        if cents is None:
            continue
        dept, category = cut(row[2], DEPT_BYTES), cut(row[3], CATEGORY_BYTES)
        flag = classify(limits, dept, category, cents)
        s["policy_violations"] += flag != "OK"
        stored[cut(row[0], ENTRY_ID_BYTES)] = (dept, cents, flag)
        s["valid_rows"] += 1
        s["sum_cents"] += cents
        s["max_cents"] = max(s["max_cents"], cents)
    depts = {}
    for dept, cents, flag in stored.values():
        d = depts.setdefault(dept, [0, 0, 0])
        d[0] += 1
        d[1] += cents
        d[2] += flag != "OK"
    ordered = sorted(depts.items(), key=lambda item: item[0].encode("latin-1"))
    return s, [(dept, *figures) for dept, figures in ordered]


def json_string(raw):
    out = bytearray(b'"')
    for b in raw.split(b"\0", 1)[0]:
        if b == 0x22:
            out += b'\\"'
        elif b == 0x5C:
            out += b"\\\\"
        elif b == 0x0A:
            out += b"\\n"
        elif b == 0x0D:
            out += b"\\r"
        elif b == 0x09:
            out += b"\\t"
        elif b < 0x20:
            out += b"\\u%04x" % b
        else:
            out.append(b)
    return bytes(out + b'"')


def expected_report(ledger_path, policy_path, db_path):
    with open(policy_path, "rb") as f:
        limits, keys = read_policy(f.read())
    with open(ledger_path, "rb") as f:
        s, depts = import_ledger(f.read(), limits)
    lines = [
        b"{",
        b'  "sqlite_version": %s,' % json_string(sqlite3.sqlite_version.encode()),
        b'  "db_path": %s,' % json_string(db_path.encode()),
        b'  "policy_keys": %d,' % keys,
    ]
    for name in ("total_rows", "valid_rows", "bad_col_rows", "quoted_comma_rows",
                 "policy_violations", "sum_cents", "max_cents"):
        lines.append(b'  "%s": %d,' % (name.encode(), s[name]))
    lines.append(b'  "departments": [')
    for i, (dept, rows, cents, violations) in enumerate(depts):
        lines.append(b'    {"dept":%s,"rows":%d,"sum_cents":%d,"violations":%d}%s' % (
            json_string(dept.encode("latin-1")), rows, cents, violations,
            b"," if i + 1 < len(depts) else b""))
    lines += [b"  ]", b"}"]
    return b"".join(line + b"\n" for line in lines)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: report_oracle.py LEDGER POLICY DB_PATH")
    sys.stdout.buffer.write(expected_report(*sys.argv[1:]))
