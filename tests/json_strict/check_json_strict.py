#!/usr/bin/env python3
"""Reads the strict JSON writer's output for random values (from
json_strict_gen) back with Python's json module, which must accept every
line, and checks each value against an independent reading of its input.

Usage: check_json_strict.py <json_strict_gen> <seed> <count>
"""
import json
import math
import struct
import subprocess
import sys


def reject_constant(name):
    raise ValueError(f"not JSON: {name}")


def strict_loads(raw):
    # The text must be UTF-8 itself, and NaN/Infinity are not JSON.
    return json.loads(raw.decode("utf-8"), parse_constant=reject_constant)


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


def main():
    generator, seed, count = sys.argv[1:4]
    lines = subprocess.run([generator, seed, count], check=True,
                           capture_output=True).stdout.split(b"\n")
    failures = 0
    checked = 0
    for line in lines:
        if not line:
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
