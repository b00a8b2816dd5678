#!/usr/bin/env python3
"""test_native as a program: its report, its failures and its command line.

    python3 tests/driver/driver_test.py PATH/TO/test_native [TestClass ...]

Runs from the repository root. Every run gets its own database path in a
temporary directory, so the tests may run in parallel.
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

import report_oracle

DRIVER = None  # set from the command line
REPO = os.getcwd()
LEDGER = os.path.join(REPO, "fixtures", "payroll-2026-sample.csv")
POLICY = os.path.join(REPO, "fixtures", "policy_2026.cfg")
NEGATIVE = os.path.join(REPO, "fixtures", "bad-negative-rate.csv")
SOURCE = os.path.join(REPO, "driver", "test_native.cpp")

HEADER = b"entry_id,emp_code,dept,category,period,amount,note\n"

# The sample ledger's figures under the 2026 policy, counted by hand, row by
# row (rows numbered after the header):
#   40 records; rows 25 (6 fields) and 26 (8 fields) have a wrong count;
#   rows 27 (letter O), 28 (thousands comma), 29 (three decimals) and 30
#   (empty) have malformed amounts, leaving 34 stored rows;
#   quoted commas in rows 2, 4, 7, 12, 15, 21, 26, 28;
#   violations in rows 2, 4, 6, 8, 9, 12, 13, 15, 17, 19, 21, 23, 36;
#   the largest amount is row 2's 27500.00.
HAND_COUNTED = {
    "policy_keys": 13, "total_rows": 40, "valid_rows": 34, "bad_col_rows": 2,
    "quoted_comma_rows": 8, "policy_violations": 13, "sum_cents": 12802235,
    "max_cents": 2750000,
}
HAND_COUNTED_DEPTS = [  # dept, rows, sum_cents, violations
    ("ENG", 5, 4206000, 2), ("FIN", 5, 3268530, 2), ("HR", 4, 679275, 1),
    ("IT", 4, 114890, 2), ("LEGAL", 3, 639000, 1), ("OPS", 4, 989540, 1),
    ("PEOPLE", 3, 305000, 1), ("RND", 4, 1962000, 2), ("eng", 1, 340000, 0),
    ("rnd", 1, 298000, 1),
]

# The checks: source line and the assertion text a failure reports.
CHECKS = {
    1: (35, "keys >= 10"),
    2: (41, "sql_sum == sum.sum_cents"),
    3: (42, "sql_rows == static_cast<int64_t>(sum.valid_rows)"),
    4: (48, "audit_get_travel_limit(h1) == 9999999"),
    5: (49, "audit_get_travel_limit(h2) == 250000"),
    6: (52, "audit_active_instances() == 0"),
    7: (60, "neg_rc == -3"),
    8: (61, 'std::string(audit_last_error(h_neg)).find("-4500") != std::string::npos'),
    9: (66, "ok_rc == 0 && s_ok.sum_cents == sum.sum_cents"),
}

NINE_LINE_POLICY = (
    b"# nine assignment lines; comments, blanks and lines without '=' do not count\n"
    b"POLICY_VERSION=short\r\n"
    b"MIN_RATE_CENTS=1500\n"
    b"\n"
    b"#TRAVEL_MAX_CENTS=1\n"
    b"TRAVEL_MAX_CENTS=250000\n"
    b"MEAL_MAX_CENTS=12000\n"
    b"a line without an equals sign\n"
    b"SALARY_MAX_CENTS=2500000\n"
    b"BONUS_MAX_CENTS=1000000\n"
    b" #OVERTIME_MAX_CENTS=5\n"  # not a comment: an unknown key, counted
    b"UNKNOWN_KEY=1\n"
    b"LODGING_MAX_CENTS=180000")  # the last line needs no line feed


def run(args, cwd=REPO):
    return subprocess.run([DRIVER, *args], cwd=cwd, capture_output=True, timeout=120)


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="ledgrove-driver-")
        self.addCleanup(shutil.rmtree, self.tmp)

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def expect_report(self, proc, ledger, policy, db_path):
        self.assertEqual(proc.stderr, b"")
        self.assertEqual(proc.returncode, 0)
        self.assertMultiLineEqual(
            proc.stdout.decode("latin-1"),
            report_oracle.expected_report(ledger, policy, db_path).decode("latin-1"))


class Report(TempDirTest):
    def test_report_on_the_fixtures(self):
        # The oracle agrees with the hand count, and the driver with the oracle.
        with open(POLICY, "rb") as f:
            limits, keys = report_oracle.read_policy(f.read())
        with open(LEDGER, "rb") as f:
            s, depts = report_oracle.import_ledger(f.read(), limits)
        self.assertEqual(dict(s, policy_keys=keys), HAND_COUNTED)
        self.assertEqual(depts, HAND_COUNTED_DEPTS)

        db = os.path.join(self.tmp, "audit.db")
        self.expect_report(run([LEDGER, POLICY, db]), LEDGER, POLICY, db)
        # The engine's database stays on disk with the stored rows.
        with sqlite3.connect(db) as conn:
            rows = conn.execute("SELECT COUNT(*) FROM expenses").fetchone()[0]
        self.assertEqual(rows, HAND_COUNTED["valid_rows"])

    def test_report_shapes(self):
        ten_lines = NINE_LINE_POLICY + b"\nTRANSIT_MAX_CENTS=100\n"
        # dept texts that need every kind of escape, and some that need none
        odd_depts = (b'"R""D",' b"A\\B," b"TAB\tX," b"CTL\x01," b"\xc3\x9cnit," b"a/b,")
        odd_ledger = HEADER + b"".join(
            b"X-%d,E1,%s,MEAL,2026-01,%d.00,n\n" % (i, dept, 20 + i)
            for i, dept in enumerate(odd_depts.split(b",")[:-1]))
        cases = [  # name, ledger bytes, policy bytes, database file name
            ("header only: no department lines", HEADER, None, "empty.db"),
            ("nothing at all", b"", None, "nothing.db"),
            ("one department: no trailing comma",
             HEADER + b"A-1,E1,HR,MEAL,2026-01,20.00,x\nA-2,E2,HR,MEAL,2026-01,200.00,y\n",
             None, "one.db"),
            ("escaped department texts and database path", odd_ledger, None, 'we"ird\\name.db'),
            ("exactly ten policy lines", None, ten_lines, "ten.db"),
        ]
        for name, ledger_bytes, policy_bytes, db_name in cases:
            with self.subTest(name):
                ledger = self.write(name + ".csv", ledger_bytes) if ledger_bytes is not None else LEDGER
                policy = self.write(name + ".cfg", policy_bytes) if policy_bytes else POLICY
                db = os.path.join(self.tmp, db_name)
                self.expect_report(run([ledger, policy, db]), ledger, policy, db)

    def test_defaults_and_a_stale_database(self):
        # With no arguments the driver reads the fixtures relative to the
        # working directory; a database left there is deleted first, even
        # one that is not a database at all.
        os.makedirs(os.path.join(self.tmp, "fixtures"))
        for name in ("payroll-2026-sample.csv", "policy_2026.cfg", "bad-negative-rate.csv"):
            shutil.copy(os.path.join(REPO, "fixtures", name), os.path.join(self.tmp, "fixtures"))
        self.write("fixtures/golden-desktop.db", b"left over by an earlier run, not SQLite")
        rel = ("fixtures/payroll-2026-sample.csv", "fixtures/policy_2026.cfg",
               "fixtures/golden-desktop.db")
        expected = report_oracle.expected_report(
            os.path.join(self.tmp, rel[0]), os.path.join(self.tmp, rel[1]), rel[2])
        for args in ([], [], [*rel, "ignored"]):
            with self.subTest(args=args):
                proc = run(args, cwd=self.tmp)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                self.assertEqual(proc.stdout, expected)
        self.assertTrue(os.path.isfile(os.path.join(self.tmp, rel[2])))


class Failures(TempDirTest):
    def test_missing_ledger(self):
        db = self.write("audit.db", b"stale")
        missing = os.path.join(self.tmp, "no-such-ledger.csv")
        proc = run([missing, POLICY, db])
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout, b"")
        self.assertEqual(proc.stderr, b"ERROR: cannot open " + missing.encode() + b"\n")
        self.assertFalse(os.path.exists(db), "the database is deleted before the ledger is read")

    def test_missing_negative_ledger(self):
        # That ledger is always read from the working directory.
        proc = run([LEDGER, POLICY, os.path.join(self.tmp, "audit.db")], cwd=self.tmp)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout, b"")
        self.assertEqual(proc.stderr, b"ERROR: cannot open fixtures/bad-negative-rate.csv\n")

    def test_engine_failures_end_the_run_without_a_report(self):
        db = os.path.join(self.tmp, "audit.db")
        cases = [
            ("missing policy file", [LEDGER, os.path.join(self.tmp, "none.cfg"), db]),
            ("negative amount in the main ledger", [NEGATIVE, POLICY, db]),
        ]
        for name, args in cases:
            with self.subTest(name):
                proc = run(args)
                self.assertNotEqual(proc.returncode, 0)
                self.assertEqual(proc.stdout, b"")

    def test_failed_checks_name_their_line_and_text(self):
        dup = b"D-1,E1,ENG,MEAL,2026-01,%s,first\nD-1,E2,ENG,MEAL,2026-01,50.00,second\n"
        no_negative = HEADER + b"N-1,E1,ENG,MEAL,2026-04,38.00,fine\n"
        other_negative = HEADER + b"N-1,E1,ENG,MEAL,2026-04,-12.00,wrong amount\n"
        cases = [  # check, ledger, policy, negative-amount ledger in the working directory
            (1, None, NINE_LINE_POLICY, None),
            (2, HEADER + dup % b"40.00", None, None),  # the replaced row leaves the SQL sum
            (3, HEADER + dup % b"0.00", None, None),   # same sum, one row fewer
            (7, None, None, no_negative),
            (8, None, None, other_negative),
        ]
        for check, ledger_bytes, policy_bytes, negative_bytes in cases:
            with self.subTest(check=check):
                case_dir = os.path.join(self.tmp, "check%d" % check)
                os.makedirs(os.path.join(case_dir, "fixtures"))
                ledger = self.write("check%d/l.csv" % check, ledger_bytes) if ledger_bytes else LEDGER
                policy = self.write("check%d/p.cfg" % check, policy_bytes) if policy_bytes else POLICY
                shutil.copy(NEGATIVE, os.path.join(case_dir, "fixtures"))
                if negative_bytes:
                    self.write("check%d/fixtures/bad-negative-rate.csv" % check, negative_bytes)
                proc = run([ledger, policy, os.path.join(case_dir, "audit.db")], cwd=case_dir)
                line, text = CHECKS[check]
                self.assertNotEqual(proc.returncode, 0)
                self.assertEqual(proc.stdout, b"")
                self.assertIn(("test_native.cpp:%d: main: Assertion `%s' failed."
                               % (line, text)).encode(), proc.stderr)

    def test_every_check_stands_at_its_line(self):
        # Checks 4, 5, 6 and 9 cannot be made to fail from outside; their
        # lines are held here so that an edit above them cannot move them.
        with open(SOURCE) as f:
            source = f.read().split("\n")
        for check, (line, text) in CHECKS.items():
            with self.subTest(check=check):
                self.assertEqual(source[line - 1].strip(), "CHECK(%s);" % text)


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv.pop(1))
    unittest.main()
