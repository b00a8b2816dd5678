// A preview of a policy file before the engine has read it: its
// assignments as written, in file order. What the engine makes of them is
// the ledger check's and the import's to say; this only shows the file.

/** {pairs: [[KEY, BigInt|null]], version} from "KEY=VALUE" lines. */
export function policyAsWritten(text) {
  const pairs = [];
  let version = null;
  for (const raw of text.split('\n')) {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (line === '' || line.startsWith('#')) continue;
    const eq = line.indexOf('=');
    if (eq < 0) continue;
    const key = line.slice(0, eq);
    const value = line.slice(eq + 1);
    if (key === 'POLICY_VERSION') {
      version = value;
      continue;
    }
    pairs.push([key, /^-?\d{1,19}$/.test(value) ? BigInt(value) : null]);
  }
  return { pairs, version };
}
