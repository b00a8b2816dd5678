#!/usr/bin/env python3
"""Side-by-side benchmark of the engine against SQLite's own floor and the
sqlite3 shell, in one run, with medians over rounds taken in turn.

Every measured step runs in a process of its own; the rounds visit the
steps in the same order, one after the other, so a drift of the machine's
speed touches all of them alike. Ratios are taken round by round and the
median of those is printed. Only the standard library is used.

  side_by_side.py --bin-dir BUILD/bench [--rows 1000000] [--rounds 5]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SCHEMA = (
    "CREATE TABLE IF NOT EXISTS expenses (  entry_id TEXT PRIMARY KEY, emp_code TEXT NOT NULL, "
    "dept TEXT NOT NULL,  category TEXT NOT NULL, period TEXT NOT NULL, amount_cents INTEGER NOT "
    "NULL,  note TEXT NOT NULL, policy_flag TEXT NOT NULL);CREATE INDEX IF NOT EXISTS "
    "idx_expenses_dept ON expenses(dept);CREATE TABLE IF NOT EXISTS bad_rows (  row_number "
    "INTEGER PRIMARY KEY, line_number INTEGER NOT NULL,  col_count INTEGER NOT NULL, reason TEXT "
    "NOT NULL);CREATE TABLE IF NOT EXISTS audit_meta (  key TEXT PRIMARY KEY, value TEXT NOT "
    "NULL);")
FILE_PRAGMAS = "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=NORMAL;"
QUERY = "SELECT * FROM expenses"
SUM_BENCHMARKS = "BM_(SumFast|SumPlainLoop|MemoryRead)$"


class Run:
    """One finished process: its own key=value report plus what the kernel
    accounted for it."""

    def __init__(self, wall, rusage, report):
        self.wall = wall
        self.cpu = rusage.ru_utime + rusage.ru_stime
        self.max_rss = rusage.ru_maxrss * 1024  # Linux reports KiB
        self.report = report

    def __getitem__(self, key):
        return float(self.report[key])


def run(argv, stdin_text=None, stdout=subprocess.DEVNULL):
    """Runs argv to completion and returns a Run; exits on failure."""
    with tempfile.TemporaryFile() as err, tempfile.TemporaryFile() as inp:
        if stdin_text is not None:
            inp.write(stdin_text.encode())
            inp.seek(0)
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=inp, stdout=stdout, stderr=err)
        _, status, rusage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        text = err.read().decode(errors="replace")
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {' '.join(argv)}\n{text}")
    report = {}
    for line in text.splitlines():
        key, sep, value = line.partition("=")
        if sep:
            report[key.strip()] = value.strip()
    return Run(wall, rusage, report)


def remove_db(path):
    for suffix in ("", "-journal", "-wal", "-shm"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)


def shell_path():
    path = shutil.which("sqlite3")
    if not path:
        sys.exit("the sqlite3 shell is missing: run scripts/deps.sh as root")
    return path


def sql_value(shell, db, sql):
    out = subprocess.run([shell, db, sql], capture_output=True, text=True, check=True)
    return out.stdout.strip()


class Bench:
    def __init__(self, args):
        self.args = args
        self.bin = args.bin_dir
        self.work = args.work_dir
        self.shell = shell_path()
        self.samples = {}  # name -> list of Run, one per round

    def tool(self, name):
        return os.path.join(self.bin, name)

    def path(self, name):
        return os.path.join(self.work, name)

    # --- preparation -------------------------------------------------------

    def prepare(self):
        os.makedirs(self.work, exist_ok=True)
        for order, extra in (("asc", []), ("shuf", ["--shuffle"])):
            ledger = self.path(f"ledger-{order}.csv")
            run([self.tool("gen_ledger"), "--rows", str(self.args.rows), "--seed", str(self.args.seed),
                 "-o", ledger] + extra)
            run([self.tool("storage_floor"), "shell-csv", ledger, self.path(f"shell-{order}.csv")])
        # The database the queries and the image steps read.
        remove_db(self.path("query.db"))
        run([self.tool("engine_runner"), "import", self.path("ledger-asc.csv"), self.path("query.db")])

    # --- the steps of one round ---------------------------------------------

    def record(self, name, result):
        self.samples.setdefault(name, []).append(result)

    def engine_import(self, order):
        db = self.path(f"engine-{order}.db")
        remove_db(db)
        self.record(f"engine_{order}",
                    run([self.tool("engine_runner"), "import", self.path(f"ledger-{order}.csv"), db]))

    def floor_import(self, order):
        db = self.path(f"floor-{order}.db")
        remove_db(db)
        self.record(f"floor_{order}",
                    run([self.tool("storage_floor"), "run", self.path(f"ledger-{order}.csv"), db]))

    def shell_import(self, order):
        db = self.path(f"shell-{order}.db")
        remove_db(db)
        script = f"{FILE_PRAGMAS}\n{SCHEMA}\n.import --csv {self.path(f'shell-{order}.csv')} expenses\n"
        self.record(f"shell_{order}", run([self.shell, db], stdin_text=script))

    def sql_json(self):
        self.record("engine_json", run([self.tool("engine_runner"), "sql-json", self.path("query.db"), QUERY]))
        self.record("shell_json", run([self.shell, "-json", self.path("query.db"), QUERY]))

    def images(self):
        self.record("engine_image", run([self.tool("engine_runner"), "image", self.path("query.db")]))
        self.record("bare_image", run([self.tool("engine_runner"), "image-bare", self.path("query.db")]))

    def round(self):
        self.engine_import("asc")
        self.floor_import("asc")
        self.shell_import("asc")
        self.engine_import("shuf")
        self.floor_import("shuf")
        self.sql_json()
        self.images()

    # --- the sum of the row cache -------------------------------------------

    def sum_bandwidth(self):
        out = self.path("sum.json")
        argv = [self.tool("micro_bench"), f"--benchmark_filter={SUM_BENCHMARKS}",
                "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                f"--benchmark_out={out}", "--benchmark_out_format=json"]
        if self.args.rows < 100000:  # a smoke run: tiny arrays, one pass each
            argv += ["--tiny", "--benchmark_min_time=0"]
        run(argv)
        with open(out) as f:
            data = json.load(f)
        rates = {}
        for b in data["benchmarks"]:
            if b.get("aggregate_name") == "median":
                rates[b["run_name"]] = b["bytes_per_second"]
        return rates

    # --- the table -----------------------------------------------------------

    def values(self, name, get):
        return [get(r) for r in self.samples[name]]

    def median(self, name, get):
        return statistics.median(self.values(name, get))

    def ratio(self, a, get_a, b, get_b):
        return statistics.median(x / y for x, y in zip(self.values(a, get_a), self.values(b, get_b)))


def inner(r):
    return r["seconds"]


def inner_cpu(r):
    return r["seconds_cpu"]


def wall(r):
    return r.wall


def cpu(r):
    return r.cpu


def image_total(r):
    return r["export_seconds"] + r["load_seconds"]


def check(ok):
    return "ok" if ok else "MISSED"


def print_table(b, sums, ledger_bytes):
    rows = b.args.rows
    lines = []

    def row(label, wall_s=None, cpu_s=None, note=""):
        w = f"{wall_s:9.3f}" if wall_s is not None else " " * 9
        c = f"{cpu_s:9.3f}" if cpu_s is not None else " " * 9
        lines.append(f"  {label:<44}{w}{c}  {note}".rstrip())

    def ratio_row(label, value, target_text, ok):
        lines.append(f"  {label:<44}{value:8.2f}x {'':9}  target {target_text}: {check(ok)}")

    lines.append(f"ledgrove side by side: {rows} rows, ledger {ledger_bytes / 2**20:.1f} MiB, "
                 f"{b.args.rounds} rounds in turn, medians (ratios: median of the per-round ratios)")
    lines.append(f"  {'':<44}{'wall s':>9}{'cpu s':>9}")

    lines.append("import, ascending ids (timed inside the process: open, import, close)")
    row("engine import (C interface)", b.median("engine_asc", inner), b.median("engine_asc", inner_cpu))
    row("storage floor (pre-parsed, static binds)", b.median("floor_asc", inner), b.median("floor_asc", inner_cpu))
    r = b.ratio("engine_asc", inner, "floor_asc", inner)
    ratio_row("engine / floor", r, "<= 1.10", r <= 1.10)
    lines.append("import, ascending ids (whole processes: read the file, import)")
    row("engine process", b.median("engine_asc", wall), b.median("engine_asc", cpu))
    row("sqlite3 shell .import process", b.median("shell_asc", wall), b.median("shell_asc", cpu))
    r = b.ratio("shell_asc", wall, "engine_asc", wall)
    ratio_row("shell / engine (engine faster by)", r, ">= 1.25", r >= 1.25)

    lines.append("import, shuffled ids (timed inside the process)")
    row("engine import", b.median("engine_shuf", inner), b.median("engine_shuf", inner_cpu))
    row("storage floor, default page cache", b.median("floor_shuf", inner), b.median("floor_shuf", inner_cpu))
    r = b.ratio("engine_shuf", inner, "floor_shuf", inner)
    ratio_row("engine / floor", r, "<= 1.00", r <= 1.00)

    lines.append("peak memory of the import (max RSS of the engine process)")
    for order in ("asc", "shuf"):
        rss = b.median(f"engine_{order}", lambda x: x.max_rss)
        over = (rss - ledger_bytes) / 2**20
        lines.append(f"  {'engine, ' + ('ascending' if order == 'asc' else 'shuffled'):<44}"
                     f"{rss / 2**20:8.1f} MiB = ledger + {over:.1f} MiB   "
                     f"target <= ledger + 48 MiB: {check(over <= 48)}")

    lines.append(f"SQL to JSON, \"{QUERY}\" (whole processes, output discarded)")
    row("engine (C interface)", b.median("engine_json", wall), b.median("engine_json", cpu),
        f"query alone {b.median('engine_json', inner):.3f} s")
    row("sqlite3 -json", b.median("shell_json", wall), b.median("shell_json", cpu))
    r = b.ratio("shell_json", wall, "engine_json", wall)
    ratio_row("shell / engine (engine faster by)", r, ">= 1.20", r >= 1.20)

    image_bytes = float(b.samples["engine_image"][0].report["bytes"])
    lines.append(f"database image of {image_bytes / 2**20:.1f} MiB (timed inside the process)")
    row("engine export_db_bytes", b.median("engine_image", lambda x: x["export_seconds"]),
        b.median("engine_image", lambda x: x["export_seconds_cpu"]))
    row("engine load_db_bytes", b.median("engine_image", lambda x: x["load_seconds"]),
        b.median("engine_image", lambda x: x["load_seconds_cpu"]))
    row("bare sqlite3_serialize + one copy", b.median("bare_image", lambda x: x["export_seconds"]),
        b.median("bare_image", lambda x: x["export_seconds_cpu"]))
    row("bare one copy + sqlite3_deserialize", b.median("bare_image", lambda x: x["load_seconds"]),
        b.median("bare_image", lambda x: x["load_seconds_cpu"]))
    r = b.ratio("engine_image", lambda x: x["export_seconds"], "bare_image", lambda x: x["export_seconds"])
    ratio_row("export: engine / bare", r, "<= 1.15", r <= 1.15)
    r = b.ratio("engine_image", lambda x: x["load_seconds"], "bare_image", lambda x: x["load_seconds"])
    ratio_row("load: engine / bare", r, "<= 1.15", r <= 1.15)
    r = b.ratio("engine_image", image_total, "bare_image", image_total)
    ratio_row("export + load: engine / bare", r, "<= 1.15", r <= 1.15)

    if sums:
        fast = sums.get("BM_SumFast", 0)
        plain = sums.get("BM_SumPlainLoop", 0)
        read = sums.get("BM_MemoryRead", 1)
        lines.append("sum of the row-cents cache, 100M entries (Google Benchmark, median of 5)")
        lines.append(f"  {'audit_sum_row_cents_fast loop':<44}{fast / 1e9:8.1f} GB/s")
        lines.append(f"  {'plain one-accumulator loop':<44}{plain / 1e9:8.1f} GB/s")
        lines.append(f"  {'plain memory read (memchr)':<44}{read / 1e9:8.1f} GB/s")
        share = fast / read
        lines.append(f"  {'fast sum / memory read':<44}{share * 100:8.0f} %   target >= 80 %: {check(share >= 0.8)}")
    print("\n".join(lines))


def check_same_rows(b):
    """The engine, the floor and the shell must have stored the same rows."""
    for order in ("asc", "shuf"):
        q = "SELECT count(*), sum(amount_cents), count(DISTINCT policy_flag) FROM expenses"
        got = {who: sql_value(b.shell, b.path(f"{who}-{order}.db"), q) for who in ("engine", "floor", "shell")
               if os.path.exists(b.path(f"{who}-{order}.db"))}
        if len(set(got.values())) != 1:
            sys.exit(f"stored rows differ ({order}): {got}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True, help="directory of the bench executables")
    parser.add_argument("--work-dir", default=None, help="scratch directory (default: a temporary one)")
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--no-sum", action="store_true", help="skip the 100M-entry sum benchmark")
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    args = parser.parse_args()
    own_work = args.work_dir is None
    if own_work:
        args.work_dir = tempfile.mkdtemp(prefix="ledgrove-bench-", dir=os.environ.get("TMPDIR", "/var/tmp"))
    b = Bench(args)
    try:
        print(f"preparing {args.rows}-row ledgers in {args.work_dir} ...", file=sys.stderr)
        b.prepare()
        for i in range(args.rounds):
            print(f"round {i + 1}/{args.rounds} ...", file=sys.stderr)
            b.round()
        check_same_rows(b)
        sums = None if args.no_sum else b.sum_bandwidth()
        print_table(b, sums, os.path.getsize(b.path("ledger-asc.csv")))
    finally:
        if own_work and not args.keep:
            shutil.rmtree(args.work_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
