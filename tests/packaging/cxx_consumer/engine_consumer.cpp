// Imports a ledger with ledgrove::AuditEngine and writes the exported
// database image to the file named by argv[1].
#include <ledgrove/audit_engine.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The third row's note is quoted and holds a comma, so it must stay one field for the import to
// count three valid rows of seven columns each.
const char kLedger[] =
    "entry_id,emp_code,dept,category,period,amount,note\n"
    "A1,E1,ENG,TRAVEL,2026-01,2600.00,conference\n"
    "A2,E2,RND,TRAVEL,2026-01,2600.00,field trip\n"
    "A3,E3,OPS,MEAL,2026-01,30.00,\"lunch, team\"\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: engine_consumer <image path>\n");
    return 2;
  }
  try {
    // The database lives only in memory; export_db_bytes below is the only way its contents reach
    // the output file.
    ledgrove::AuditEngine engine(":memory:", nullptr);
    // Set before load_csv so that the import sees it; the summary check below then expects exactly
    // one violation among the two equal 2600.00 travel rows.
    engine.set_policy_key("RND_EXTRA_TRAVEL_CENTS", "75000");
    const std::string csv = kLedger;
    const ledgrove::ImportSummary s =
        engine.load_csv(reinterpret_cast<const uint8_t*>(csv.data()),
                        static_cast<uint32_t>(csv.size()), true);
    // 2600.00 + 2600.00 + 30.00 = 523000 cents; any other summary stops before an image is
    // written.
    if (s.valid_rows != 3 || s.policy_violations != 1 || s.sum_cents != 523000) {
      std::fprintf(stderr, "engine_consumer: unexpected summary\n");
      return 1;
    }
    const std::vector<uint8_t> image = engine.export_db_bytes();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // The stream's failure state persists, so this one check covers both a file that could not be
    // opened and a write that failed.
    if (!out) {
      std::fprintf(stderr, "engine_consumer: cannot write %s\n", argv[1]);
      return 1;
    }
    std::printf("engine_consumer: ok (%zu-byte image)\n", image.size());
    return 0;
  } catch (const ledgrove::AuditError& e) {
    std::fprintf(stderr, "engine_consumer: AuditError %d: %s\n", e.code, e.what());
    return 1;
  }
}
