/*
 * Generates the benchmark CSV ledger from LedgerOptions with one splitmix64 Rng seeded once, which
 * drives every choice: first the optional shuffle of entry ids, then for each row the employee,
 * department, category, period, amount and note, always drawn in that order. generate builds rows
 * into a chunk string and hands it to a sink whenever it reaches 1 MiB, and once more at the end.
 * write_ledger's sink writes to a FILE and stops at the first short write, while make_ledger's
 * sink appends everything to one string. Adding, removing or reordering any rng call changes every
 * later byte for the same seed.
 */
#include "bench/ledger_gen.h"

#include <array>
#include <cinttypes>
#include <utility>
#include <vector>

namespace ledgrove::bench {
namespace {

// splitmix64: tiny, fast and the same on every platform, unlike the
// distributions of <random>.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Reduces by modulo, so n must be nonzero; every caller passes an array size, a positive
  // constant, an inclusive span of at least 1, or an i above 1.
  uint64_t below(uint64_t n) { return next() % n; }
  // A rate of 0 never fires and 1000000 always fires, since below(1000000) is at most 999999.
  bool per_million(uint32_t rate) { return below(1000000) < rate; }

 private:
  uint64_t state;
};

struct Category {
  const char* name;
  int64_t low_cents;   // amounts are drawn from [low, high]; the ranges reach
  int64_t high_cents;  // a little past the default ceilings so flags occur
};

constexpr std::array<Category, 10> kCategories{{
    {"TRAVEL", 5000, 320000},   {"MEAL", 800, 14000},         {"SALARY", 300000, 2600000},
    {"BONUS", 50000, 1100000},  {"OVERTIME", 5000, 210000},   {"LODGING", 8000, 190000},
    {"TRANSIT", 200, 42000},    {"STIPEND", 10000, 105000},   {"TRAINING", 20000, 310000},
    {"MISC", 1000, 50000},
}};

constexpr std::array<const char*, 8> kDepts{"ENG", "FIN", "HR", "IT", "LEGAL", "OPS", "PEOPLE", "RND"};
// These are either outside kDepts or differ from an entry only in case; pick_dept uses them for 5
// rows in 1000.
constexpr std::array<const char*, 3> kOddDepts{"MKT", "eng", "Sales"};

constexpr std::array<const char*, 16> kPlainNotes{
    "Taxi to airport",          "Client dinner",           "Hotel two nights",
    "Monthly salary",           "Quarterly bonus payout",  "Weekend on-call hours",
    "Conference ticket",        "Train to head office",    "Team lunch after release",
    "Home office stipend",      "Certification course",    "Parking at client site",
    "Flight to Berlin",         "Overtime during audit",   "",
    "Books and online training"};

// Each entry already includes its surrounding quotes, so it is appended verbatim as one quoted
// field, and its commas stay inside that field.
constexpr std::array<const char*, 6> kCommaNotes{
    "\"Dinner with client, follow-up meeting\"", "\"Hotel, breakfast included\"",
    "\"Taxi, train and bus fares\"",             "\"Course fee, exam fee\"",
    "\"Per diem, three days\"",                  "\"Flight, seat upgrade, luggage\""};

// Inner quotes are doubled, as CSV quoting requires.
constexpr std::array<const char*, 3> kQuoteNotes{
    "\"Lunch at \"\"The Anchor\"\", team of six\"", "\"Workshop \"\"Ledger basics\"\"\"",
    "\"Book \"\"Audit, explained\"\"\""};

// These are finished field texts, some of them quoted; none starts with a minus sign, so none can
// count as a negative amount.
constexpr std::array<const char*, 8> kMalformedAmounts{
    "\"12,50\"", "abc", "1.234", "", "12.3.4", "1e5", "$40.00", "4 000"};

void append_amount(std::string& out, Rng& rng, int64_t cents) {
  char buf[48];
  const int64_t units = cents / 100;
  const int64_t rest = cents % 100;
  const uint64_t style = rng.below(100);
  // Out of 100: 85 give two decimals (12345 cents gives "123.45"), 8 give whole units ("123"), 5
  // give one decimal (45 / 10 = 4, so "123.4"), and 2 give a quoted "123.45". cents is never
  // negative because every low_cents is positive, so rest stays in 0..99.
  if (style < 85) {
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%02" PRId64, units, rest);
  } else if (style < 93) {
    std::snprintf(buf, sizeof buf, "%" PRId64, units);  // whole units
  } else if (style < 98) {
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%" PRId64, units, rest / 10);
  } else {
    std::snprintf(buf, sizeof buf, "\"%" PRId64 ".%02" PRId64 "\"", units, rest);
  }
  out += buf;
}

void append_note(std::string& out, Rng& rng) {
  // Out of 1000: 150 comma notes, 30 doubled-quote notes, 1 note with a line feed inside quotes,
  // and 819 plain notes.
  const uint64_t kind = rng.below(1000);
  if (kind < 150) {
    out += kCommaNotes[rng.below(kCommaNotes.size())];
  } else if (kind < 180) {
    out += kQuoteNotes[rng.below(kQuoteNotes.size())];
  } else if (kind < 181) {
    out += "\"Receipt attached:\nsee scan\"";  // a line feed inside quotes
  } else {
    const char* note = kPlainNotes[rng.below(kPlainNotes.size())];
    out += note;
    // The empty plain note gets no reference, which leaves an empty note field.
    if (*note != '\0') {
      char ref[32];
      std::snprintf(ref, sizeof ref, " ref INV-%06" PRIu64, rng.below(1000000));
      out += ref;
    }
  }
}

const char* pick_dept(Rng& rng) {
  if (rng.below(1000) < 5) return kOddDepts[rng.below(kOddDepts.size())];
  return kDepts[rng.below(kDepts.size())];
}

void append_row(std::string& out, Rng& rng, const LedgerOptions& options, uint64_t id,
                const char* eol) {
  char buf[64];
  // The id is zero-padded to nine digits, and the employee code runs from EMP000000 to EMP039999.
  std::snprintf(buf, sizeof buf, "EXP-%09" PRIu64 ",EMP%06" PRIu64 ",", id, rng.below(40000));
  out += buf;
  out += pick_dept(rng);
  out += ',';
  const Category& category = kCategories[rng.below(kCategories.size())];
  out += category.name;
  // Years run from 2020 to 2024 and months from 01 to 12.
  std::snprintf(buf, sizeof buf, ",%04" PRIu64 "-%02" PRIu64 ",", 2020 + rng.below(5),
                1 + rng.below(12));
  out += buf;
  // When this fires, no amount draws are made for the row.
  if (rng.per_million(options.malformed_per_million)) {
    out += kMalformedAmounts[rng.below(kMalformedAmounts.size())];
  } else {
    // The span is inclusive: for TRAVEL it is 320000 - 5000 + 1 = 315001 possible amounts.
    const uint64_t span = static_cast<uint64_t>(category.high_cents - category.low_cents + 1);
    append_amount(out, rng, category.low_cents + static_cast<int64_t>(rng.below(span)));
  }
  // Against the seven header columns, half of these rows get nine fields and the other half stop
  // at six with no note.
  if (rng.per_million(options.bad_cols_per_million)) {
    if (rng.below(2) == 0) out += ",extra,field";  // missing note or one field too many
  } else {
    out += ',';
    append_note(out, rng);
  }
  out += eol;
}

// Entry ids 1..rows, in ledger order.
std::vector<uint32_t> make_ids(const LedgerOptions& options, Rng& rng) {
  // Ids are uint32_t; gen_ledger keeps rows below 2^32 so that i + 1 fits.
  std::vector<uint32_t> ids(options.rows);
  for (uint64_t i = 0; i < options.rows; ++i) ids[i] = static_cast<uint32_t>(i + 1);
  if (options.shuffle_ids) {
    // A Fisher–Yates shuffle from the back. It runs before any row is drawn, so turning it on also
    // changes every row's random draws.
    for (uint64_t i = options.rows; i > 1; --i) std::swap(ids[i - 1], ids[rng.below(i)]);
  }
  return ids;
}

template <typename Sink>
bool generate(const LedgerOptions& options, Sink&& sink) {
  Rng rng(options.seed);
  const char* eol = options.crlf ? "\r\n" : "\n";
  std::vector<uint32_t> ids = make_ids(options, rng);
  std::string chunk = "entry_id,emp_code,dept,category,period,amount,note";
  chunk += eol;
  for (uint64_t i = 0; i < options.rows; ++i) {
    append_row(chunk, rng, options, ids[i], eol);
    // Flushing at 1 MiB bounds write_ledger's memory regardless of the row count.
    if (chunk.size() >= (1u << 20)) {
      if (!sink(chunk)) return false;
      chunk.clear();
    }
  }
  // The final call always happens, so the header still goes out when rows is 0.
  return sink(chunk);
}

}  // namespace

bool write_ledger(const LedgerOptions& options, std::FILE* out) {
  // A short write returns false, and generate then stops before drawing more rows.
  return generate(options, [out](const std::string& chunk) {
    return std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
  });
}

std::string make_ledger(const LedgerOptions& options) {
  std::string all;
  all.reserve(options.rows * 84 + 64);
  // The result is ignored because this sink never fails.
  generate(options, [&all](const std::string& chunk) {
    all += chunk;
    return true;
  });
  return all;
}

}  // namespace ledgrove::bench
