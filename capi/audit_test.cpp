// The C interface through its header: null values, failure values, the
// last-error text and what each entry point writes or leaves alone.
#include <ledgrove/audit.h>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audit_engine.h"

namespace {

// Lets std::unique_ptr release a handle through audit_destroy, so every handle a test makes is
// destroyed through the C interface and the live-instance count comes back to where it started.
struct HandleDeleter {
  void operator()(AuditHandle* h) const { audit_destroy(h); }
};
using Handle = std::unique_ptr<AuditHandle, HandleDeleter>;

// Uses the null path and null VFS. EXPECT_NE is used rather than ASSERT_NE because gtest's ASSERT
// macros can only be used in functions returning void; a failed create therefore yields a null
// Handle.
Handle make_handle() {
  Handle h(audit_create(nullptr, nullptr));
  EXPECT_NE(h, nullptr);
  return h;
}

// Only reinterprets the view's characters as bytes. Callers always pass the view's size
// separately, so no terminator is needed.
const uint8_t* bytes(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// Replace defaults to 1, so a bare load(h, csv) replaces whatever the handle holds. The length is
// narrowed to uint32_t, which every input here fits.
int load(AuditHandle* h, std::string_view csv, int replace = 1, AuditLoadResult* out = nullptr) {
  return audit_load_csv(h, bytes(csv), static_cast<uint32_t>(csv.size()), replace, out);
}

// Copies the message into a std::string at once, so tests can compare it with the message after
// later calls.
std::string last_error(AuditHandle* h) { return audit_last_error(h); }

// Copies the handle's per-row cents. A null pointer yields an empty vector whatever the count
// says, so nothing is read through null.
std::vector<int64_t> row_cents(AuditHandle* h) {
  const int64_t* p = audit_row_cents_ptr(h);
  const size_t n = audit_row_cents_count(h);
  return p == nullptr ? std::vector<int64_t>{} : std::vector<int64_t>(p, p + n);
}

// Maps a null result to the text "(null)" so results can be compared as strings and printed in
// failure messages.
std::string or_null(const char* text) { return text != nullptr ? text : "(null)"; }

// The header line alone. Appending row text to it builds a small ledger in the column order the
// importer reads.
constexpr std::string_view kHeader = "entry_id,emp_code,dept,category,period,amount,note\n";

// Two ENG rows (3000 cents, one over the meal ceiling set by kPolicy) and
// one FIN row of 500 cents.
constexpr std::string_view kLedger =
    "entry_id,emp_code,dept,category,period,amount,note\n"
    "A1,E1,ENG,MEAL,2026-01,10.00,lunch\n"
    "A2,E2,ENG,MEAL,2026-01,20.00,dinner\n"
    "B1,E3,FIN,MEAL,2026-01,5.00,coffee\n";
constexpr std::string_view kNegativeLedger =
    "entry_id,emp_code,dept,category,period,amount,note\n"
    "N1,E1,ENG,MEAL,2026-01,30.00,ok\n"
    "N2,E2,OPS,MEAL,2026-01,-45.00,refund\n";
// Two assignment lines and a comment line; loading it returns 2, so comment lines are not counted.
// MEAL_MAX_CENTS=1500 flags A2's 2000 cents. MIN_RATE_CENTS=0 keeps the 1000 and 500 cent rows
// from being flagged, as they are under the default minimum.
constexpr std::string_view kPolicy = "MIN_RATE_CENTS=0\n# meals above 15.00 are flagged\nMEAL_MAX_CENTS=1500\n";
// ENG: 1000 + 2000 = 3000 cents over two rows, with one violation (A2 above the meal ceiling).
// FIN: 500 cents over one row. No spaces appear between elements.
constexpr std::string_view kLedgerDeptJson =
    R"([{"dept":"ENG","rows":2,"sum_cents":3000,"violations":1},)"
    R"({"dept":"FIN","rows":1,"sum_cents":500,"violations":0}])";

// A handle holding kLedger under kPolicy.
Handle ledger_handle() {
  Handle h = make_handle();
  // The expected 2 is the number of assignment lines in kPolicy.
  EXPECT_EQ(audit_load_policy_text(h.get(), kPolicy.data(), static_cast<uint32_t>(kPolicy.size())), 2);
  EXPECT_EQ(load(h.get(), kLedger), 0) << last_error(h.get());
  return h;
}

// A database image whose `expenses` table holds exactly `amounts`, in rowid
// order, made by the C++ engine.
std::vector<uint8_t> image_with_amounts(const std::vector<int64_t>& amounts) {
  // Fills `expenses` directly with SQL instead of importing CSV. This way amounts the importer
  // refuses, such as negatives and the int64 extremes, can still be stored.
  ledgrove::AuditEngine engine(":memory:", nullptr);
  engine.ensure_schema();
  for (size_t i = 0; i < amounts.size(); ++i) {
    // Each row gets entry_id R0, R1, … and the flag 'OK'. The amount is written as a bare integer
    // literal, filling the eight columns in table order.
    engine.exec_sql(("INSERT INTO expenses VALUES ('R" + std::to_string(i) +
                     "','E','ENG','MEAL','2026-01'," + std::to_string(amounts[i]) + ",'','OK');")
                        .c_str());
  }
  // These serialized bytes are the form that audit_load_db_bytes takes.
  return engine.export_db_bytes();
}

// Narrows the size to uint32_t; an empty vector may pass a null data pointer.
int load_image(AuditHandle* h, const std::vector<uint8_t>& image) {
  return audit_load_db_bytes(h, image.data(), static_cast<uint32_t>(image.size()));
}

// What a caller can observe of a handle's stored audit.
struct Snapshot {
  int64_t rows;
  int64_t total;
  std::vector<int64_t> cents;
  std::string dept_json;
  // The defaulted equality compares all four fields, so a test can check that a failed call
  // changed none of what a caller can read.
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(AuditHandle* h) {
  // or_null keeps a null department result comparable, so a snapshot can be taken even when that
  // query fails.
  return {audit_query_row_count(h), audit_query_total_cents(h), row_cents(h),
          or_null(audit_query_dept_totals_json(h))};
}

// --- handles and the null handle ---------------------------------------------

TEST(CapiHandle, NullHandleGetsEachEntryPointsNullValue) {
  // An untouched second handle. Its empty message at the end shows that null-handle calls never
  // write into another handle.
  Handle witness = make_handle();
  const uint8_t byte = 0;
  AuditLoadResult out{};
  // A marker value, so the test can see that a load on the null handle leaves the caller's record
  // alone.
  out.total_rows = 77;

  // The null handle has a fixed message of its own, since there is no handle to store one in.
  EXPECT_STREQ(audit_last_error(nullptr), "null AuditHandle");
  // For a null handle, status calls return -1, counts and sums return 0, and the SQL and row-cents
  // pointers return null.
  EXPECT_EQ(audit_load_csv(nullptr, bytes(kLedger), 10, 1, &out), -1);
  EXPECT_EQ(out.total_rows, 77u);
  EXPECT_EQ(audit_set_policy_kv(nullptr, "TRAVEL_MAX_CENTS", "1"), -1);
  EXPECT_EQ(audit_load_policy_text(nullptr, "A=1", 3), -1);
  EXPECT_EQ(audit_load_policy_fopen(nullptr, "/nonexistent"), -1);
  EXPECT_EQ(audit_load_policy_from_url(nullptr, "https://example.invalid/p", "/nonexistent"), -1);
  EXPECT_EQ(audit_get_travel_limit(nullptr), 0);
  EXPECT_EQ(audit_load_db_bytes(nullptr, &byte, 1), -1);
  // Unlike the SQL query, the department totals give a non-null "[]" for a null handle. A handle's
  // own empty result is a different buffer.
  EXPECT_STREQ(audit_query_dept_totals_json(nullptr), "[]");
  EXPECT_EQ(audit_query_sql_json(nullptr, "SELECT 1;"), nullptr);
  EXPECT_EQ(audit_query_total_cents(nullptr), 0);
  EXPECT_EQ(audit_query_row_count(nullptr), 0);
  EXPECT_EQ(audit_row_cents_ptr(nullptr), nullptr);
  EXPECT_EQ(audit_row_cents_count(nullptr), 0u);
  EXPECT_EQ(audit_sum_row_cents_fast(nullptr), 0);
  // Returns nothing; the call only has to return normally.
  audit_enable_host_log(nullptr, 1);

  EXPECT_EQ(last_error(witness.get()), "");
}

TEST(CapiHandle, LiveHandlesAreCounted) {
  // Other handles may be alive in the process, so only differences from this baseline are checked.
  const int before = audit_active_instances();
  AuditHandle* a = audit_create(nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(audit_active_instances(), before + 1);
  // An explicit in-memory path with an empty VFS name also gives a working, counted handle.
  AuditHandle* b = audit_create(":memory:", "");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(audit_active_instances(), before + 2);

  // A fresh handle works and has no failure yet.
  EXPECT_EQ(last_error(a), "");
  EXPECT_EQ(load(a, kLedger), 0);
  EXPECT_EQ(audit_query_row_count(a), 3);
  audit_enable_host_log(a, 1);
  EXPECT_EQ(last_error(a), "");

  audit_destroy(a);
  EXPECT_EQ(audit_active_instances(), before + 1);
  // Destroying null is accepted and changes no count.
  audit_destroy(nullptr);
  EXPECT_EQ(audit_active_instances(), before + 1);
  audit_destroy(b);
  EXPECT_EQ(audit_active_instances(), before);
}

TEST(CapiHandle, UnknownVfsGivesNullAndCountsNothing) {
  const int before = audit_active_instances();
  // Both names are refused with null and no count change, so a failed create never leaves a
  // half-counted handle.
  for (const char* vfs : {"no-such-vfs", "opfs-sahpool"}) {
    EXPECT_EQ(audit_create(nullptr, vfs), nullptr) << vfs;
    EXPECT_EQ(audit_active_instances(), before) << vfs;
  }
}

// The version text is exactly what the linked SQLite library reports about itself.
TEST(CapiHandle, SqliteVersionIsTheLinkedLibrarys) {
  EXPECT_STREQ(audit_sqlite_version(), sqlite3_libversion());
}

// --- audit_load_csv --------------------------------------------------------------

TEST(CapiLoadCsv, SuccessFillsTheRecordWithReservedZero) {
  Handle h = make_handle();
  AuditLoadResult out;
  // Fills the record with a byte pattern, so any field the load failed to write would show that
  // pattern instead of a real value.
  std::memset(&out, 0xAB, sizeof out);
  // Six data rows in total: kLedger's three, one whose quoted amount holds a comma, one with only
  // four columns, and one with a malformed amount. Only kLedger's three count as valid.
  const std::string csv = std::string(kLedger) +
                          "C1,E4,OPS,MEAL,2026-01,\"1,000.00\",comma in quotes\n"
                          "D1,E5,OPS,MEAL\n"
                          "E1,E6,OPS,MEAL,2026-01,12.5x,malformed amount\n";
  ASSERT_EQ(load(h.get(), csv, 1, &out), 0) << last_error(h.get());
  EXPECT_EQ(out.total_rows, 6u);
  EXPECT_EQ(out.valid_rows, 3u);
  EXPECT_EQ(out.bad_col_rows, 1u);
  EXPECT_EQ(out.quoted_comma_rows, 1u);
  EXPECT_EQ(out.policy_violations, 2u);  // 10.00 and 5.00 are below the default minimum
  EXPECT_EQ(out.reserved, 0u);
  // Only valid rows are summed: 1000 + 2000 + 500 = 3500. The maximum is A2's 2000.
  EXPECT_EQ(out.sum_cents, 3500);
  EXPECT_EQ(out.max_cents, 2000);
}

TEST(CapiLoadCsv, NullRecordStillImports) {
  Handle h = make_handle();
  // A null record pointer is allowed; the rows still import, and the cents come back in file
  // order.
  EXPECT_EQ(load(h.get(), kLedger, 1, nullptr), 0);
  EXPECT_EQ(audit_query_row_count(h.get()), 3);
  EXPECT_EQ(row_cents(h.get()), (std::vector<int64_t>{1000, 2000, 500}));
}

TEST(CapiLoadCsv, NullDataWithZeroLengthImportsNothing) {
  Handle h = make_handle();
  AuditLoadResult out;
  std::memset(&out, 0xAB, sizeof out);
  // Null data with zero length is an empty, successful import. The count afterwards is 0, not the
  // -1 of a fresh handle, so even an empty import leaves an `expenses` table.
  EXPECT_EQ(audit_load_csv(h.get(), nullptr, 0, 0, &out), 0) << last_error(h.get());
  EXPECT_EQ(out.total_rows, 0u);
  EXPECT_EQ(out.reserved, 0u);
  EXPECT_EQ(audit_query_row_count(h.get()), 0);
}

TEST(CapiLoadCsv, ReplaceFlagIsAnyNonZeroValue) {
  Handle h = make_handle();
  ASSERT_EQ(load(h.get(), kLedger, 0), 0);
  const std::string more = std::string(kHeader) + "Z9,E9,HR,MEAL,2026-02,30.00,x\n";
  ASSERT_EQ(load(h.get(), more, 0), 0);
  // With replace 0 the row is appended: 3 + 1 = 4.
  EXPECT_EQ(audit_query_row_count(h.get()), 4);  // appended
  ASSERT_EQ(load(h.get(), more, 2), 0);
  // Replace 2 counts as true, so only the one new row remains.
  EXPECT_EQ(audit_query_row_count(h.get()), 1);  // replaced
}

// One import expected to fail. code is the expected return value and error_prefix the expected
// start of the last-error text. null_len is the length sent with the raw data pointer.
struct FailingImport {
  const char* name;
  const uint8_t* data;  // null: use `csv`
  uint32_t null_len;
  std::string csv;
  int code;
  std::string error_prefix;
};

// A null pointer with a non-zero length gives -1. An unclosed quote, in the header or at the end
// of the data, gives -2. A negative amount gives -3.
std::vector<FailingImport> failing_imports() {
  return {
      {"null pointer", nullptr, 5, "", -1, "null CSV pointer"},
      {"unclosed header", nullptr, 0, "entry_id,\"emp_code,dept\n", -2, "Unclosed quote in CSV header"},
      {"unclosed row", nullptr, 0, std::string(kHeader) + "Q1,E1,ENG,MEAL,2026-01,\"20.00,x\n", -2,
       "Unclosed quote at EOF"},
      {"negative", nullptr, 0, std::string(kNegativeLedger), -3,
       "Negative rate -4500 cents at row 2 (line 3)"},
  };
}

int run(AuditHandle* h, const FailingImport& c, int replace, AuditLoadResult* out) {
  // An empty csv picks the raw-pointer path, so the null case passes nullptr with length 5.
  if (c.csv.empty()) return audit_load_csv(h, c.data, c.null_len, replace, out);
  return load(h, c.csv, replace, out);
}

TEST(CapiLoadCsv, FailuresGiveMinusTheCodeAndLeaveRecordAndAuditAlone) {
  for (const FailingImport& c : failing_imports()) {
    // Each failure is tried both appending and replacing, so a replacing import must not drop the
    // old rows before it fails.
    for (int replace : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (replace ? " replacing" : " appending"));
      // Each pass starts from a fresh kLedger handle, so one case's state cannot leak into the
      // next.
      Handle h = ledger_handle();
      const Snapshot before = snapshot(h.get());

      AuditLoadResult out;
      std::memset(&out, 0xAB, sizeof out);
      AuditLoadResult untouched;
      std::memset(&untouched, 0xAB, sizeof untouched);
      EXPECT_EQ(run(h.get(), c, replace, &out), c.code);
      // The record must match a second buffer filled with the same pattern byte for byte. A failed
      // import therefore writes no field, not even reserved.
      EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
      // rfind with position 0 only matches at the start, so this checks a prefix; the rest of the
      // message may carry detail.
      EXPECT_EQ(last_error(h.get()).rfind(c.error_prefix, 0), 0u) << last_error(h.get());

      // Rows, total, cached cents and department totals all match the state before the failed
      // import.
      EXPECT_EQ(snapshot(h.get()), before);
    }
  }
}

TEST(CapiLoadCsv, LastErrorOutlivesLaterSuccesses) {
  Handle h = make_handle();
  ASSERT_EQ(load(h.get(), kNegativeLedger), -3);
  // Copied now so it can be compared after the successful calls below.
  const std::string message = last_error(h.get());
  EXPECT_NE(message.find("-4500"), std::string::npos);

  EXPECT_EQ(load(h.get(), kLedger), 0);
  EXPECT_EQ(audit_set_policy_kv(h.get(), "MEAL_MAX_CENTS", "1"), 0);
  EXPECT_NE(audit_query_sql_json(h.get(), "SELECT 1;"), nullptr);
  EXPECT_NE(audit_query_dept_totals_json(h.get()), nullptr);
  EXPECT_EQ(audit_query_total_cents(h.get()), 3500);
  // None of the successful calls above cleared or replaced the message; only failures write it.
  EXPECT_EQ(last_error(h.get()), message);
}

// --- policy ----------------------------------------------------------------------

// A policy file that is removed again at the end of the test.
class PolicyFile {
 public:
  // The name holds the process id, so separate test processes never share a file. Two PolicyFile
  // objects alive at once in one process would use the same path.
  explicit PolicyFile(std::string_view text)
      : path((std::filesystem::temp_directory_path() /
              ("ledgrove-capi-policy-" + std::to_string(getpid()) + ".cfg"))
                 .string()) {
    // Binary mode writes the text byte for byte, line endings included.
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // Runs even when the test's expectations failed, so no file is left behind.
  ~PolicyFile() { std::remove(path.c_str()); }
  const std::string path;
};

TEST(CapiPolicy, TravelLimitBelongsToEachHandle) {
  Handle a = make_handle();
  Handle b = make_handle();
  // 250000 is a new handle's default travel ceiling.
  EXPECT_EQ(audit_get_travel_limit(a.get()), 250000);
  EXPECT_EQ(audit_set_policy_kv(a.get(), "TRAVEL_MAX_CENTS", "9999999"), 0);
  EXPECT_EQ(audit_get_travel_limit(a.get()), 9999999);
  // Setting the ceiling on a leaves b at the default, so policy is per handle.
  EXPECT_EQ(audit_get_travel_limit(b.get()), 250000);

  // The RND allowance is not part of the reported ceiling.
  EXPECT_EQ(audit_set_policy_kv(b.get(), "RND_EXTRA_TRAVEL_CENTS", "75000"), 0);
  EXPECT_EQ(audit_get_travel_limit(b.get()), 250000);
}

TEST(CapiPolicy, SetKeyAcceptsWhatThePolicyIgnores) {
  Handle h = make_handle();
  // Keys are matched case-sensitively. A lower-case name and an unknown key both return 0 and
  // change nothing.
  EXPECT_EQ(audit_set_policy_kv(h.get(), "travel_max_cents", "1"), 0);
  EXPECT_EQ(audit_set_policy_kv(h.get(), "NO_SUCH_KEY", "1"), 0);
  EXPECT_EQ(audit_get_travel_limit(h.get()), 250000);
  // A non-numeric value is still accepted, reads as 0, and sets no error message.
  EXPECT_EQ(audit_set_policy_kv(h.get(), "TRAVEL_MAX_CENTS", "abc"), 0);
  EXPECT_EQ(audit_get_travel_limit(h.get()), 0);
  EXPECT_EQ(last_error(h.get()), "");
}

TEST(CapiPolicy, NullArgumentsGiveMinusOneAndKeepTheLastError) {
  Handle h = make_handle();
  // A real failure comes first, so the test can check that the null-argument calls below leave its
  // message in place.
  ASSERT_EQ(audit_load_policy_fopen(h.get(), "/nonexistent/policy.cfg"), -5);
  const std::string message = last_error(h.get());
  // An existing file, so the URL call below can only fail because of its null URL.
  PolicyFile file("TRAVEL_MAX_CENTS=1\n");

  EXPECT_EQ(audit_set_policy_kv(h.get(), "TRAVEL_MAX_CENTS", nullptr), -1);
  EXPECT_EQ(audit_set_policy_kv(h.get(), nullptr, "1"), -1);
  EXPECT_EQ(audit_load_policy_text(h.get(), nullptr, 3), -1);
  EXPECT_EQ(audit_load_policy_fopen(h.get(), nullptr), -1);
  EXPECT_EQ(audit_load_policy_from_url(h.get(), nullptr, file.path.c_str()), -1);
  EXPECT_EQ(audit_load_policy_from_url(h.get(), "https://example.invalid/p", nullptr), -1);

  // None of the refused calls changed the ceiling.
  EXPECT_EQ(audit_get_travel_limit(h.get()), 250000);
  EXPECT_EQ(last_error(h.get()), message);
}

TEST(CapiPolicy, TextCountsAssignmentLines) {
  struct Case {
    std::string_view text;
    int count;
    int64_t travel;
  };
  // In the last case, a CRLF line still sets 77, a line with no '=' is not counted, and a final
  // assignment without a newline is counted, for a total of 2.
  const Case cases[] = {
      {"", 0, 250000},
      {"# only a comment\n", 0, 250000},
      {"TRAVEL_MAX_CENTS=1234\n# comment\nMEAL_MAX_CENTS=1\n", 2, 1234},
      {"TRAVEL_MAX_CENTS=77\r\nno assignment here\nAPPROVER=x", 2, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    Handle h = make_handle();
    EXPECT_EQ(audit_load_policy_text(h.get(), c.text.data(), static_cast<uint32_t>(c.text.size())),
              c.count);
    EXPECT_EQ(audit_get_travel_limit(h.get()), c.travel);
  }
}

TEST(CapiPolicy, TextIsReadOnlyUpToItsLength) {
  Handle h = make_handle();
  const char text[] = "TRAVEL_MAX_CENTS=12345";
  // The text is cut at 19 bytes, so the value parsed is 12. The length, not the terminator, ends
  // the text.
  EXPECT_EQ(audit_load_policy_text(h.get(), text, 19), 1);  // "TRAVEL_MAX_CENTS=12"
  EXPECT_EQ(audit_get_travel_limit(h.get()), 12);
}

TEST(CapiPolicy, FileAndUrlEntryPointsAgree) {
  // Three assignment lines, so each loader returns 3 and sets the ceiling to 275000.
  PolicyFile file("# test policy\nTRAVEL_MAX_CENTS=275000\nPOLICY_VERSION=t1\nAPPROVER=x\n");
  const std::string missing = "/nonexistent/dir/policy.cfg";
  const std::string missing_prefix = "fopen failed for " + missing + ": ";

  using Loader = int (*)(AuditHandle*, const char*);
  // Captureless lambdas convert to plain function pointers. The second adds a URL but reads the
  // same local path, and both must give the same results.
  const Loader loaders[] = {
      [](AuditHandle* h, const char* path) { return audit_load_policy_fopen(h, path); },
      [](AuditHandle* h, const char* path) {
        return audit_load_policy_from_url(h, "https://example.invalid/policy.cfg", path);
      },
  };
  for (Loader loader : loaders) {
    Handle h = make_handle();
    EXPECT_EQ(loader(h.get(), file.path.c_str()), 3);
    EXPECT_EQ(audit_get_travel_limit(h.get()), 275000);
    EXPECT_EQ(last_error(h.get()), "");

    // A missing file gives -5 and keeps the earlier ceiling of 275000. The message starts "fopen
    // failed for <path>: " and carries further text after it.
    EXPECT_EQ(loader(h.get(), missing.c_str()), -5);
    EXPECT_EQ(last_error(h.get()).rfind(missing_prefix, 0), 0u) << last_error(h.get());
    EXPECT_GT(last_error(h.get()).size(), missing_prefix.size());
    EXPECT_EQ(audit_get_travel_limit(h.get()), 275000);
  }
}

// --- JSON ------------------------------------------------------------------------

TEST(CapiJson, DepartmentTotalsOfASmallLedger) {
  Handle h = ledger_handle();
  // Compared byte for byte with the expected text.
  EXPECT_EQ(or_null(audit_query_dept_totals_json(h.get())), kLedgerDeptJson);
  EXPECT_EQ(audit_query_total_cents(h.get()), 3500);
  EXPECT_EQ(audit_query_row_count(h.get()), 3);
}

TEST(CapiJson, EmptyExpensesGiveTheHandlesOwnEmptyArray) {
  Handle h = make_handle();
  // A header-only import: the table exists but is empty, so the result is "[]" and the totals are
  // 0, not -1.
  ASSERT_EQ(load(h.get(), kHeader), 0);
  const char* json = audit_query_dept_totals_json(h.get());
  EXPECT_STREQ(json, "[]");
  // The handle's "[]" lives in a different buffer from the one returned for a null handle.
  EXPECT_NE(json, audit_query_dept_totals_json(nullptr));
  EXPECT_EQ(audit_query_total_cents(h.get()), 0);
  EXPECT_EQ(audit_query_row_count(h.get()), 0);
}

TEST(CapiJson, DepartmentTextIsEscapedAndWhole) {
  struct Case {
    const char* sql_text;  // an SQL expression for the department
    std::string json;      // how it stands between the quotes
  };
  const std::string long_dept(200, 'D');
  const Case cases[] = {
      {"'E\"Q'", "E\\\"Q"},
      {"'back\\slash'", "back\\\\slash"},
      {"'a' || char(9) || 'b' || char(10) || char(13) || char(1) || char(31)",
       "a\\tb\\n\\r\\u0001\\u001f"},
      {"'caf\xC3\xA9/\x7F'", "caf\xC3\xA9/\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql_text);
    Handle h = ledger_handle();
    // The UPDATE runs through the SQL entry point, which gives non-null text for a statement with
    // no rows. All three rows then share one department, so the result is a single entry of 3500
    // cents with A2's one violation.
    const std::string update = std::string("UPDATE expenses SET dept = ") + c.sql_text + ";";
    ASSERT_NE(audit_query_sql_json(h.get(), update.c_str()), nullptr) << last_error(h.get());
    EXPECT_EQ(or_null(audit_query_dept_totals_json(h.get())),
              "[{\"dept\":\"" + c.json + "\",\"rows\":3,\"sum_cents\":3500,\"violations\":1}]");
  }

  Handle h = ledger_handle();
  // A 200-character department comes back whole, so department text is not cut at a fixed length.
  ASSERT_NE(audit_query_sql_json(h.get(), ("UPDATE expenses SET dept = '" + long_dept + "';").c_str()),
            nullptr);
  EXPECT_EQ(or_null(audit_query_dept_totals_json(h.get())),
            "[{\"dept\":\"" + long_dept + "\",\"rows\":3,\"sum_cents\":3500,\"violations\":1}]");
}

TEST(CapiJson, QuotedDepartmentFromTheLedger) {
  Handle h = make_handle();
  // The CSV's doubled quote inside a quoted field becomes one quote, which the JSON then escapes.
  // 2000 cents of TRAVEL is under the default 250000 ceiling, so there are no violations.
  ASSERT_EQ(load(h.get(), std::string(kHeader) + "Q1,E1,\"E\"\"Q\",TRAVEL,2026-01,20.00,x\n"), 0);
  EXPECT_EQ(or_null(audit_query_dept_totals_json(h.get())),
            R"([{"dept":"E\"Q","rows":1,"sum_cents":2000,"violations":0}])");
}

TEST(CapiJson, SqlResultText) {
  Handle h = ledger_handle();
  // Column names come from the alias or the column name. Integers are written bare and text is
  // quoted; rows are in rowid order.
  EXPECT_EQ(or_null(audit_query_sql_json(
                h.get(), "SELECT entry_id AS id, amount_cents, policy_flag FROM expenses ORDER BY rowid;")),
            R"({"columns":["id","amount_cents","policy_flag"],"rows":)"
            R"([["A1",1000,"OK"],["A2",2000,"OVER_MEAL"],["B1",500,"OK"]]})");
  // Without aliases, the column names are the expression text itself. The real 2.5 is written bare
  // and NULL becomes null.
  EXPECT_EQ(or_null(audit_query_sql_json(h.get(), "SELECT -7, 2.5, NULL, 'x';")),
            R"({"columns":["-7","2.5","NULL","'x'"],"rows":[[-7,2.5,null,"x"]]})");
}

TEST(CapiJson, WritingStatementsLeaveTheRowCentsAlone) {
  Handle h = ledger_handle();
  // A statement that returns no rows gives empty columns and rows.
  EXPECT_EQ(or_null(audit_query_sql_json(h.get(), "DELETE FROM expenses WHERE dept = 'ENG';")),
            R"({"columns":[],"rows":[]})");
  // The row count follows the table, while the cached cents still hold the three imported values.
  // SQL statements do not refresh them.
  EXPECT_EQ(audit_query_row_count(h.get()), 1);
  EXPECT_EQ(row_cents(h.get()), (std::vector<int64_t>{1000, 2000, 500}));
}

TEST(CapiJson, FailuresKeepThePreviousTextUntilASuccessReplacesIt) {
  Handle h = ledger_handle();
  // Dropping the table succeeds; the calls below then fail for lack of it.
  ASSERT_NE(audit_query_sql_json(h.get(), "DROP TABLE expenses;"), nullptr);
  // kept points into the handle's result buffer. The test checks that the failures below leave
  // that text intact.
  const char* kept = audit_query_sql_json(h.get(), "SELECT 7 AS n;");
  ASSERT_STREQ(kept, R"({"columns":["n"],"rows":[[7]]})");

  EXPECT_EQ(audit_query_dept_totals_json(h.get()), nullptr);
  EXPECT_EQ(last_error(h.get()), "no such table: expenses");
  EXPECT_EQ(audit_query_sql_json(h.get(), "SELEC 1;"), nullptr);
  EXPECT_EQ(last_error(h.get()), "near \"SELEC\": syntax error");
  // Null SQL gives null without replacing the stored message.
  EXPECT_EQ(audit_query_sql_json(h.get(), nullptr), nullptr);
  EXPECT_EQ(last_error(h.get()), "near \"SELEC\": syntax error");
  // A statement that is only a comment has nothing to run. It gives null and stores SQLite's
  // message for its OK code.
  EXPECT_EQ(audit_query_sql_json(h.get(), " -- nothing to run"), nullptr);
  EXPECT_EQ(last_error(h.get()), "not an error");
  EXPECT_STREQ(kept, R"({"columns":["n"],"rows":[[7]]})");

  // A success is what overwrites the buffer.
  EXPECT_STREQ(audit_query_sql_json(h.get(), "SELECT 8 AS n;"), R"({"columns":["n"],"rows":[[8]]})");
}

TEST(CapiJson, DoubleQuotedWordIsAnIdentifier) {
  Handle h = ledger_handle();
  // The connection does not treat double-quoted words as string literals, so "ENG" names a missing
  // column.
  EXPECT_EQ(audit_query_sql_json(h.get(), "SELECT * FROM expenses WHERE dept = \"ENG\";"), nullptr);
  EXPECT_EQ(last_error(h.get()), "no such column: ENG");
}

TEST(CapiJson, FreshHandleHasNoTables) {
  Handle h = make_handle();
  // Creating a handle creates no table. The scalar queries give -1, and the row-cents calls give
  // null, 0 and 0.
  EXPECT_EQ(audit_query_dept_totals_json(h.get()), nullptr);
  EXPECT_EQ(last_error(h.get()), "no such table: expenses");
  EXPECT_EQ(audit_query_total_cents(h.get()), -1);
  EXPECT_EQ(audit_query_row_count(h.get()), -1);
  EXPECT_EQ(last_error(h.get()), "no such table: expenses");
  EXPECT_EQ(audit_row_cents_ptr(h.get()), nullptr);
  EXPECT_EQ(audit_row_cents_count(h.get()), 0u);
  EXPECT_EQ(audit_sum_row_cents_fast(h.get()), 0);
}

// --- database images ---------------------------------------------------------

TEST(CapiImage, EngineExportLoadsIntoAHandle) {
  // Re-importing A1 moves it to the end of the rowid order: 500 then 3000.
  ledgrove::AuditEngine engine(":memory:", nullptr);
  // Builds the image with the C++ engine under kPolicy, so the flags come from the same meal
  // ceiling.
  engine.load_policy_text(kPolicy.data(), kPolicy.size());
  const std::string csv = std::string(kHeader) +
                          "A1,E1,ENG,MEAL,2026-01,10.00,x\n"
                          "B1,E3,FIN,MEAL,2026-01,5.00,x\n"
                          "A1,E1,ENG,MEAL,2026-01,30.00,x\n";
  // The third row's 30.00 A1 replaces the first A1 row, leaving two rows in the image.
  engine.load_csv(bytes(csv), static_cast<uint32_t>(csv.size()), true);
  const std::vector<uint8_t> image = engine.export_db_bytes();

  Handle h = ledger_handle();
  // Loading the image replaces the handle's three kLedger rows entirely.
  ASSERT_EQ(load_image(h.get(), image), 0) << last_error(h.get());
  EXPECT_EQ(row_cents(h.get()), (std::vector<int64_t>{500, 3000}));
  EXPECT_EQ(audit_query_total_cents(h.get()), 3500);
  // The fast sum over the cached cents agrees with the SQL total.
  EXPECT_EQ(audit_sum_row_cents_fast(h.get()), audit_query_total_cents(h.get()));
  EXPECT_EQ(or_null(audit_query_dept_totals_json(h.get())),
            R"([{"dept":"ENG","rows":1,"sum_cents":3000,"violations":1},)"
            R"({"dept":"FIN","rows":1,"sum_cents":500,"violations":0}])");

  // The fresh connection reads double-quoted words as identifiers too.
  EXPECT_EQ(audit_query_sql_json(h.get(), "SELECT 1 FROM expenses WHERE dept = \"ENG\";"), nullptr);
  EXPECT_EQ(last_error(h.get()), "no such column: ENG");

  // The loaded copy is writable: a following import goes into it.
  ASSERT_EQ(load(h.get(), std::string(kHeader) + "C1,E9,HR,MEAL,2026-02,20.00,x\n", 0), 0);
  // The image's two rows plus the appended one make 3.
  EXPECT_EQ(audit_query_row_count(h.get()), 3);
}

TEST(CapiImage, RefusedImagesKeepTheHandlesDatabase) {
  std::vector<uint8_t> no_expenses;
  std::vector<uint8_t> never_written;
  {
    ledgrove::AuditEngine engine(":memory:", nullptr);
    // An image taken before any table exists.
    never_written = engine.export_db_bytes();
    engine.exec_sql("CREATE TABLE other (x INTEGER);");
    // An image holding only an unrelated table.
    no_expenses = engine.export_db_bytes();
  }
  const std::vector<uint8_t> garbage(100, 'x');
  const uint8_t one_byte = 0;
  struct Case {
    const char* name;
    const uint8_t* data;
    uint32_t len;
    int code;
    std::string error;
  };
  // Empty input gives -1 before anything is opened. Unreadable bytes and images without `expenses`
  // give -4 with SQLite's message.
  const Case cases[] = {
      {"null data", nullptr, 0, -1, "empty .db buffer"},
      {"null data, non-zero length", nullptr, 10, -1, "empty .db buffer"},
      {"zero length", &one_byte, 0, -1, "empty .db buffer"},
      {"garbage", garbage.data(), static_cast<uint32_t>(garbage.size()), -4, "file is not a database"},
      {"no expenses table", no_expenses.data(), static_cast<uint32_t>(no_expenses.size()), -4,
       "no such table: expenses"},
      {"never written", never_written.data(), static_cast<uint32_t>(never_written.size()), -4,
       "no such table: expenses"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle h = ledger_handle();
    const Snapshot before = snapshot(h.get());
    EXPECT_EQ(audit_load_db_bytes(h.get(), c.data, c.len), c.code);
    EXPECT_EQ(last_error(h.get()), c.error);
    EXPECT_EQ(snapshot(h.get()), before);
    // After each refused image the old database still takes appends: 3 + 1 = 4 rows.
    EXPECT_EQ(load(h.get(), std::string(kHeader) + "C1,E9,HR,MEAL,2026-02,20.00,x\n", 0), 0);
    EXPECT_EQ(audit_query_row_count(h.get()), 4);
  }
}

// --- audit_sum_row_cents_fast --------------------------------------------------

TEST(CapiFastSum, EqualsThePlainSumForEveryTailLength) {
  // Lengths 0 to 17 cover every remainder left after groups of eight, plus two full groups.
  for (size_t n = 0; n <= 17; ++n) {
    SCOPED_TRACE(n);
    std::vector<int64_t> amounts;
    int64_t expected = 0;
    for (size_t i = 0; i < n; ++i) {
      // Distinct amounts, e.g. 1000003, 2000013 and 3000023 for i = 0, 1, 2, so a value skipped or
      // summed twice changes the total.
      amounts.push_back(static_cast<int64_t>((i + 1) * 1000003 + (i % 3) * 7));
      expected += amounts.back();
    }
    Handle h = make_handle();
    ASSERT_EQ(load_image(h.get(), image_with_amounts(amounts)), 0) << last_error(h.get());
    EXPECT_EQ(audit_row_cents_count(h.get()), n);
    // An empty table gives a null pointer; any rows give a non-null one.
    EXPECT_EQ(audit_row_cents_ptr(h.get()) == nullptr, n == 0);
    EXPECT_EQ(audit_sum_row_cents_fast(h.get()), expected);
    EXPECT_EQ(audit_query_total_cents(h.get()), expected);
  }
}

TEST(CapiFastSum, WrapsAroundModulo2To64) {
  static constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  static constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    std::vector<int64_t> amounts;
    int64_t sum;
  };
  const Case cases[] = {
      {{kMax, 1}, kMin},
      {{kMin, -1}, kMax},
      // Each of the eight partial sums overflows: 16 * kMax == -16 mod 2^64.
      {[] {
         std::vector<int64_t> v(16, kMax);
         v.push_back(1);
         return v;
       }(),
       -15},
  };
  for (const Case& c : cases) {
    Handle h = make_handle();
    ASSERT_EQ(load_image(h.get(), image_with_amounts(c.amounts)), 0) << last_error(h.get());
    EXPECT_EQ(audit_sum_row_cents_fast(h.get()), c.sum);
  }
}

// A hook written in C++ that throws: the import that called it fails with
// AUDIT_E_OTHER and the exception's text, rolls back, and nothing unwinds
// into the C caller.
TEST(Hooks, AnExceptionFromAHookStopsAtTheEntryPoint) {
  const std::string ledger =
      "entry_id,emp_code,dept,category,period,amount,note\nA1,E1,ENG,MEAL,2026-01,10.00,x\n";
  Handle h = make_handle();
  ASSERT_EQ(load(h.get(), ledger), 0);
  // A captureless lambda, so it converts to the plain callback pointer the C interface takes.
  const auto refuse = [](uint64_t, uint64_t, void*) { throw std::runtime_error("stop the import"); };
  ASSERT_EQ(audit_set_progress_callback(h.get(), refuse, nullptr), 0);
  EXPECT_EQ(load(h.get(), ledger + "A2,E2,OPS,MEAL,2026-01,20.00,y\n"), AUDIT_E_OTHER);
  EXPECT_EQ(last_error(h.get()), "stop the import");
  // The failure came from an exception, not from SQLite, so the extended result code stays 0.
  EXPECT_EQ(audit_last_error_code(h.get()), 0);
  // The failed import was rolled back: the table still holds the first load's one row, and the
  // cached cents still hold one value.
  EXPECT_EQ(audit_query_row_count(h.get()), 1);
  EXPECT_EQ(audit_row_cents_count(h.get()), 1u);
}

}  // namespace
