// SQL text for the page's own statements. The module runs SQL text only
// (no bound parameters), so a value chosen in the page goes in as a
// literal, quoted here and nowhere else.

/** A text literal: 'it''s'. NUL cannot occur in a DOM string we pass on. */
export function sqlString(s) {
  return `'${String(s).replaceAll("'", "''")}'`;
}

/** A whole-number literal, refusing anything that is not one. */
export function sqlInteger(n) {
  const b = BigInt(n);
  return b.toString();
}
