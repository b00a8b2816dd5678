// The department table shown by `audit` and `report`.
#ifndef LEDGROVE_CLI_DEPT_TABLE_H_
#define LEDGROVE_CLI_DEPT_TABLE_H_

#include <vector>

#include "cli/text_table.h"
#include "engine/audit_engine.h"

namespace ledgrove::cli {

// Columns dept, rows, total, violations; one row per department.
TextTable dept_table(const std::vector<DeptTotal>& depts);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_DEPT_TABLE_H_
