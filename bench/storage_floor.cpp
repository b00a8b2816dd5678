// storage_floor: what SQLite alone needs to store a ledger's rows.
//
//   storage_floor run LEDGER DB [--transient] [--cache-kib N]
//   storage_floor shell-csv LEDGER OUT
//
// `run` parses the ledger first, untimed, exactly as the import does, then
// times only the storage: open DB with the engine's file pragmas and
// schema, one transaction, one prepared INSERT OR REPLACE reset and rebound
// per row (texts bound without copying unless --transient), the bad rows
// and the four meta rows, commit, close. It prints `key=value` lines on
// standard error.
//
// `shell-csv` writes the rows that would be stored as an 8-column CSV
// without header, ready for the sqlite3 shell's `.import` into `expenses`.
#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/parsed_ledger.h"
#include "bench/stopwatch.h"
#include "engine/schema.h"

namespace {

using ledgrove::bench::ParsedLedger;
using ledgrove::bench::ParsedRow;

// The engine's own schema, pragmas and insert statements.
using ledgrove::kFilePragmasSql;
using ledgrove::kInsertBadRowSql;
using ledgrove::kInsertExpenseSql;
using ledgrove::kSchemaSql;
// OR REPLACE lets a run against an existing database overwrite the four meta keys instead of
// failing on them.
constexpr const char* kInsertMeta = "INSERT OR REPLACE INTO audit_meta (key,value) VALUES (?1,?2);";

// Prints the failing step and SQLite's message, then ends the process with status 1. exec and
// prepare therefore never return on failure, and their callers check nothing. db is tested because
// a caller may pass a null handle.
[[noreturn]] void die(sqlite3* db, const char* what) {
  std::fprintf(stderr, "storage_floor: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(db, sql);
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) die(db, sql);
  return stmt;
}

// Binds one row per step of the same prepared statement. kParam sends the six text columns to
// parameters 1–5 and 7, which leaves 6 for the amount as a 64-bit integer and 8 for the flag. With
// SQLITE_STATIC, SQLite reads the texts straight from the ledger, which outlives the statement.
// With SQLITE_TRANSIENT, it copies each text at bind time.
void insert_rows(sqlite3* db, const ParsedLedger& ledger, sqlite3_destructor_type text_kind) {
  sqlite3_stmt* stmt = prepare(db, kInsertExpenseSql);
  static constexpr int kParam[ledgrove::bench::kTextColumns] = {1, 2, 3, 4, 5, 7};
  for (const ParsedRow& row : ledger.rows) {
    // Reset before rebinding so the statement can step again; each bind replaces the previous
    // row's value at that position.
    sqlite3_reset(stmt);
    for (int i = 0; i < ledgrove::bench::kTextColumns; ++i) {
      // The explicit length from row.length means the column text needs no zero terminator.
      sqlite3_bind_text(stmt, kParam[i], ledger.column(row, i), static_cast<int>(row.length[i]),
                        text_kind);
    }
    sqlite3_bind_int64(stmt, 6, row.amount_cents);
    // The flag is zero-terminated, so -1 lets SQLite find its length.
    sqlite3_bind_text(stmt, 8, row.flag, -1, SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) die(db, "insert");
  }
  sqlite3_finalize(stmt);
}

void insert_bad_rows(sqlite3* db, const ParsedLedger& ledger) {
  sqlite3_stmt* stmt = prepare(db, kInsertBadRowSql);
  for (const auto& bad : ledger.bad_rows) {
    sqlite3_reset(stmt);
    sqlite3_bind_int64(stmt, 1, bad.row_number);
    sqlite3_bind_int64(stmt, 2, bad.line_number);
    sqlite3_bind_int64(stmt, 3, bad.col_count);
    sqlite3_bind_text(stmt, 4, "BAD_COLS", -1, SQLITE_STATIC);
    sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
}

void insert_meta(sqlite3* db, const ParsedLedger& ledger) {
  sqlite3_stmt* stmt = prepare(db, kInsertMeta);
  // The sum is turned into text so all four meta values bind the same way. SQLITE_TRANSIENT below
  // copies each value, so the strings only need to live until their bind.
  const std::string sum = std::to_string(ledger.sum_cents);
  const char* rows[4][2] = {{"policy_version", "default"},
                            {"sqlite_version", sqlite3_libversion()},
                            {"travel_max_cents", "250000"},
                            {"sum_cents", sum.c_str()}};
  for (const auto& kv : rows) {
    sqlite3_reset(stmt);
    sqlite3_bind_text(stmt, 1, kv[0], -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, kv[1], -1, SQLITE_TRANSIENT);
    sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
}

void store(const char* path, const ParsedLedger& ledger, bool transient, long cache_kib) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    die(db, "open");
  }
  exec(db, kFilePragmasSql);
  if (cache_kib > 0) {
    const std::string pragma = "PRAGMA cache_size=-" + std::to_string(cache_kib) + ";";
    exec(db, pragma.c_str());
  }
  exec(db, kSchemaSql);
  // IMMEDIATE takes the write lock when the transaction begins rather than at the first insert.
  exec(db, "BEGIN IMMEDIATE;");
  insert_rows(db, ledger, transient ? SQLITE_TRANSIENT : SQLITE_STATIC);
  insert_bad_rows(db, ledger);
  insert_meta(db, ledger);
  exec(db, "COMMIT;");
  sqlite3_close_v2(db);
}

void write_csv_field(std::FILE* out, const char* text) {
  // A field is quoted only when it holds a comma, quote, CR or LF, and each inner quote is
  // doubled: dinner, late becomes "dinner, late" and a"b becomes "a""b".
  if (std::strpbrk(text, ",\"\r\n") == nullptr) {
    std::fputs(text, out);
    return;
  }
  std::fputc('"', out);
  for (const char* p = text; *p; ++p) {
    if (*p == '"') std::fputc('"', out);
    std::fputc(*p, out);
  }
  std::fputc('"', out);
}

// Writes the columns in the order insert_rows binds them: text columns 0–4, the amount as an
// integer, text column 5, then the flag. Binary mode keeps \n from being translated. The fclose
// result is returned so that a write error found at the final flush still fails the command.
bool write_shell_csv(const char* path, const ParsedLedger& ledger) {
  std::FILE* out = std::fopen(path, "wb");
  if (!out) return false;
  for (const ParsedRow& row : ledger.rows) {
    for (int i = 0; i < 5; ++i) {
      write_csv_field(out, ledger.column(row, i));
      std::fputc(',', out);
    }
    std::fprintf(out, "%" PRId64 ",", row.amount_cents);
    write_csv_field(out, ledger.column(row, 5));
    std::fprintf(out, ",%s\n", row.flag);
  }
  return std::fclose(out) == 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: storage_floor run LEDGER DB [--transient] [--cache-kib N]\n"
               "       storage_floor shell-csv LEDGER OUT\n"
               "       storage_floor schema     (prints the file pragmas and the schema)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // schema takes no other argument, so it is handled before the argument count is checked.
  if (argc == 2 && std::strcmp(argv[1], "schema") == 0) {
    std::printf("%s\n%s\n", kFilePragmasSql, kSchemaSql);
    return 0;
  }
  if (argc < 4) return usage();
  const std::string mode = argv[1];
  bool transient = false;
  long cache_kib = 0;
  // Options start after the three positional arguments. --cache-kib is refused without a value
  // after it, and a non-numeric value parses as 0.
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--transient") == 0) {
      transient = true;
    } else if (std::strcmp(argv[i], "--cache-kib") == 0 && i + 1 < argc) {
      cache_kib = std::strtol(argv[++i], nullptr, 10);
    } else {
      return usage();
    }
  }
  if (mode != "run" && mode != "shell-csv") return usage();

  // Started before the file is read, so parse_seconds covers both reading and parsing.
  ledgrove::bench::Stopwatch watch;
  std::string data;
  if (!ledgrove::bench::read_file(argv[2], data)) {
    std::fprintf(stderr, "storage_floor: cannot read %s\n", argv[2]);
    return 1;
  }
  ParsedLedger ledger;
  std::string error;
  if (!ledgrove::bench::parse_ledger(data, ledger, error)) {
    std::fprintf(stderr, "storage_floor: %s\n", error.c_str());
    return 1;
  }
  // Swapping with an empty string releases the file text's memory, which clear() would keep,
  // before storage is timed.
  std::string().swap(data);
  watch.report("parse_seconds");
  std::fprintf(stderr, "rows=%zu\nsum_cents=%" PRId64 "\n", ledger.rows.size(), ledger.sum_cents);

  // shell-csv only writes the file and is not timed.
  if (mode == "shell-csv") return write_shell_csv(argv[3], ledger) ? 0 : 1;
  // Restarted so that seconds and seconds_cpu cover only store.
  watch.restart();
  store(argv[3], ledger, transient, cache_kib);
  watch.report("seconds");
  return 0;
}
