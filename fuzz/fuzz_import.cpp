// The whole import through the C interface. The input is a mode byte,
// then policy text and a ledger separated by a line "%%". On success the
// summary's counts add up, the cache sums to sum_cents and the fast sum
// agrees; on failure the three tables and the cache are exactly as before.
//
// For speed one handle serves every input, reset first to an image (with
// or without a stored audit) and the default policy; the mode bit
// kFreshHandle takes a new handle on a plain in-memory database.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <ledgrove/audit.h>
#include <ledgrove/csv.h>

#include "engine/audit_engine.h"

#include "fuzz/fuzz_check.h"
#include "fuzz/reference_scanner.h"
#include "fuzz/state_dump.h"

namespace {

__extension__ typedef __int128 Wide;

enum Mode : uint8_t { kReplace = 1, kPrefill = 2, kNullOut = 4, kFreshHandle = 8 };

const char kBaseLedger[] =
    "entry_id,emp_code,dept,category,period,amount,note\n"
    "E1,EMP1,ENG,MEAL,2026-01,45.10,lunch\n"
    "E2,EMP2,RND,TRAVEL,2026-01,2800.00,\"trip, two days\"\n"
    "E3,EMP3,FIN\n"
    "E4,EMP4,HR,SALARY,2026-02,25000.00,pay\n";

const char kSeparator[] = "\n%%\n";
const char kSentinelError[] = "empty .db buffer";

struct Images {
  std::vector<uint8_t> empty;  // the schema, no rows
  std::vector<uint8_t> base;   // kBaseLedger imported
};

const Images& images() {
  static const Images images = [] {
    Images made;
    ledgrove::AuditEngine empty(nullptr, nullptr);
    empty.ensure_schema();
    made.empty = empty.export_db_bytes();
    ledgrove::AuditEngine base(nullptr, nullptr);
    base.load_csv(reinterpret_cast<const uint8_t*>(kBaseLedger), sizeof kBaseLedger - 1, true);
    made.base = base.export_db_bytes();
    return made;
  }();
  return images;
}

const char* const kDefaultPolicy[12][2] = {
    {"MIN_RATE_CENTS", "1500"},        {"SALARY_MAX_CENTS", "2500000"}, {"BONUS_MAX_CENTS", "1000000"},
    {"OVERTIME_MAX_CENTS", "200000"},  {"TRAVEL_MAX_CENTS", "250000"},  {"MEAL_MAX_CENTS", "12000"},
    {"LODGING_MAX_CENTS", "180000"},   {"TRANSIT_MAX_CENTS", "40000"},  {"STIPEND_MAX_CENTS", "100000"},
    {"TRAINING_MAX_CENTS", "300000"},  {"RND_EXTRA_TRAVEL_CENTS", "50000"}, {"POLICY_VERSION", "default"}};

// The shared handle, reset to a known audit, the default policy and a
// known last error. A failed import must leave the audit exactly as it
// was (checked below), so the image is loaded again only after the
// handle's audit changed: most of a reset's cost is the image load.
enum class Held { kUnknown, kEmpty, kBase };
Held g_held = Held::kUnknown;

void load_start_image(AuditHandle* h, bool prefill) {
  const std::vector<uint8_t>& image = prefill ? images().base : images().empty;
  FUZZ_CHECK(audit_load_db_bytes(h, image.data(), static_cast<uint32_t>(image.size())) == 0);
}

AuditHandle* shared_handle() {
  static AuditHandle* const shared = audit_create(nullptr, nullptr);
  FUZZ_CHECK(shared != nullptr);
  return shared;
}

AuditHandle* reset_shared_handle(bool prefill) {
  AuditHandle* const shared = shared_handle();
  const Held wanted = prefill ? Held::kBase : Held::kEmpty;
  if (g_held != wanted) {
    load_start_image(shared, prefill);
    g_held = wanted;
  }
  for (const auto& kv : kDefaultPolicy) FUZZ_CHECK(audit_set_policy_kv(shared, kv[0], kv[1]) == 0);
  FUZZ_CHECK(audit_load_db_bytes(shared, nullptr, 0) == AUDIT_E_MISSING_INPUT);
  return shared;
}

// The stored state and cache a handle starts an input with, by whether
// it holds the base audit; taken once from a handle loaded with the image.
struct Start {
  std::string state;
  std::vector<int64_t> cache;
};

const Start& start_of(bool prefill) {
  static const std::array<Start, 2> starts = [] {
    std::array<Start, 2> made;
    for (const bool base : {false, true}) {
      AuditHandle* const h = audit_create(nullptr, nullptr);
      FUZZ_CHECK(h != nullptr);
      load_start_image(h, base);
      made[base] = Start{fuzzing::dump_state(h), fuzzing::row_cents(h)};
      audit_destroy(h);
    }
    return made;
  }();
  return starts[prefill];
}

// What the import must answer, worked out with the reference scanner and
// the amount parser (itself checked against a reference by fuzz_amounts):
// either the summary's counts and sums, or the failure and its message.
struct Expected {
  int rc = 0;
  std::string message;
  uint32_t total = 0, valid = 0, bad = 0, quoted = 0;
  int64_t sum = 0, max = 0;
  // The rows `expenses` holds after a replacing import, in rowid order:
  // hex of the six stored texts and the amount, as the JSON shows them.
  std::vector<std::string> rows;
};

Expected failure(int rc, const std::string& message) {
  Expected e;
  e.rc = rc;
  e.message = message;
  return e;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// A field's text as stored: unescaped, cut to `keep` bytes but never in
// the middle of a well-formed UTF-8 sequence (which is dropped whole),
// and ending at its first zero byte, as a bound C string does.
std::string stored_text(const uint8_t* ledger, const fuzzing::ReferenceScanner::Record& r, size_t column,
                        size_t keep) {
  std::string text;
  if (column < r.fields.size()) {
    const auto& f = r.fields[column];
    const uint8_t* p = ledger + f.start;
    uint32_t n = f.len;
    if (f.quoted && n >= 2 && p[0] == '"' && p[n - 1] == '"') {
      ++p;
      n -= 2;
    }
    for (uint32_t i = 0; i < n; ++i) {
      text += static_cast<char>(p[i]);
      if (f.quoted && p[i] == '"' && i + 1 < n && p[i + 1] == '"') ++i;
    }
  }
  if (text.size() > keep) {
    auto cont = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    size_t cut = keep;
    if (cont(keep)) {
      size_t lead = keep - 1;
      while (lead > 0 && keep - lead < 4 && cont(lead)) --lead;
      const unsigned char b = static_cast<unsigned char>(text[lead]);
      const size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
      bool whole = length != 0 && lead + length > keep && lead + length <= text.size();
      for (size_t i = lead + 1; whole && i < lead + length; ++i) whole = cont(i);
      if (whole) cut = lead;
    }
    text.resize(cut);
  }
  return text.substr(0, text.find('\0'));
}

void expect_stored_row(Expected& e, const uint8_t* ledger, const fuzzing::ReferenceScanner::Record& r,
                       int64_t amount) {
  static const size_t keep[7] = {31, 31, 23, 23, 15, 0, 255};
  std::string row = "[";
  for (const size_t column : {0, 1, 2, 3, 4, 6}) {
    row += "\"" + hex(stored_text(ledger, r, column, keep[column])) + "\",";
    if (column == 4) row += std::to_string(amount) + ",";
  }
  row.back() = ']';
  // INSERT OR REPLACE: a row with the same entry id goes, the new one
  // comes last.
  const std::string id = row.substr(0, row.find(','));
  for (size_t i = 0; i < e.rows.size(); ++i) {
    if (e.rows[i].compare(0, id.size() + 1, id + ",") == 0) {
      e.rows.erase(e.rows.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  e.rows.push_back(row);
}

Expected expected_import(const uint8_t* ledger, uint32_t len) {
  Expected e;
  fuzzing::ReferenceScanner scanner(ledger, len);
  uint32_t header_cols = 0;
  if (scanner.header(&header_cols) == 1) return failure(AUDIT_E_MALFORMED_CSV, "Unclosed quote in CSV header");
  for (;;) {
    const fuzzing::ReferenceScanner::Record r = scanner.next();
    if (r.rc == 0) return e;
    if (r.rc == -1) return failure(AUDIT_E_MALFORMED_CSV, "Unclosed quote at EOF");
    ++e.total;
    e.quoted += r.quoted_comma;
    if (r.col_count != header_cols) {
      ++e.bad;
      continue;
    }
    const bool has_amount = r.fields.size() > 5;
    const uint8_t* amount_text = has_amount ? ledger + r.fields[5].start : ledger;
    const uint32_t amount_len = has_amount ? r.fields[5].len : 0;
    int64_t amount = 0;
    const int parsed = csv_parse_cents(amount_text, amount_len, &amount);
    if (parsed == CSV_CENTS_NEGATIVE) {
      int64_t signed_amount = 0;
      csv_parse_signed_cents(amount_text, amount_len, &signed_amount);
      char text[128];
      std::snprintf(text, sizeof text, "Negative rate %lld cents at row %u (line %u)",
                    static_cast<long long>(signed_amount), e.total, r.line_number);
      return failure(AUDIT_E_POLICY, text);
    }
    if (parsed != CSV_CENTS_OK) continue;
    if (__builtin_add_overflow(e.sum, amount, &e.sum)) {
      char text[128];
      std::snprintf(text, sizeof text, "Sum overflow at row %u (line %u)", e.total, r.line_number);
      return failure(AUDIT_E_MALFORMED_CSV, text);
    }
    ++e.valid;
    if (amount > e.max) e.max = amount;
    expect_stored_row(e, ledger, r, amount);
  }
}

// The integers of a one-row result, in order.
bool row_of_ints(AuditHandle* h, const char* sql, std::initializer_list<int64_t*> out) {
  const char* json = audit_query_sql_json(h, sql);
  if (json == nullptr) return false;
  const char* at = std::strstr(json, "\"rows\":[[");
  if (at == nullptr) return false;
  at += 9;
  for (int64_t* value : out) {
    char* end = nullptr;
    *value = std::strtoll(at, &end, 10);
    if (end == at || (*end != ',' && *end != ']')) return false;
    at = end + 1;
  }
  return true;
}

void check_success(AuditHandle* h, const AuditLoadResult& r, bool replace) {
  FUZZ_CHECK(r.reserved == 0);
  FUZZ_CHECK(static_cast<uint64_t>(r.valid_rows) + r.bad_col_rows <= r.total_rows);
  FUZZ_CHECK(r.quoted_comma_rows <= r.total_rows && r.policy_violations <= r.valid_rows);

  const std::vector<int64_t> cache = fuzzing::row_cents(h);
  FUZZ_CHECK(cache.size() == r.valid_rows);
  Wide sum = 0;
  int64_t max = 0;
  for (const int64_t c : cache) {
    FUZZ_CHECK(c >= 0);
    sum += c;
    if (c > max) max = c;
  }
  FUZZ_CHECK(sum == r.sum_cents && max == r.max_cents);
  FUZZ_CHECK(audit_sum_row_cents_fast(h) == r.sum_cents);
  // One query for the three stored figures: each query costs a parse.
  int64_t stored_sum = 0, bad_rows = 0, flagged = 0;
  FUZZ_CHECK(row_of_ints(h,
                         "SELECT (SELECT CAST(value AS INTEGER) FROM audit_meta WHERE key='sum_cents'),"
                         "(SELECT COUNT(*) FROM bad_rows),"
                         "(SELECT COUNT(*) FROM expenses WHERE policy_flag != 'OK');",
                         {&stored_sum, &bad_rows, &flagged}));
  FUZZ_CHECK(stored_sum == r.sum_cents);

  if (!replace) return;
  const int64_t stored = audit_query_row_count(h);
  FUZZ_CHECK(stored >= 0 && stored <= r.valid_rows);
  FUZZ_CHECK(bad_rows == r.bad_col_rows);
  if (stored == r.valid_rows) {  // distinct entry ids: SQL sees every row
    FUZZ_CHECK(audit_query_total_cents(h) == r.sum_cents);
    FUZZ_CHECK(flagged == r.policy_violations);
  }
  FUZZ_CHECK(audit_query_dept_totals_json(h) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > UINT32_MAX) return 0;
  const uint8_t mode = data[0];
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const std::string input(rest, size - 1);
  const size_t split = input.find(kSeparator);
  const std::string policy = split == std::string::npos ? std::string() : input.substr(0, split);
  const size_t ledger_at = split == std::string::npos ? 0 : split + sizeof kSeparator - 1;
  const uint8_t* ledger = data + 1 + ledger_at;
  const uint32_t ledger_len = static_cast<uint32_t>(size - 1 - ledger_at);

  shared_handle();
  const bool fresh = (mode & kFreshHandle) != 0;
  AuditHandle* h = fresh ? audit_create(nullptr, nullptr) : reset_shared_handle(mode & kPrefill);
  FUZZ_CHECK(h != nullptr);
  if (fresh && (mode & kPrefill)) {
    FUZZ_CHECK(audit_load_csv(h, reinterpret_cast<const uint8_t*>(kBaseLedger), sizeof kBaseLedger - 1,
                              1, nullptr) == 0);
  }
  if (!policy.empty()) audit_load_policy_text(h, policy.data(), static_cast<uint32_t>(policy.size()));

  const Start& start = start_of(mode & kPrefill);
  const bool replace = (mode & kReplace) != 0;
  AuditLoadResult r;
  std::memset(&r, 0xA5, sizeof r);
  const AuditLoadResult untouched = r;
  const int rc = audit_load_csv(h, ledger, ledger_len, replace ? 1 : 0, (mode & kNullOut) ? nullptr : &r);
  const Expected want = expected_import(ledger, ledger_len);
  FUZZ_CHECK(rc == want.rc);
  if (rc != 0) FUZZ_CHECK(audit_last_error(h) == want.message);
  if (rc == 0 && !(mode & kNullOut)) {
    FUZZ_CHECK(r.total_rows == want.total && r.valid_rows == want.valid && r.bad_col_rows == want.bad &&
               r.quoted_comma_rows == want.quoted && r.sum_cents == want.sum && r.max_cents == want.max);
  }
  if (rc == 0 && replace) {
    std::string rows;
    for (const std::string& row : want.rows) rows += (rows.empty() ? "" : ",") + row;
    const char* json = audit_query_sql_json(
        h, "SELECT hex(entry_id),hex(emp_code),hex(dept),hex(category),hex(period),amount_cents,hex(note) "
           "FROM expenses ORDER BY rowid;");
    FUZZ_CHECK(json != nullptr);
    const std::string text = json;
    FUZZ_CHECK(text.substr(text.find("\"rows\":")) == "\"rows\":[" + rows + "]}");
  }
  if (rc == 0) {
    if (!(mode & kNullOut)) check_success(h, r, replace);
  } else {
    FUZZ_CHECK(rc == AUDIT_E_MALFORMED_CSV || rc == AUDIT_E_POLICY);
    FUZZ_CHECK(std::memcmp(&r, &untouched, sizeof r) == 0);
    const std::string error = audit_last_error(h);
    FUZZ_CHECK(error != kSentinelError);
    FUZZ_CHECK(rc != AUDIT_E_POLICY || error.rfind("Negative rate ", 0) == 0);
    FUZZ_CHECK(rc != AUDIT_E_MALFORMED_CSV || error == "Unclosed quote in CSV header" ||
               error == "Unclosed quote at EOF" || error.rfind("Sum overflow at row ", 0) == 0);
    FUZZ_CHECK(fuzzing::dump_state(h) == start.state);
    FUZZ_CHECK(fuzzing::row_cents(h) == start.cache);
  }
  if (fresh) {
    audit_destroy(h);
  } else if (rc == 0) {
    g_held = Held::kUnknown;
  }
  FUZZ_CHECK(audit_active_instances() == 1);
  return 0;
}
