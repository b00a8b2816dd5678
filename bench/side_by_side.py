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

QUERY = "SELECT * FROM expenses"
SUM_BENCHMARKS = "BM_(SumFast|SumPlainLoop|MemoryRead)$"
# The ledgrove commands whose memory must not grow with the database.
CLI_READS = [
    ("violations", ["violations", "DB"]),
    ("violations --format csv", ["violations", "DB", "--format", "csv"]),
    ("violations --format json", ["violations", "DB", "--format", "json"]),
    (f'query "{QUERY}"', ["query", "DB", QUERY]),
    ("query ... --format table", ["query", "DB", QUERY, "--format", "table"]),
    ("query ... --format csv", ["query", "DB", QUERY, "--format", "csv"]),
]
CLI_READ_LIMIT = 64 * 2**20      # bytes, whatever the database's size
CLI_AUDIT_OVER_LEDGER = 64 * 2**20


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
        if self.args.verbose:
            inner = "".join(f" {k}={v}" for k, v in result.report.items() if k.endswith("seconds"))
            print(f"  {name:<14} wall={result.wall:.3f} cpu={result.cpu:.3f} "
                  f"rss={result.max_rss / 2**20:.1f}MiB{inner}", file=sys.stderr)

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

    def schema_script(self):
        """The engine's file pragmas and schema, as the storage floor prints them."""
        if not hasattr(self, "_schema"):
            self._schema = subprocess.run([self.tool("storage_floor"), "schema"], check=True,
                                          capture_output=True, text=True).stdout
        return self._schema

    def shell_import(self, order):
        db = self.path(f"shell-{order}.db")
        remove_db(db)
        script = f"{self.schema_script()}.import --csv {self.path(f'shell-{order}.csv')} expenses\n"
        self.record(f"shell_{order}", run([self.shell, db], stdin_text=script))

    def engine_json(self):
        self.record("engine_json", run([self.tool("engine_runner"), "sql-json", self.path("query.db"), QUERY]))

    def shell_json(self):
        self.record("shell_json", run([self.shell, "-json", self.path("query.db"), QUERY]))

    def engine_image(self):
        self.record("engine_image", run([self.tool("engine_runner"), "image", self.path("query.db")]))

    def bare_image(self):
        self.record("bare_image", run([self.tool("engine_runner"), "image-bare", self.path("query.db")]))

    def round(self, index):
        """One round: each group of rivals in turn; every other round takes
        a group in reverse order, so that going first or last (fresh pages,
        a warm file cache) favours neither side."""
        groups = [
            [lambda: self.engine_import("asc"), lambda: self.floor_import("asc"), lambda: self.shell_import("asc")],
            [lambda: self.engine_import("shuf"), lambda: self.floor_import("shuf")],
            [self.engine_json, self.shell_json],
            [self.engine_image, self.bare_image],
        ]
        for group in groups:
            for step in (group if index % 2 == 0 else reversed(group)):
                step()

    # --- peak memory of the command-line tool --------------------------------

    def cli_memory(self):
        """Each ledgrove command once, on a ledger of --memory-rows rows, for
        its peak memory (the kernel's max RSS of the process)."""
        rows = self.args.memory_rows
        ledger = self.path("ledger-memory.csv")
        run([self.tool("gen_ledger"), "--rows", str(rows), "--seed", str(self.args.seed), "-o", ledger])
        db = self.path("memory.db")
        remove_db(db)
        tool = [self.tool("peak_rss"), self.args.ledgrove]
        runs = [("audit", tool + ["audit", ledger, "--db", db])]
        for label, args in CLI_READS:
            runs.append((label, tool + [db if a == "DB" else a for a in args]))
        results = [(label, run(argv)) for label, argv in runs]
        return rows, os.path.getsize(ledger), os.path.getsize(db), results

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


def check(ok):
    return "ok" if ok else "MISSED"


def field(key):
    return lambda r: r[key]


def total(*keys):
    return lambda r: sum(r[k] for k in keys)


def process_wall(r):
    return r.wall


def process_cpu(r):
    return r.cpu


INNER = (field("seconds"), field("seconds_cpu"))
PROCESS = (process_wall, process_cpu)
EXPORT = (field("export_seconds"), field("export_seconds_cpu"))
LOAD = (field("load_seconds"), field("load_seconds_cpu"))
IMAGE = (total("export_seconds", "load_seconds"), total("export_seconds_cpu", "load_seconds_cpu"))


def cli_memory_lines(memory):
    rows, ledger_bytes, db_bytes, results = memory
    lines = [f"peak memory of the ledgrove tool on a {rows}-row ledger of {ledger_bytes / 2**20:.1f} MiB, "
             f"database {db_bytes / 2**20:.1f} MiB (max RSS by bench/peak_rss, one run each)"]
    for label, r in results:
        rss = r["max_rss_kib"] * 1024
        if label == "audit":
            over = rss - ledger_bytes
            lines.append(f"  {'ledgrove audit --db':<46}{rss / 2**20:8.1f} MiB = ledger + {over / 2**20:.1f} MiB  "
                         f"target <= ledger + 64 MiB: {check(over <= CLI_AUDIT_OVER_LEDGER)}  ({r.wall:.1f} s)")
        else:
            lines.append(f"  {'ledgrove ' + label:<46}{rss / 2**20:8.1f} MiB  "
                         f"target <= 64 MiB: {check(rss <= CLI_READ_LIMIT)}  ({r.wall:.1f} s)")
    return lines


def print_table(b, sums, ledger_bytes, memory=None):
    lines = []

    def row(label, name, getters, note=""):
        w, c = (b.median(name, g) for g in getters)
        lines.append(f"  {label:<46}{w:9.3f}{c:9.3f}  {note}".rstrip())

    def ratio_row(label, a, b_name, getters, limit, at_least=False):
        """Ratio a/b (or b/a with at_least) in wall and in CPU time, judged on each."""
        ratios = []
        for g in getters:
            r = b.ratio(b_name, g, a, g) if at_least else b.ratio(a, g, b_name, g)
            ratios.append(r)
        judged = ["ok" if (r >= limit if at_least else r <= limit) else "MISSED" for r in ratios]
        target = f"{'>=' if at_least else '<='} {limit:.2f}"
        lines.append(f"  {label:<46}{ratios[0]:8.2f}x{ratios[1]:8.2f}x  "
                     f"target {target}: {judged[0]} (wall), {judged[1]} (cpu)")

    lines.append(f"ledgrove side by side: {b.args.rows} rows, ledger {ledger_bytes / 2**20:.1f} MiB, "
                 f"{b.args.rounds} rounds taken in turn; medians, ratios are medians of per-round ratios")
    lines.append(f"  {'':<46}{'wall s':>9}{'cpu s':>9}")

    lines.append("import, ascending ids (timed in the process: open, import, commit, close)")
    row("engine import (C interface)", "engine_asc", INNER)
    row("storage floor (pre-parsed, static binds)", "floor_asc", INNER)
    ratio_row("engine / floor", "engine_asc", "floor_asc", INNER, 1.10)
    lines.append("import, ascending ids (whole processes: read the ledger, import)")
    row("engine process", "engine_asc", PROCESS)
    row("sqlite3 shell .import process", "shell_asc", PROCESS)
    ratio_row("shell / engine", "engine_asc", "shell_asc", PROCESS, 1.25, at_least=True)

    lines.append("import, shuffled ids (timed in the process)")
    row("engine import", "engine_shuf", INNER)
    row("storage floor, SQLite's default page cache", "floor_shuf", INNER)
    ratio_row("engine / floor", "engine_shuf", "floor_shuf", INNER, 1.00)

    lines.append("peak memory of the import (max RSS of the engine process)")
    for order, label in (("asc", "ascending"), ("shuf", "shuffled")):
        rss = b.median(f"engine_{order}", lambda x: x.max_rss)
        over = (rss - ledger_bytes) / 2**20
        lines.append(f"  {'engine, ' + label:<46}{rss / 2**20:8.1f} MiB = ledger + {over:.1f} MiB  "
                     f"target <= ledger + 48 MiB: {check(over <= 48)}")

    lines.append(f"SQL to JSON of \"{QUERY}\" (whole processes, output discarded)")
    row("engine (C interface)", "engine_json", PROCESS,
        f"query alone {b.median('engine_json', INNER[0]):.3f} s")
    row("sqlite3 -json", "shell_json", PROCESS)
    ratio_row("shell / engine", "engine_json", "shell_json", PROCESS, 1.20, at_least=True)

    image_bytes = float(b.samples["engine_image"][0].report["bytes"])
    lines.append(f"database image of {image_bytes / 2**20:.1f} MiB (timed in the process)")
    row("engine export_db_bytes", "engine_image", EXPORT)
    row("engine load_db_bytes (refills the row cache)", "engine_image", LOAD)
    row("bare sqlite3_serialize + one copy", "bare_image", EXPORT)
    row("bare one copy + sqlite3_deserialize", "bare_image", LOAD)
    ratio_row("export: engine / bare", "engine_image", "bare_image", EXPORT, 1.15)
    ratio_row("load: engine / bare", "engine_image", "bare_image", LOAD, 1.15)
    ratio_row("export + load: engine / bare", "engine_image", "bare_image", IMAGE, 1.15)

    if memory:
        lines.extend(cli_memory_lines(memory))

    if sums:
        fast = sums.get("BM_SumFast", 0)
        read = sums.get("BM_MemoryRead", 1)
        entries = "1000 (smoke run)" if b.args.rows < 100000 else "100M"
        lines.append(f"sum of the row-cents cache over {entries} entries (Google Benchmark, CPU time, median of 5)")
        lines.append(f"  {'audit_sum_row_cents_fast loop':<46}{fast / 1e9:8.1f} GB/s")
        lines.append(f"  {'plain one-accumulator loop':<46}{sums.get('BM_SumPlainLoop', 0) / 1e9:8.1f} GB/s")
        lines.append(f"  {'plain memory read (memchr)':<46}{read / 1e9:8.1f} GB/s")
        share = fast / read
        lines.append(f"  {'fast sum / memory read':<46}{share * 100:7.0f} %  target >= 80 %: {check(share >= 0.8)}")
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
    parser.add_argument("--memory-rows", type=int, default=3000000,
                        help="rows of the ledger the ledgrove tool's peak memory is measured on (0 skips)")
    parser.add_argument("--ledgrove", default=None, help="the ledgrove executable (default: BIN_DIR/../cli/ledgrove)")
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    parser.add_argument("--verbose", action="store_true", help="print every run's figures on stderr")
    args = parser.parse_args()
    if args.ledgrove is None:
        args.ledgrove = os.path.join(args.bin_dir, os.pardir, "cli", "ledgrove")
    own_work = args.work_dir is None
    if own_work:
        args.work_dir = tempfile.mkdtemp(prefix="ledgrove-bench-", dir=os.environ.get("TMPDIR", "/var/tmp"))
    b = Bench(args)
    try:
        print(f"preparing {args.rows}-row ledgers in {args.work_dir} ...", file=sys.stderr)
        b.prepare()
        for i in range(args.rounds):
            print(f"round {i + 1}/{args.rounds} ...", file=sys.stderr)
            b.round(i)
        check_same_rows(b)
        memory = None
        if args.memory_rows > 0:
            print(f"peak memory of the ledgrove tool on {args.memory_rows} rows ...", file=sys.stderr)
            memory = b.cli_memory()
        sums = None if args.no_sum else b.sum_bandwidth()
        print_table(b, sums, os.path.getsize(b.path("ledger-asc.csv")), memory)
    finally:
        if own_work and not args.keep:
            shutil.rmtree(args.work_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
