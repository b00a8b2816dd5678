/*
 * Builds a four-column text table from department totals, one row per DeptTotal in the given
 * order, with the sum shown through format_cents and the counts as integers.
 */
#include "cli/dept_table.h"

#include <string>

#include "cli/money.h"

namespace ledgrove::cli {

TextTable dept_table(const std::vector<DeptTotal>& depts) {
  TextTable table({{"dept", CellKind::kText},
                   {"rows", CellKind::kNumber},
                   {"total", CellKind::kNumber},
                   {"violations", CellKind::kNumber}});
  for (const DeptTotal& d : depts) {
    table.add_row(
        {d.dept, std::to_string(d.rows), format_cents(d.sum_cents), std::to_string(d.violations)});
  }
  return table;
}

}  // namespace ledgrove::cli
