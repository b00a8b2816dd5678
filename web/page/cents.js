// Money on the page: the engine's cents are BigInt and stay BigInt here.
// Currency units are printed by integer division, never through a float,
// so a total of 2^63-1 cents prints every digit.

/** Cents as a value that is certainly a BigInt (engine JSON may give numbers for small ones). */
export function asCents(v) {
  if (typeof v === 'bigint') return v;
  if (typeof v === 'number' && Number.isSafeInteger(v)) return BigInt(v);
  if (typeof v === 'string' && /^-?\d+$/.test(v)) return BigInt(v);
  throw new TypeError(`not a whole number of cents: ${String(v)}`);
}

/** "128022.35" for 12802235n; "-0.05" for -5n. Two decimals always. */
export function formatUnits(cents) {
  const c = asCents(cents);
  const neg = c < 0n;
  const abs = neg ? -c : c;
  const whole = abs / 100n;
  const frac = (abs % 100n).toString().padStart(2, '0');
  return `${neg ? '-' : ''}${whole}.${frac}`;
}

/** A count as text (BigInt or number). */
export function formatCount(n) {
  return typeof n === 'bigint' ? n.toString() : String(n);
}
