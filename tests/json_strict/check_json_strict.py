#!/usr/bin/env python3
"""Reads the strict JSON writer's output for random values (from
json_strict_gen) back with Python's json module, which must accept every
line, and checks each value against an independent reading of its input;
then the same for a table of such values answered by audit_query_json.

Usage: check_json_strict.py <json_strict_gen> <seed> <count>
"""
import json
import math
import struct
import subprocess
import sys


def reject_constant(name):
    raise ValueError(f"not JSON: {name}")


def read_int(text):
    # "-0" is how the writer spells the double -0.0; Python's int has no sign.
    return -0.0 if text == "-0" else int(text)


def strict_loads(raw):
    # The text must be UTF-8 itself, and NaN/Infinity are not JSON.
    return json.loads(raw.decode("utf-8"), parse_constant=reject_constant, parse_int=read_int)


def expected_text(data):
    """Each well-formed UTF-8 sequence as its character, each other byte
    as U+FFFD: Python's strict decoder decides what is well-formed."""
    out = []
    i = 0
    while i < len(data):
        for n in (1, 2, 3, 4):
            try:
                out.append(data[i:i + n].decode("utf-8"))
                i += n
                break
            except UnicodeDecodeError:
                continue
        else:
            out.append("\ufffd")
            i += 1
    return "".join(out)


def significant_digits(text):
    mantissa = text.lstrip("-").split("e")[0].split("E")[0].replace(".", "")
    return len(mantissa.strip("0")) or 1


def check_string(hex_input, raw):
    value = strict_loads(raw)
    want = expected_text(bytes.fromhex(hex_input))
    if value != want:
        return f"string {hex_input}: read {value!r}, want {want!r}"
    return None


def check_double(hex_bits, raw):
    (want,) = struct.unpack("<d", bytes.fromhex(hex_bits)[::-1])
    value = strict_loads(raw)
    if not math.isfinite(want):
        return None if value is None else f"double {want}: wrote {raw!r}, want null"
    if float(value) != want or math.copysign(1, float(value)) != math.copysign(1, want):
        return f"double {want!r}: wrote {raw!r}, reads back {value!r}"
    if significant_digits(raw.decode()) > significant_digits(repr(want)):
        return f"double {want!r}: wrote {raw!r}, longer than {repr(want)!r}"
    return None


def double_of(hex_bits):
    (value,) = struct.unpack("<d", bytes.fromhex(hex_bits)[::-1])
    return value


def check_table(rows, raw):
    """The rows as bound (text, blob, real) against the query's JSON."""
    result = strict_loads(raw)
    if result["columns"] != ["t", "b", "r"] or len(result["rows"]) != len(rows):
        return [f"table: columns {result['columns']}, {len(result['rows'])} rows"]
    problems = []
    for (text, blob, bits), got in zip(rows, result["rows"]):
        real = double_of(bits)
        want = [expected_text(bytes.fromhex(text)), blob,
                real if math.isfinite(real) else None]
        if got != want or (real == 0 and math.copysign(1, got[2]) != math.copysign(1, real)):
            problems.append(f"table row {text} {blob} {bits}: {got!r}, want {want!r}")
    return problems


def main():
    generator, seed, count = sys.argv[1:4]
    lines = subprocess.run([generator, seed, count], check=True,
                           capture_output=True).stdout.split(b"\n")
    failures = 0
    checked = 0
    table = []
    for line in lines:
        if not line:
            continue
        if line.startswith(b"r "):
            table.append(line.decode().split(" ")[1:])
            continue
        if line.startswith(b"q "):
            try:
                problems = check_table(table, line[2:])
            except ValueError as e:
                problems = [f"table JSON rejected: {e}"]
            checked += len(table)
            failures += len(problems)
            for problem in problems[:10]:
                print(problem, file=sys.stderr)
            continue
        kind, hex_value, raw = line.split(b" ", 2)
        check = check_string if kind == b"s" else check_double
        try:
            problem = check(hex_value.decode(), raw)
        except ValueError as e:  # JSONDecodeError and UnicodeDecodeError alike
            problem = f"{kind.decode()} {hex_value.decode()}: {raw!r} rejected: {e}"
        checked += 1
        if problem:
            failures += 1
            if failures <= 10:
                print(problem, file=sys.stderr)
    print(f"check_json_strict: {checked} values, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
