// Shared by the node tests: paths, the fixtures, and the native library's
// answers through a small C program built against build/libledgrove.so.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = fileURLToPath(new URL('../../', import.meta.url));
export const nativeBuild = process.env.LEDGROVE_NATIVE_BUILD ?? join(root, 'build');
export const fixture = (name) => readFileSync(join(root, 'fixtures', name));
export const ledger = () => fixture('payroll-2026-sample.csv');
export const policyText = () => fixture('policy_2026.cfg').toString('utf8');
export const scratch = () => mkdtempSync(join(tmpdir(), 'ledgrove-web-'));

let helper = null;

// Builds web/test/native_json.c once per process.
function nativeHelper() {
  if (helper !== null) return helper;
  const out = join(scratch(), 'native_json');
  execFileSync('cc', ['-std=c99', '-O1', '-o', out, join(root, 'web/test/native_json.c'),
    `-I${join(nativeBuild, 'include')}`, `-I${join(root, 'capi/include')}`, `-I${join(root, 'csv/include')}`,
    `-L${nativeBuild}`, '-lledgrove', `-Wl,-rpath,${nativeBuild}`]);
  helper = out;
  return helper;
}

/** The native library's department JSON and SQL JSON lines. */
export function native(...args) {
  return execFileSync(nativeHelper(), args, { encoding: 'utf8' }).split('\n').slice(0, -1);
}

/** Runs SQL through the sqlite3 shell on a database file. */
export function sqliteShell(db, sql) {
  return execFileSync('sqlite3', [db, sql], { encoding: 'utf8' }).trim();
}
