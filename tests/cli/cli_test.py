#!/usr/bin/env python3
"""End-to-end tests of the ledgrove command-line tool.

Usage: cli_test.py PATH_TO_LEDGROVE [TestCase ...]
Run from the top of the source tree (the fixtures are read from there).
"""
import csv
import hashlib
import io
import json
import os
import pty
import sqlite3
import subprocess
import sys
import tempfile
import unittest

LEDGROVE = None
HEADER = "entry_id,emp_code,dept,category,period,amount,note\n"
SAMPLE = "fixtures/payroll-2026-sample.csv"
POLICY = "fixtures/policy_2026.cfg"


def run(*args, stdin=None):
    p = subprocess.run([LEDGROVE, *args], input=stdin, capture_output=True, timeout=120)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def row(entry_id, amount, dept="ENG", category="MEAL", note="n"):
    return f"{entry_id},E1,{dept},{category},2026-01,{amount},{note}\n"


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(text.encode("utf-8") if isinstance(text, str) else text)
        return path

    def audit_json(self, ledger_text, *extra):
        ledger = self.write("ledger.csv", ledger_text)
        status, out, err = run("audit", ledger, "--format", "json", *extra)
        self.assertEqual(status, 0, err)
        return json.loads(out)

    def db_rows(self, db, sql):
        with sqlite3.connect(db) as con:
            return con.execute(sql).fetchall()


class AccountingTest(TempDirTest):
    """Every input row is accounted for, each lost row named with its line."""

    def assert_adds_up(self, report):
        rows = report["rows"]
        self.assertEqual(rows["read"], rows["stored"] + rows["duplicate_ids"] + rows["bad_cols"]
                         + rows["dropped_amounts"])
        self.assertEqual(len(report["not_stored_as_read"]),
                         rows["duplicate_ids"] + rows["bad_cols"] + rows["dropped_amounts"])

    def test_each_reason_is_listed_with_its_line(self):
        long_id = "L" * 31
        x30 = "x" * 30
        cases = [
            # (name, data rows, expected [(line, reason)], stored)
            ("too few fields", row("A1", "20.00") + "A2,E1,ENG,MEAL,2026-01,20.00\n",
             [(3, "BAD_COLS")], 1),
            ("too many fields", "A1,E1,ENG,MEAL,2026-01,20.00,n,extra\n", [(2, "BAD_COLS")], 0),
            ("empty line", row("A1", "20.00") + "\n" + row("A2", "20.00"), [(3, "BAD_COLS")], 2),
            ("negative amount in a short row", "A1,E1,ENG,MEAL,-5.00\n", [(2, "BAD_COLS")], 0),
            ("empty amount", row("A1", ""), [(2, "EMPTY_AMOUNT")], 0),
            ("blank amount", row("A1", "   "), [(2, "EMPTY_AMOUNT")], 0),
            ("letters", row("A1", "4O.00"), [(2, "BAD_AMOUNT")], 0),
            ("thousands comma", row("A1", '"1,200.00"'), [(2, "BAD_AMOUNT")], 0),
            ("three decimals", row("A1", "1.234"), [(2, "AMOUNT_DECIMALS")], 0),
            ("too large", row("A1", "92233720368547758.08"), [(2, "AMOUNT_TOO_LARGE")], 0),
            ("line numbers after a multi-line note",
             row("A1", "20.00", note='"two\nlines"') + row("A2", "x"), [(4, "BAD_AMOUNT")], 1),
            ("duplicate id", row("A1", "20.00") + row("A2", "20.00") + row("A1", "30.00"),
             [(4, "DUPLICATE_ID")], 2),
            ("quoted and plain id are one id", row("A1", "20.00") + row('"A1"', "20.00"),
             [(3, "DUPLICATE_ID")], 1),
            ("ids equal in the 31 bytes kept", row(long_id + "1", "20.00") + row(long_id + "2", "20.00"),
             [(3, "DUPLICATE_ID")], 1),
            ("ids cut before a UTF-8 character",
             row(x30 + "é", "20.00") + row(x30 + "ü", "20.00") + row(x30, "20.00"),
             [(3, "DUPLICATE_ID"), (4, "DUPLICATE_ID")], 1),
            ("ids that differ in the kept bytes", row(x30 + "a", "20.00") + row(x30 + "b", "20.00"),
             [], 2),
        ]
        for name, rows, expected, stored in cases:
            with self.subTest(name):
                db = os.path.join(self.dir, name.replace(" ", "_") + ".db")
                # --force: a ledger that stores no row is otherwise refused.
                report = self.audit_json(HEADER + rows, "--db", db, "--force")
                self.assert_adds_up(report)
                got = [(n["line"], n["reason"]) for n in report["not_stored_as_read"]]
                self.assertEqual(got, expected)
                self.assertEqual(report["rows"]["stored"], stored)
                self.assertEqual(self.db_rows(db, "SELECT COUNT(*) FROM expenses")[0][0], stored)

    def test_fixture_ledger(self):
        status, out, err = run("audit", SAMPLE, "--policy", POLICY, "--format", "json")
        self.assertEqual(status, 0, err)
        report = json.loads(out)
        self.assert_adds_up(report)
        self.assertEqual(report["rows"]["read"], 40)
        self.assertEqual([(n["line"], n["row"], n["reason"]) for n in report["not_stored_as_read"]],
                         [(27, 25, "BAD_COLS"), (28, 26, "BAD_COLS"), (29, 27, "BAD_AMOUNT"),
                          (30, 28, "BAD_AMOUNT"), (31, 29, "AMOUNT_DECIMALS"),
                          (32, 30, "EMPTY_AMOUNT")])
        stored = report["stored"]
        self.assertEqual(stored["rows"], 34)
        self.assertEqual(stored["violations"], sum(stored["violations_by_flag"].values()))
        self.assertEqual(stored["rows"], sum(d["rows"] for d in stored["departments"]))
        self.assertEqual(stored["total"], 128022.35)
        self.assertEqual(stored["largest"], 27500.00)
        self.assertEqual(report["policy_version"], "FY2026-r2")

    def test_text_output_names_every_row(self):
        ledger = self.write("l.csv", HEADER + row("A1", "20.00") + row("A1", "25.00") + row("A2", "x")
                            + "A3,E1\n")
        status, out, err = run("audit", ledger)
        self.assertEqual(status, 0, err)
        self.assertIn("Rows read", out)
        for line, reason in [("3", "DUPLICATE_ID"), ("4", "BAD_AMOUNT"), ("5", "BAD_COLS")]:
            self.assertRegex(out, rf"\n +{line} +\d+  {reason} ")
        self.assertIn('entry id "A1" replaced row 1 (line 2)', out)

    def test_append_counts_rows_of_earlier_imports_it_replaced(self):
        db = os.path.join(self.dir, "a.db")
        self.audit_json(HEADER + row("A1", "20.00") + row("A2", "20.00"), "--db", db)
        report = self.audit_json(HEADER + row("A2", "30.00") + row("A3", "30.00"), "--db", db,
                                 "--append")
        self.assertEqual(report["mode"], "append")
        self.assertEqual(report["replaced_earlier"], 1)
        self.assertEqual(report["stored"]["rows"], 3)
        self.assertEqual(report["stored"]["total"], 80.00)

    def test_ledger_from_standard_input(self):
        status, out, err = run("audit", "-", "--format", "json",
                               stdin=(HEADER + row("A1", "20.00")).encode())
        self.assertEqual(status, 0, err)
        report = json.loads(out)
        self.assertEqual(report["ledger"], "<stdin>")
        self.assertEqual(report["rows"]["stored"], 1)


class FailedImportTest(TempDirTest):
    """A rejected ledger leaves the database file as it was."""

    def test_rejected_ledger_keeps_previous_audit(self):
        max_amount = "92233720368547758.07"
        cases = [
            # (name, ledger, exit status, message on standard error)
            ("negative amount", HEADER + row("A1", "20.00") + row("A2", "-45.00"), 4,
             "bad.csv:3: Negative rate -4500 cents at row 2 (line 3)"),
            ("minus sign before no number", HEADER + row("A1", "-x"), 4,
             "bad.csv:2: Negative rate 0 cents at row 1 (line 2)"),
            ("unclosed quote", HEADER + row("A1", "20.00") + 'A2,E1,ENG,MEAL,2026-01,1.00,"open\n', 8,
             "bad.csv:3: row 2: a quoted section opened on line 3 is never closed"),
            ("unclosed quote in header", '"entry_id,amount\n' + row("A1", "20.00"), 8,
             "bad.csv:1: the header opens a quoted section that is never closed"),
            ("sum beyond 64 bits", HEADER + row("A1", max_amount) + row("A2", "0.01"), 3,
             "bad.csv:3: Sum overflow"),
        ]
        db = os.path.join(self.dir, "audit.db")
        status, _, err = run("audit", SAMPLE, "--db", db)
        self.assertEqual(status, 0, err)
        with open(db, "rb") as f:
            before = hashlib.sha256(f.read()).hexdigest()
        for name, ledger_text, expected_status, message in cases:
            for mode in ([], ["--append"]):
                with self.subTest(name, mode=mode):
                    ledger = self.write("bad.csv", ledger_text)
                    status, out, err = run("audit", ledger, "--db", db, *mode)
                    self.assertEqual(status, expected_status, err)
                    self.assertEqual(out, "")
                    self.assertIn(message, err)
                    self.assertIn("the database keeps its previous audit", err)
                    with open(db, "rb") as f:
                        self.assertEqual(hashlib.sha256(f.read()).hexdigest(), before)

    def test_unreadable_inputs(self):
        missing = os.path.join(self.dir, "missing")
        cases = [
            (["audit", missing], 2, "cannot read " + missing),
            (["audit", SAMPLE, "--policy", missing], 2, "fopen failed for " + missing),
            (["report", missing], 2, "cannot open database " + missing),
            (["query", missing, "SELECT 1"], 2, "cannot open database " + missing),
            (["policy", "--policy", missing], 2, "fopen failed for " + missing),
        ]
        for args, expected_status, message in cases:
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual(status, expected_status)
                self.assertEqual(out, "")
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(missing))


class OutputFormatTest(TempDirTest):
    """text, json and csv outputs of the read-back subcommands."""

    TRICKY = 'quote " backslash \\ tab \t bell \x07 comma , line\nfeed é'

    def make_db(self):
        db = os.path.join(self.dir, "audit.db")
        status, _, err = run("audit", SAMPLE, "--db", db, "--policy", POLICY)
        self.assertEqual(status, 0, err)
        with sqlite3.connect(db) as con:
            con.execute("INSERT INTO expenses VALUES ('X-1','E9',?, 'MEAL','2026-04',7,?,'OVER_MEAL')",
                        (self.TRICKY, self.TRICKY))
        return db

    def test_report_formats_agree_with_the_database(self):
        db = self.make_db()
        expected = self.db_rows(db, "SELECT dept, COUNT(*), SUM(amount_cents), "
                                "SUM(policy_flag != 'OK') FROM expenses GROUP BY dept ORDER BY dept")
        status, out, err = run("report", db, "--format", "json")
        self.assertEqual(status, 0, err)
        report = json.loads(out)
        self.assertEqual([(d["dept"], d["rows"], round(d["total"] * 100), d["violations"])
                          for d in report["departments"]], expected)
        status, out, err = run("report", db, "--format", "csv")
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith("\r\n"))
        records = list(csv.reader(io.StringIO(out, newline="")))
        self.assertEqual(records[0], ["dept", "rows", "total", "violations"])
        self.assertEqual([(r[0], int(r[1]), int(r[2].replace(".", "")), int(r[3]))
                          for r in records[1:]], expected)

    def test_text_tables_are_aligned(self):
        db = self.make_db()
        cases = [(["report", db], lambda out: out.split("\n\n")[0].split("\n")),
                 (["violations", db], lambda out: out.splitlines()[:-1]),
                 (["query", db, "SELECT * FROM expenses", "--format", "table"], str.splitlines)]
        for args, table_lines in cases:
            with self.subTest(args[0]):
                status, out, err = run(*args)
                self.assertEqual(status, 0, err)
                header, *lines = table_lines(out)
                self.assertGreater(len(lines), 5)
                # Each cell starts (texts) or ends (numbers) where its title does.
                for title in header.split():
                    start = header.index(title)
                    end = start + len(title)
                    for line in lines:
                        starts = line[start - 1:start] in ("", " ") and line[start:start + 1] != " "
                        ends = line[end - 1:end] not in ("", " ") and line[end:end + 1] in ("", " ")
                        self.assertTrue(starts or ends, f"{title!r} misaligned in {line!r}")

    def test_violations_filters_and_formats(self):
        db = self.make_db()
        expected = self.db_rows(db, "SELECT entry_id, amount_cents, policy_flag, note FROM expenses "
                                "WHERE policy_flag = 'OVER_MEAL' ORDER BY rowid")
        status, out, err = run("violations", db, "--flag", "OVER_MEAL", "--format", "json")
        self.assertEqual(status, 0, err)
        got = [(v["entry_id"], round(v["amount"] * 100), v["flag"], v["note"]) for v in json.loads(out)]
        self.assertEqual(got, expected)
        status, out, err = run("violations", db, "--flag", "OVER_MEAL", "--format", "csv")
        self.assertEqual(status, 0, err)
        records = list(csv.reader(io.StringIO(out, newline="")))
        self.assertEqual(records[0][6:], ["flag", "limit", "beyond", "import", "note"])
        self.assertEqual([(r[0], int(r[5].replace(".", "")), r[6], r[10]) for r in records[1:]], expected)
        status, out, err = run("violations", db, "--dept", "it' OR 'x'='x", "--format", "json")
        self.assertEqual((status, json.loads(out)), (0, []))

    def test_amounts_have_two_decimals_across_the_64_bit_range(self):
        db = os.path.join(self.dir, "range.db")
        self.audit_json(HEADER + row("A1", "0.07"), "--db", db)
        cases = [(7, "0.07"), (-7, "-0.07"), (-100, "-1.00"), (9223372036854775807, "92233720368547758.07"),
                 (-9223372036854775808, "-92233720368547758.08")]
        for cents, text in cases:
            with self.subTest(cents=cents):
                with sqlite3.connect(db) as con:
                    con.execute("UPDATE expenses SET amount_cents = ?", (cents,))
                status, out, err = run("report", db, "--format", "csv")
                self.assertEqual(status, 0, err)
                self.assertEqual(list(csv.reader(io.StringIO(out)))[1][2], text)

    def test_amounts_changed_by_hand_are_a_database_error(self):
        for value in (1.5, "'12.5x'", "x'00'"):
            with self.subTest(value=value):
                db = os.path.join(self.dir, "hand.db")
                if os.path.exists(db):
                    os.remove(db)
                self.audit_json(HEADER + row("A1", "500.00"), "--db", db)
                with sqlite3.connect(db) as con:
                    con.execute(f"UPDATE expenses SET amount_cents = {value}")
                for args in (["report", db], ["violations", db], ["violations", db, "--format", "json"]):
                    status, out, err = run(*args)
                    self.assertEqual((status, out), (5, ""), err)
                    self.assertIn("not a whole number", err)

    def test_query_formats(self):
        db = self.make_db()
        sql = "SELECT entry_id, amount_cents, amount_cents / 3.0 AS third, NULL AS absent, note " \
              "FROM expenses WHERE entry_id IN ('X-1', 'EXP-2026-0002') ORDER BY entry_id"
        status, out, err = run("query", db, sql)
        self.assertEqual(status, 0, err)
        result = json.loads(out)
        self.assertEqual(result["columns"], ["entry_id", "amount_cents", "third", "absent", "note"])
        self.assertEqual(result["rows"][1][4], self.TRICKY)
        status, out, err = run("query", db, sql, "--format", "csv")
        self.assertEqual(status, 0, err)
        records = list(csv.reader(io.StringIO(out, newline="")))
        self.assertEqual(records[0], result["columns"])
        self.assertEqual([r[0] for r in records[1:]], ["EXP-2026-0002", "X-1"])
        self.assertEqual(records[2][3:], ["", self.TRICKY])
        status, out, err = run("query", db, sql, "--format", "table")
        self.assertEqual(status, 0, err)
        self.assertIn("NULL", out)
        self.assertEqual(out.count("\n"), 3)  # control bytes never break a row's line

    def test_sql_errors(self):
        db = self.make_db()
        for sql, status_expected, message in [
                ("SELECT * FROM nope", 5, "no such table: nope"),
                ('SELECT * FROM expenses WHERE dept = "ENG"', 5, "no such column: ENG"),
                ("SELECT sum(x) FROM (SELECT 9223372036854775807 AS x UNION ALL SELECT 1)", 5,
                 "integer overflow"),
                ("", 1, "no SQL statement given"),
                ("   ", 1, "no SQL statement given"),
                ("/* only a comment */", 1, "no SQL statement given")]:
            for fmt in ("json", "table", "csv"):
                with self.subTest(sql=sql, format=fmt):
                    status, out, err = run("query", db, sql, "--format", fmt)
                    self.assertEqual((status, out), (status_expected, ""))
                    self.assertIn(message, err)


class PolicyTest(TempDirTest):
    def test_warns_for_keys_that_would_be_ignored(self):
        policy = self.write("p.cfg", "\ufeffMIN_RATE_CENTS=100\n"
                            "TRAVEL_MAX_CENTS =1\n"
                            " MEAL_MAX_CENTS=1\r\n"
                            "meal_max_cents=1\n"
                            "# COMMENT=1\n"
                            "APPROVER=x\n"
                            "BONUS_MAX_CENTS=2500.00\n"
                            "POLICY_VERSION= v 1 \n"
                            "SALARY_MAX_CENTS=7\n")
        status, out, err = run("policy", "--policy", policy)
        self.assertEqual(status, 8, err)
        # One line per finding (refusals first, then warnings), what to do
        # under each refusal, and a last line saying the audit refuses the file.
        lines = [l for l in err.splitlines() if not l.startswith("  what to do:")]
        self.assertIn("5 line(s) of " + policy + " would make the policy", lines.pop())
        warnings = sorted(lines, key=lambda l: int(l.split(policy + ":")[1].split(":")[0]))
        expected = [(":1:", "byte-order mark; did you mean MIN_RATE_CENTS?"),
                    (":2:", "stray blank; did you mean TRAVEL_MAX_CENTS?"),
                    (":3:", "stray blank; did you mean MEAL_MAX_CENTS?"),
                    (":4:", "wrong case; did you mean MEAL_MAX_CENTS?"),
                    (":6:", '"APPROVER" is not a policy key; line ignored'),
                    (":7:", 'BONUS_MAX_CENTS value "2500.00" is not a whole number of cents')]
        self.assertEqual(len(warnings), len(expected), err)
        for warning, (line, text) in zip(warnings, expected):
            self.assertIn(policy + line, warning)
            self.assertIn(text, warning)
        values = {l.split()[0]: l.split()[1:] for l in out.splitlines()[1:]}
        self.assertEqual(values["MIN_RATE_CENTS"], ["1500", "15.00"])  # the BOM line changed nothing
        self.assertEqual(values["MEAL_MAX_CENTS"], ["12000", "120.00"])
        self.assertEqual(values["BONUS_MAX_CENTS"], ["2500", "25.00"])
        self.assertEqual(values["SALARY_MAX_CENTS"], ["7", "0.07"])
        self.assertEqual(values["POLICY_VERSION"], ["\\x20v", "1\\x20"])  # blanks at the ends shown

    def test_audit_warns_too(self):
        status, out, err = run("audit", SAMPLE, "--policy", POLICY)
        self.assertEqual(status, 0, err)
        self.assertIn('policy_2026.cfg:24: "APPROVER" is not a policy key', err)


class ReadmeTest(TempDirTest):
    """The README shows the tool's real output on the fixture ledger."""

    def test_audit_example_matches_the_tool(self):
        with open("README.md", encoding="utf-8") as f:
            readme = f.read()
        section = readme.split("## The ledgrove command-line tool", 1)[1]
        example = section.split("```console\n", 1)[1].split("```", 1)[0]
        command, *shown = example.splitlines(keepends=True)
        args = command.split()[2:]
        self.assertEqual(args[-2:], ["--db", "audit.db"])
        db = os.path.join(self.dir, "audit.db")
        status, out, err = run(*args[:-1], db)
        self.assertEqual(status, 0, err)
        self.assertEqual("".join(shown), err + out.replace(db, "audit.db"))


def file_hash(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def listed_statuses(command):
    """The exit statuses a subcommand's --help lists."""
    _, out, _ = run(command, "--help")
    section = out.split("Exit status:\n", 1)[1]
    return {int(line.split()[0]) for line in section.splitlines() if line[:4].strip().isdigit()}


class SafeOutputTest(TempDirTest):
    """CSV that a spreadsheet cannot run, text tables that show every byte."""

    def make_db(self, *texts):
        db = os.path.join(self.dir, "audit.db")
        self.audit_json(HEADER + row("A0", "20.00"), "--db", db)
        with sqlite3.connect(db) as con:
            for i, text in enumerate(texts):
                con.execute("INSERT INTO expenses VALUES (?, 'E1', ?, 'MEAL', '2026-01', -700, ?, "
                            "'OVER_MEAL')", (f"X{i}", text, text))
        return db

    def test_csv_cells_that_start_a_formula_are_guarded(self):
        cases = [  # (stored text, CSV cell by default)
            ("=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"),
            ("+1", "'+1"), ("-1", "'-1"), ("@SUM(A1)", "'@SUM(A1)"), ("\tx", "'\tx"), ("\rx", "'\rx"),
            ("a=b", "a=b"), (" =x", " =x"), ("", ""), ("plain", "plain"),
        ]
        db = self.make_db(*(text for text, _ in cases))
        for args in (["violations", db, "--format", "csv"],
                     ["query", db, "SELECT dept, note, amount_cents FROM expenses WHERE entry_id "
                      "LIKE 'X%' ORDER BY rowid", "--format", "csv"]):
            with self.subTest(args[0]):
                for extra, raw in (([], False), (["--raw-csv"], True)):
                    status, out, err = run(*args, *extra)
                    self.assertEqual(status, 0, err)
                    records = list(csv.reader(io.StringIO(out, newline="")))[1:]
                    if args[0] == "violations":
                        records = [(r[2], r[10], r[5]) for r in records]
                    for (text, guarded), record in zip(cases, records):
                        self.assertEqual(record[0], text if raw else guarded)
                        self.assertEqual(record[1], text if raw else guarded)
                        self.assertIn(record[2], ("-7.00", "-700"), "numbers are never guarded")
        status, _, err = run("violations", db, "--raw-csv")
        self.assertEqual(status, 1, err)

    def test_text_tables_show_blanks_and_measure_display_cells(self):
        db = self.make_db(" RND", "RND ", "日本語", "ＡＢ", "e\u0301", "tab\there", "back\\slash")
        status, out, err = run("query", db, "SELECT dept, amount_cents AS n FROM expenses "
                               "WHERE entry_id LIKE 'X%' ORDER BY rowid", "--format", "table")
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertEqual([l.rsplit(None, 1)[0].rstrip() for l in lines[1:]],
                         ["\\x20RND", "RND\\x20", "日本語", "ＡＢ", "e\u0301", "tab\\there",
                          "back\\\\slash"])
        wide = {"日本語": 6, "ＡＢ": 4, "e\u0301": 1}

        def cells(line):  # display cells up to the number column's end
            return sum(wide.get(ch, 0) or (2 if ord(ch) > 0x2E80 else 0 if ch == "\u0301" else 1)
                       for ch in line)
        self.assertEqual(len({cells(l) for l in lines}), 1, out)


class ReadOnlyQueryTest(TempDirTest):
    """query changes nothing unless asked, and then says how much it changed."""

    def test_writes_need_write(self):
        db = os.path.join(self.dir, "audit.db")
        status, _, err = run("audit", SAMPLE, "--db", db)
        self.assertEqual(status, 0, err)
        attached = os.path.join(self.dir, "new.db")
        cases = [  # (sql, status without --write, rows changed with --write)
            ("SELECT COUNT(*) FROM expenses", 0, None),
            ("DELETE FROM bad_rows", 1, 2),
            ("UPDATE expenses SET note = 'x' WHERE dept = 'ENG'", 1, 5),
            ("DELETE FROM expenses WHERE dept = 'HR' RETURNING entry_id", 1, 4),
            ("INSERT INTO audit_meta VALUES ('k', 'v')", 1, 1),
            ("CREATE TABLE t(x)", 1, 0),
            ("DROP TABLE audit_meta", 1, 0),
            (f"ATTACH '{attached}' AS n", 1, None),
        ]
        for sql, status_ro, changed in cases:
            with self.subTest(sql=sql):
                before = file_hash(db)
                status, out, err = run("query", db, sql)
                self.assertEqual(status, status_ro, err)
                self.assertEqual(file_hash(db), before)
                self.assertFalse(os.path.exists(attached))
                if status_ro == 1:
                    self.assertEqual(out, "")
                    self.assertIn("statement would write", err)
                    self.assertIn("--write", err)
                if changed is None:
                    continue
                status, out, err = run("query", db, sql, "--write")
                self.assertEqual(status, 0, err)
                self.assertIn(f"{changed} row{'' if changed == 1 else 's'} changed", err)
                self.assertNotEqual(file_hash(db), before)


class DatabaseAccessTest(TempDirTest):
    """A database that cannot be used is named, with status 2, and never created."""

    def test_unusable_database_files(self):
        not_db = self.write("text.db", "this is a text file, not an SQLite database\n" * 20)
        directory = os.path.join(self.dir, "dir.db")
        os.mkdir(directory)
        missing = os.path.join(self.dir, "missing.db")
        before = file_hash(not_db)
        for path, reason in [(missing, "No such file"), (directory, "not a file"),
                             (not_db, "file is not a database")]:
            commands = [["report", path], ["violations", path], ["query", path, "SELECT 1"]]
            if path != missing:  # audit creates a missing database
                commands.append(["audit", SAMPLE, "--db", path])
            for args in commands:
                with self.subTest(path=os.path.basename(path), command=args[0]):
                    status, out, err = run(*args)
                    self.assertEqual((status, out), (2, ""))
                    self.assertIn("cannot open database " + path, err)
                    if args[0] != "audit" or path != directory:  # SQLite says "unable to open"
                        self.assertIn(reason, err)
        self.assertFalse(os.path.exists(missing))
        self.assertEqual(file_hash(not_db), before)

    def test_a_locked_database_is_waited_for_then_named(self):
        db = os.path.join(self.dir, "audit.db")
        status, _, err = run("audit", SAMPLE, "--db", db)
        self.assertEqual(status, 0, err)
        holder = sqlite3.connect(db, isolation_level=None)
        holder.execute("BEGIN EXCLUSIVE")
        try:
            for args in (["report", db], ["query", db, "DELETE FROM bad_rows", "--write"],
                         ["audit", SAMPLE, "--db", db]):
                with self.subTest(args[0]):
                    status, out, err = run(*args)
                    self.assertEqual((status, out), (2, ""))
                    self.assertIn(db + ": another program holds the database", err)
        finally:
            holder.execute("ROLLBACK")
            holder.close()
        # Released within the wait: the command goes ahead.
        holder = sqlite3.connect(db, isolation_level=None)
        holder.execute("BEGIN EXCLUSIVE")
        p = subprocess.Popen([LEDGROVE, "query", db, "SELECT COUNT(*) FROM expenses"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        import time
        time.sleep(1)
        holder.execute("ROLLBACK")
        holder.close()
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 0, err)
        self.assertEqual(json.loads(out)["rows"], [[34]])


class StreamingTest(TempDirTest):
    """Results longer than the text table's look-ahead come out whole in every format."""

    def test_long_results_in_every_format(self):
        n = 2500
        ledger = HEADER + "".join(row(f"V{i:05d}", "500.00", note="n" * (5 if i < 2000 else 40))
                                  for i in range(n))
        db = os.path.join(self.dir, "big.db")
        self.audit_json(ledger, "--db", db)
        status, out, err = run("violations", db)
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[-1], f"{n} flagged rows")
        self.assertEqual(len(lines), n + 2)
        self.assertTrue(lines[-2].endswith("n" * 40), "a later, wider cell is written whole")
        status, out, err = run("violations", db, "--format", "json")
        self.assertEqual(len(json.loads(out)), n)
        status, out, err = run("violations", db, "--format", "csv")
        self.assertEqual(len(list(csv.reader(io.StringIO(out, newline="")))), n + 1)
        status, out, err = run("query", db, "SELECT * FROM expenses")
        self.assertEqual(status, 0, err)
        with sqlite3.connect(db) as con:
            expected = con.execute("SELECT * FROM expenses").fetchall()
        self.assertEqual([tuple(r) for r in json.loads(out)["rows"]], expected)


class TrailTest(TempDirTest):
    """The audit trail in the database, written by audit and read back."""

    FIRST = HEADER + (row("T1", "20.00") + row("T2", "30.00") + "T3,E1,ENG\n" + row("T4", "x")
                      + row("T2", "35.00", note='"two\nlines"') + row("T5", "500.00", category="TRAVEL"))
    SECOND = HEADER + (row("T1", "25.00", dept="FIN") + row("T6", "") + row("T7", "3000.00", category="TRAVEL")
                       + row("T8", "10.00"))

    def two_imports(self):
        db = os.path.join(self.dir, "trail.db")
        policy = self.write("p.cfg", "POLICY_VERSION=P-one\nMEAL_MAX_CENTS=2500\nTRAVEL_MAX_CENTS=40000\n")
        first = self.write("first.csv", self.FIRST)
        second = self.write("second.csv", self.SECOND)
        status, out, err = run("audit", first, "--db", db, "--policy", policy, "--format", "json")
        self.assertEqual(status, 0, err)
        report_one = json.loads(out)
        status, out, err = run("audit", second, "--db", db, "--append", "--format", "json")
        self.assertEqual(status, 0, err)
        return db, first, second, report_one, json.loads(out)

    def shell(self, db, sql):
        """Rows as the sqlite3 shell prints them, one list of texts per row."""
        p = subprocess.run(["sqlite3", "-bail", "-ascii", db, sql], capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        return [r.split("\x1f") for r in p.stdout.decode().split("\x1e") if r]

    def test_two_imports_round_trip_through_the_sqlite3_shell(self):
        db, first, second, one, two = self.two_imports()
        digest = [hashlib.sha256(text.encode()).hexdigest() for text in (self.FIRST, self.SECOND)]
        self.assertEqual(self.shell(db, "SELECT import_id, ledger_name, ledger_bytes, ledger_sha256, mode, "
                                        "forced, rows_read, rows_stored, duplicate_ids, bad_cols, "
                                        "dropped_amounts, multi_line, replaced_earlier, policy_version, "
                                        "meal_max_cents, library_version <> '', sqlite_version <> '', "
                                        "imported_at LIKE '____-__-__T__:__:__Z' FROM imports"),
                         [["1", first, str(len(self.FIRST)), digest[0], "replace", "0", "6", "3", "1", "1",
                           "1", "1", "0", "P-one", "2500", "1", "1", "1"],
                          ["2", second, str(len(self.SECOND)), digest[1], "append", "0", "4", "3", "0", "0",
                           "1", "0", "1", "default", "12000", "1", "1", "1"]])
        # Every row each audit listed as not stored, plus the row of the first
        # ledger that the second one replaced.
        listed = [["1", str(n["row"]), str(n["line"]), n["reason"], n["detail"]] for n in one["not_stored_as_read"]]
        listed += [["2", str(n["row"]), str(n["line"]), n["reason"], n["detail"]] for n in two["not_stored_as_read"]]
        listed.append(["2", "1", "2", "DUPLICATE_ID", 'entry id "T1" replaced row 1 (line 2) of import 1'])
        got = self.shell(db, "SELECT import_id, row_number, line_number, reason, detail FROM rows_not_stored "
                             "ORDER BY import_id, row_number")
        self.assertEqual(got, sorted(listed, key=lambda r: (int(r[0]), int(r[1]))))
        self.assertEqual(self.shell(db, "SELECT raw_text, last_line, replaced_import_id, replaced_row, "
                                        "replaced_amount_cents, replaced_note FROM rows_not_stored "
                                        "WHERE reason = 'DUPLICATE_ID' ORDER BY import_id"),
                         [['T2,E1,ENG,MEAL,2026-01,35.00,"two\nlines"', "7", "1", "2", "3000", "n"],
                          ["T1,E1,FIN,MEAL,2026-01,25.00,n", "2", "1", "1", "2000", "n"]])
        # Each stored row's import, and no other.
        self.assertEqual(self.shell(db, "SELECT e.entry_id, x.import_id, x.row_number FROM expenses e "
                                        "LEFT JOIN expense_imports x USING (entry_id) ORDER BY e.entry_id"),
                         [["T1", "2", "1"], ["T2", "1", "5"], ["T5", "1", "6"], ["T7", "2", "3"], ["T8", "2", "4"]])
        self.assertEqual(self.shell(db, "SELECT count(*) FROM expense_imports"), [["5"]])
        # The README's query: what became of each row of import 1, each row once.
        fate = self.shell(db, """
            SELECT row_number, 'stored as ' || entry_id FROM expense_imports WHERE import_id = 1
            UNION ALL SELECT row_number, reason || ': ' || detail FROM rows_not_stored
                      WHERE import_id = 1 AND reason <> 'DUPLICATE_ID'
            UNION ALL SELECT replaced_row, 'replaced by row ' || row_number || ' of import ' || import_id
                      FROM rows_not_stored WHERE replaced_import_id = 1
            ORDER BY 1""")
        self.assertEqual(fate, [["1", "replaced by row 1 of import 2"], ["2", "replaced by row 5 of import 1"],
                                ["3", "BAD_COLS: 3 fields, header has 7"], ["4", "BAD_AMOUNT: not an amount: x"],
                                ["5", "stored as T2"], ["6", "stored as T5"]])

    def test_records_the_file_it_read_and_a_forced_import(self):
        db = os.path.join(self.dir, "f.db")
        reordered = "entry_id,emp_code,dept,category,amount,period,note\nA1,E1,ENG,MEAL,20.00,2026-01,n\n"
        inch = HEADER + row("A2", "20.00", note='Monitor 27" wide') + row("A3", "20.00", note='Monitor 24" wide')
        status, _, err = run("audit", self.write("reordered.csv", reordered), "--db", db)
        self.assertEqual(status, 0, err)
        status, _, err = run("audit", self.write("inch.csv", inch), "--db", db, "--append")
        self.assertNotEqual(status, 0, "refused: nothing recorded")
        status, _, err = run("audit", self.write("inch.csv", inch), "--db", db, "--append", "--force")
        self.assertEqual(status, 0, err)
        # Columns mapped by name: the size and digest are the file's, not the rewritten copy's.
        self.assertEqual(self.shell(db, "SELECT import_id, ledger_bytes, ledger_sha256, forced FROM imports"),
                         [["1", str(len(reordered)), hashlib.sha256(reordered.encode()).hexdigest(), "0"],
                          ["2", str(len(inch)), hashlib.sha256(inch.encode()).hexdigest(), "1"]])

    def test_read_back_commands(self):
        db, first, second, _, _ = self.two_imports()
        status, out, err = run("history", db)
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith("2 imports\n"))
        self.assertIn(first, out)
        status, out, err = run("history", db, "--format", "json")
        history = json.loads(out)
        self.assertEqual([(h["import"], h["mode"], h["policy"], h["meal_max"]) for h in history],
                         [(1, "replace", "P-one", 25.00), (2, "append", "default", 120.00)])
        status, out, err = run("rejected", db, "--import", "2", "--format", "csv")
        self.assertEqual(status, 0, err)
        records = list(csv.reader(io.StringIO(out, newline="")))
        self.assertEqual([(r[0], r[1], r[4]) for r in records[1:]], [("2", "1", "DUPLICATE_ID"), ("2", "2", "EMPTY_AMOUNT")])
        status, out, err = run("rejected", db, "--reason", "BAD_COLS")
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith("1 rows not stored as read\n"), out)
        status, out, err = run("report", db, "--import", "1", "--format", "json")
        self.assertEqual(status, 0, err)
        self.assertEqual(json.loads(out)["rows"], 2)  # T2 and T5; T1 was replaced by import 2

    def test_violations_explain_each_flag_under_its_imports_policy(self):
        db, _, _, _, _ = self.two_imports()
        status, out, err = run("violations", db, "--format", "json")
        self.assertEqual(status, 0, err)
        got = [(v["entry_id"], v["flag"], v["limit"], v["beyond"], v["import"]) for v in json.loads(out)]
        self.assertEqual(got, [("T2", "OVER_MEAL", 25.00, 10.00, 1), ("T5", "OVER_TRAVEL", 400.00, 100.00, 1),
                               ("T7", "OVER_TRAVEL", 2500.00, 500.00, 2), ("T8", "BELOW_MIN_RATE", 15.00, 5.00, 2)])
        status, out, err = run("violations", db, "--import", "2", "--format", "csv")
        self.assertEqual(status, 0, err)
        records = list(csv.reader(io.StringIO(out, newline="")))
        self.assertEqual([(r[0], r[7], r[8], r[9]) for r in records[1:]],
                         [("T7", "2500.00", "500.00", "2"), ("T8", "15.00", "5.00", "2")])
        status, out, err = run("violations", db, "--import", "1")
        self.assertEqual(status, 0, err)
        self.assertRegex(out, r"T2 .* OVER_MEAL +25\.00 +10\.00 +1 ")

    def test_errors(self):
        db, _, _, _, _ = self.two_imports()
        plain = os.path.join(self.dir, "plain.db")
        with sqlite3.connect(plain) as con:
            con.execute("CREATE TABLE expenses (entry_id TEXT PRIMARY KEY, emp_code TEXT, dept TEXT, category TEXT, "
                        "period TEXT, amount_cents INTEGER, note TEXT, policy_flag TEXT)")
        cases = [(["history", plain], 5, "holds no audit trail"), (["rejected", plain], 5, "holds no audit trail"),
                 (["report", plain, "--import", "1"], 5, "no audit trail"),
                 (["violations", db, "--import", "3"], 1, "no import 3"),
                 (["report", db, "--import", "0"], 1, "not '0'"), (["rejected", db, "--import", "x"], 1, "not 'x'")]
        for args, expected, message in cases:
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual((status, out), (expected, ""))
                self.assertIn(message, err)
                self.assertIn(status, listed_statuses(args[0]))
        status, out, err = run("violations", plain)
        self.assertEqual(status, 0, err)


class UsageTest(unittest.TestCase):
    def test_help_on_every_subcommand(self):
        for command in ["audit", "report", "violations", "query", "policy", "history", "rejected"]:
            with self.subTest(command):
                status, out, err = run(command, "--help")
                self.assertEqual((status, err), (0, ""))
                self.assertIn("Usage: ledgrove " + command, out)
                self.assertIn("Exit status:", out)
                self.assertTrue(all(len(line) <= 80 for line in out.splitlines()), out)
        status, out, _ = run("--help")
        self.assertEqual(status, 0)
        self.assertIn("Exit status:", out)

    def test_help_lists_only_statuses_the_command_returns(self):
        self.assertEqual(listed_statuses("policy"), {0, 1, 2, 6, 8})
        self.assertEqual(listed_statuses("report"), {0, 1, 2, 5, 6})
        self.assertEqual(listed_statuses("query"), {0, 1, 2, 5, 6})
        self.assertEqual(listed_statuses("audit"), {0, 1, 2, 3, 4, 5, 6, 7, 8})
        with tempfile.TemporaryDirectory() as d:
            bad = os.path.join(d, "bad.csv")
            with open(bad, "w") as f:
                f.write(HEADER + row("A1", "-1.00"))
            cases = [["report", "--bogus"], ["report", os.path.join(d, "x.db")],
                     ["query", SAMPLE, "SELECT 1"], ["policy", "--policy", d], ["audit", bad],
                     ["violations", os.path.join(d, "x.db")]]
            for args in cases:
                with self.subTest(args=args):
                    status, _, _ = run(*args)
                    self.assertNotEqual(status, 0)
                    self.assertIn(status, listed_statuses(args[0]))

    def test_usage_errors(self):
        cases = [[], ["frobnicate"], ["audit"], ["audit", SAMPLE, "--bogus"], ["audit", SAMPLE, "--db"],
                 ["audit", SAMPLE, "--append"], ["audit", SAMPLE, "--format", "csv"], ["audit", "a", "b"],
                 ["report", "x.db", "--format", "table"], ["violations", "x.db", "--flag", "over_meal"],
                 ["query", "x.db"], ["policy", "extra"], ["audit", SAMPLE, "--append=1"],
                 ["policy", "--format", "text"], ["report", "x.db", "--raw-csv"],
                 ["query", "x.db", "SELECT 1", "--format", "text"]]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual((status, out), (1, ""))
                self.assertIn("ledgrove", err)


class LedgerCheckTest(TempDirTest):
    """Each ledger that would give a wrong audit is refused before the import:
    a message naming file, line and what to do, status 8 (4 for a negative
    amount), a JSON object with --format json, and the database file
    byte for byte as it was (or not created)."""

    INCH = HEADER + row("A1", "20.00", note='Monitor 27" wide') + row("A2", "30.00") + \
        row("A3", "40.00", note='24" stand')

    def refusal_cases(self):
        utf16 = "\ufeff" + HEADER + row("A1", "20.00")
        return [
            # (name, ledger bytes, policy text or None, status, message on standard error)
            ("empty file", b"", None, 8, "ledger.csv: the file is empty"),
            ("header only", HEADER, None, 8, "ledger.csv:1: the ledger holds a header and no rows"),
            ("no row stored", HEADER + row("A1", "4O.00") + "A2,E1\n", None, 8,
             "none of its 2 rows would be stored (1 with a wrong column count, 1 with an empty"),
            ("gzip", b"\x1f\x8b\x08\x00" + bytes(20), None, 8, "the file is a gzip-compressed file"),
            ("xlsx", b"PK\x03\x04" + bytes(26) + b"[Content_Types].xml", None, 8,
             "the file is an Excel workbook (.xlsx)"),
            ("utf-16 with mark", utf16.encode("utf-16-le"), None, 8, "UTF-16 text (little-endian, with"),
            ("utf-16 without mark", (HEADER + row("A1", "1")).encode("utf-16-le"), None, 8,
             "UTF-16 text (little-endian)"),
            ("nul bytes", (HEADER + row("A1", "20.00", dept="EN\0G")).encode(), None, 8,
             "1 NUL byte in the file, the first on line 2"),
            ("latin-1", (HEADER + row("A1", "20.00", note="Caf\xe9")).encode("latin-1"), None, 8,
             "ledger.csv:2: the file is not UTF-8 text"),
            ("cr-only line ends", (HEADER + row("A1", "20.00")).replace("\n", "\r"), None, 8,
             "lines end with a carriage return alone"),
            ("columns in another order, other names", "id,emp,dept,category,Betrag,Monat,note\n" +
             row("A1", "20.00"), None, 8,
             "ledger.csv:1: the header does not name the columns entry_id, emp_code, period, amount"),
            ("semicolons", "entry_id;emp_code;dept;category;period;amount;note\nA1;E1;ENG;MEAL;2026-01;1,00;n\n",
             None, 8, "the file separates its columns with semicolons"),
            ("tabs", HEADER.replace(",", "\t") + row("A1", "1").replace(",", "\t"), None, 8,
             "the file separates its columns with tabs"),
            ("inch mark", self.INCH, None, 8,
             'ledger.csv:2: row 1: a double quote in the middle of field 7 ("note") on line 2 opens a '
             "quoted section that runs to line 4"),
            ("unclosed quote", HEADER + row("A1", "20.00") + 'A2,E1,ENG,MEAL,2026-01,1.00,"open\n', None, 8,
             "ledger.csv:3: row 2: a quoted section opened on line 3 is never closed"),
            ("negative amounts, all listed", HEADER + row("A1", "-45.00") + row("A2", "1") + row("A3", "-0.07"),
             None, 4, "ledger.csv:4: Negative rate -7 cents at row 3 (line 4): an amount of -0.07"),
        ] + [
            (f"policy: {text!r}", HEADER + row("A1", "20.00"), text, 8, message)
            for text, message in [
                ("\ufeffMIN_RATE_CENTS=100\n", "(byte-order mark; did you mean MIN_RATE_CENTS?)"),
                ("TRAVEL_MAX_CENTS = 1\n", "(stray blank; did you mean TRAVEL_MAX_CENTS?)"),
                ("travel_max_cents=1\n", "(wrong case; did you mean TRAVEL_MAX_CENTS?)"),
                ("MIN_RATE_CENTS=15.00\n", 'value "15.00" is not a whole number of cents; the engine '
                 "would store 15 cents (0.15)"),
                ("SALARY_MAX_CENTS=2,600,000\n", "would store 2 cents (0.02)"),
                ("TRAVEL_MAX_CENTS==5\n", "would store 0 cents"),
                ("BONUS_MAX_CENTS=99999999999999999999\n", "is beyond the 64-bit range"),
                ("MEAL_MAX_CENTS=-100\n", "is negative"),
                ("TRAVEL_MAX_CENTS 1\n", "the line has no '='"),
            ]
        ] + [("policy: a key twice", HEADER + row("A1", "20.00"), "MEAL_MAX_CENTS=1\nMEAL_MAX_CENTS=2\n", 8,
              "policy.cfg:2: MEAL_MAX_CENTS is given twice (lines 1 and 2)")]

    def hash(self, path):
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def test_refusals_leave_the_database_as_it_was(self):
        db = os.path.join(self.dir, "audit.db")
        status, _, err = run("audit", SAMPLE, "--db", db)
        self.assertEqual(status, 0, err)
        before = self.hash(db)
        new_db = os.path.join(self.dir, "new.db")
        for name, ledger_text, policy_text, expected_status, message in self.refusal_cases():
            ledger = self.write("ledger.csv", ledger_text)
            extra = ["--policy", self.write("policy.cfg", policy_text)] if policy_text else []
            for target, mode, kept in ((db, [], "the database keeps its previous audit"),
                                       (db, ["--append"], "the database keeps its previous audit"),
                                       (new_db, [], new_db + " was not created")):
                with self.subTest(name, target=os.path.basename(target), mode=mode):
                    status, out, err = run("audit", ledger, "--db", target, *mode, *extra)
                    self.assertEqual(status, expected_status, err)
                    self.assertEqual(out, "")
                    self.assertIn(message, err)
                    self.assertIn(("policy.cfg:" if policy_text else "ledger.csv") , err)
                    self.assertIn("what to do:", err)
                    self.assertIn("nothing was imported; " + kept, err)
                    self.assertEqual(self.hash(db), before)
                    self.assertFalse(os.path.exists(new_db))
            with self.subTest(name, format="json"):
                status, out, err = run("audit", ledger, "--db", db, "--format", "json", *extra)
                self.assertEqual(status, expected_status, err)
                report = json.loads(out)
                self.assertEqual((report["outcome"], report["exit_status"]), ("refused", expected_status))
                self.assertTrue(any(message.split(": ", 1)[-1][:40] in r["message"]
                                    for r in report["refusals"]), report["refusals"])
                self.assertEqual(self.hash(db), before)

    def test_negative_amounts_are_all_named(self):
        ledger = self.write("ledger.csv", HEADER + row("A1", "-45.00") + row("A2", "1") + row("A3", "-0.07"))
        status, out, err = run("audit", ledger, "--format", "json")
        self.assertEqual(status, 4, err)
        negatives = [(r["line"], r["row"]) for r in json.loads(out)["refusals"]]
        self.assertEqual(negatives, [(2, 1), (4, 3)])
        self.assertIn("an amount of -45.00", err)

    def test_correct_exports_still_import(self):
        cases = [
            ("byte-order mark", "\ufeff" + HEADER + row("A1", "20.00") + row("A2", "30.00")),
            ("crlf", (HEADER + row("A1", "20.00") + row("A2", "30.00")).replace("\n", "\r\n")),
            ("no final line feed", HEADER + row("A1", "20.00") + row("A2", "30.00").rstrip("\n")),
            ("quoted amounts", HEADER + row("A1", '"20.00"') + row("A2", '"30.00"')),
            ("upper-case header with blanks", HEADER.upper().replace(",", " , ") + row("A1", "20.00")
             + row("A2", "30.00")),
            ("no note column", HEADER.replace(",note", "") + "A1,E1,ENG,MEAL,2026-01,20.00\n"
             "A2,E1,ENG,MEAL,2026-01,30.00\n"),
        ]
        for name, text in cases:
            with self.subTest(name):
                db = os.path.join(self.dir, name.replace(" ", "_") + ".db")
                report = self.audit_json(text, "--db", db)
                self.assertEqual(report["refusals"] if "refusals" in report else [], [])
                self.assertEqual(report["forced"], False)
                self.assertEqual(report["stored"]["total"], 50.00)
                self.assertEqual(self.db_rows(db, "SELECT entry_id, amount_cents FROM expenses ORDER BY rowid"),
                                 [("A1", 2000), ("A2", 3000)])

    def test_columns_by_name_by_given_names_and_by_position(self):
        reordered = "note,extra,category,amount,period,dept,emp_code,entry_id\n" \
                    "hello,x,MEAL,12.50,202501,ENG,E1,A1\n" \
                    "short,row,1,2\n" \
                    "bye,x,TRAVEL,7,202502,RND,E2,A2\n"
        db = os.path.join(self.dir, "mapped.db")
        report = self.audit_json(reordered, "--db", db)
        self.assertEqual(report["check"]["header"]["match"], "by_name")
        self.assertTrue(any(n["code"] == "COLUMNS_MAPPED" for n in report["notes"]))
        self.assertEqual(self.db_rows(db, "SELECT entry_id, period, amount_cents, note FROM expenses ORDER BY rowid"),
                         [("A1", "202501", 1250, "hello"), ("A2", "202502", 700, "bye")])
        self.assertEqual(self.db_rows(db, "SELECT row_number, line_number, col_count FROM bad_rows"), [(2, 3, 4)])

        german = "id,emp_code,dept,category,Monat,Betrag,note\n" + row("A1", "20.00")
        ledger = self.write("german.csv", german)
        status, _, err = run("audit", ledger)
        self.assertEqual(status, 8)
        self.assertIn("--columns", err + run("audit", "--help")[1])
        report = self.audit_json(german, "--columns", "entry_id=id,period=Monat,amount=Betrag")
        self.assertEqual(report["stored"]["total"], 20.00)
        report = self.audit_json(german, "--positional")
        self.assertEqual(report["stored"]["total"], 20.00)
        status, _, err = run("audit", ledger, "--columns", "money=Betrag")
        self.assertEqual(status, 1, err)

    def test_force_imports_and_says_so(self):
        db = os.path.join(self.dir, "forced.db")
        ledger = self.write("ledger.csv", self.INCH)
        status, out, err = run("audit", ledger, "--db", db, "--force")
        self.assertEqual(status, 0, err)
        self.assertIn("Imported with --force despite 1 refusal:", out)
        report = self.audit_json(self.INCH, "--db", db, "--force")
        self.assertTrue(report["forced"])
        self.assertEqual([r["code"] for r in report["overridden_refusals"]], ["QUOTE_RUNS_OVER_LINES"])
        self.assertEqual(report["rows"]["stored"], 1)  # the next rows went into the first one's note

    def test_weakening_findings_are_listed_with_counts_and_lines(self):
        text = HEADER + row("A1", "20.00", category="Travel") + row("A2", "20.00", category=" TRAVEL") + \
            row("A3", "20.00", dept="RND ", category="TRAVEL") + row("A4", "20.00", category="Travel") + \
            row("A5", "20.00", dept="D" * 30) + row("A6", "20.00", note='"two\nlines"')
        report = self.audit_json(text)
        found = {(w["code"], w.get("text", "")): w for w in report["warnings"]}
        self.assertEqual(found[("NO_RULE", "Travel")]["lines"], [2, 5])
        self.assertEqual(found[("NO_RULE", "Travel")]["count"], 2)
        self.assertIn(("NO_RULE", " TRAVEL"), found)
        self.assertIn("did you mean RND?", found[("NO_RULE", "RND ")]["message"])
        self.assertEqual(found[("TEXT_CUT", "D" * 30)]["line"], 6)
        multiline = [w for w in report["warnings"] if w["code"] == "MULTILINE_RECORD"]
        self.assertEqual([(w["line"], w["last_line"]) for w in multiline], [(7, 8)])
        ledger = self.write("weak.csv", text)
        status, out, err = run("audit", ledger)
        self.assertEqual(status, 0, err)
        self.assertIn("Warnings (the audit is weaker than it looks):", out)
        self.assertIn('2 times, lines 2, 5: the category "Travel" (did you mean TRAVEL?)', out)
        self.assertIn("lines 7-8: row 6 spans lines 7 to 8", out)

    def test_readme_refusals_match_the_tool(self):
        with open("README.md", encoding="utf-8") as f:
            blocks = f.read().split("```console\n")[1:]
        examples = [b.split("```", 1)[0] for b in blocks if b.startswith("$ ledgrove audit fixtures/bad-")]
        self.assertEqual(len(examples), 2)
        db = os.path.join(self.dir, "audit.db")
        self.assertEqual(run("audit", SAMPLE, "--db", db)[0], 0)
        for example in examples:
            command, *shown = example.splitlines(keepends=True)
            args = command.split()[2:]
            with self.subTest(args[0]):
                status, out, err = run(*args[:-1], db)
                self.assertEqual(out, "")
                self.assertEqual("".join(shown), err + f"$ echo $?\n{status}\n")

    def test_json_on_failure(self):
        ledger = self.write("ledger.csv", HEADER + row("A1", "1"))
        status, out, err = run("audit", os.path.join(self.dir, "missing.csv"), "--format", "json")
        self.assertEqual(status, 2)
        self.assertEqual(json.loads(out)["outcome"], "failed")
        self.assertIn("cannot read", json.loads(out)["error"])
        status, out, _ = run("audit", ledger, "--db", self.dir, "--format", "json")
        self.assertNotEqual(status, 0)
        self.assertEqual((json.loads(out)["outcome"], json.loads(out)["exit_status"]), ("failed", status))


class ProgressBarTest(TempDirTest):
    def test_only_on_a_terminal_for_large_ledgers(self):
        ledger = self.write("big.csv", HEADER + "".join(
            row(f"B{i:07d}", "12.34", note="padding " * 8) for i in range(140_000)))
        self.assertGreater(os.path.getsize(ledger), 8 << 20)
        _, _, err = run("audit", ledger)
        self.assertEqual(err, "")
        primary, secondary = pty.openpty()
        p = subprocess.Popen([LEDGROVE, "audit", ledger], stdout=subprocess.DEVNULL, stderr=secondary)
        os.close(secondary)
        seen = b""
        try:
            while chunk := os.read(primary, 4096):
                seen += chunk
        except OSError:  # EIO once the tool has closed its end
            pass
        os.close(primary)
        p.wait(timeout=120)
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"importing [", seen)
        self.assertIn(b"100%", seen)


if __name__ == "__main__":
    LEDGROVE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
