// Files the page hands to the user: made in the page from the engine's
// answers and saved through an object URL, so nothing is sent anywhere.

/** Saves a Blob under a file name through the browser's download. */
export function downloadBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

// BigInt cents go out as JSON numbers, digit for digit.
function stringify(value) {
  return JSON.stringify(value, (_k, v) => (typeof v === 'bigint' ? JSON.rawJSON(v.toString()) : v), 2);
}

function objects(result) {
  return result.rows.map((r) => Object.fromEntries(result.columns.map((c, k) => [c, r[k]])));
}

/** The JSON report: the stored audit, its trail and the last check. */
export async function reportJson(store, state) {
  const totals = await store.storedTotals();
  const report = {
    ledger: state.ledger?.name ?? null,
    storage: store.storage,
    stored: { rows: totals.rows, sum_cents: totals.sum, max_cents: totals.max, policy_violations: totals.violations,
      bad_col_rows: totals.badCols },
    last_import: state.summary ? {
      total_rows: state.summary.totalRows, valid_rows: state.summary.validRows, bad_col_rows: state.summary.badColRows,
      quoted_comma_rows: state.summary.quotedCommaRows, policy_violations: state.summary.policyViolations,
      sum_cents: state.summary.sumCents, max_cents: state.summary.maxCents,
    } : null,
    departments: await store.departments(),
    violations: objects(await store.sql(await store.violationSql({}))),
    rows_not_stored: objects(await store.sql(await store.rowsNotStoredSql())),
    imports: (await store.history()) ? objects(await store.history()) : null,
    ledger_check: state.report ?? null,
  };
  return `${stringify(report)}\n`;
}
