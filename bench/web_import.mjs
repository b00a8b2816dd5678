// The ledger import of the WebAssembly module against the native library
// and against what a web developer would otherwise write, in one run:
//
//   native          engine_runner import-trail LEDGER :memory: (the C
//                   interface's audit_import_ledger, as the module imports)
//   node memory     the module in node, in memory
//   chromium memory the module in a dedicated worker of headless Chromium
//   chromium opfs   the same into the "opfs-sahpool" VFS
//   sql.js          papaparse and sql.js in node (no audit trail): one transaction, a
//                   prepared insert, the same schema, amounts and policy flags
//
// Each round takes the steps in turn; ratios are medians of per-round ratios.
// Times are the import call alone, taken inside each process or page, with
// the ledger already in memory: the module is handed its bytes with
// { transfer: true }, as the native runner reads the file before its clock
// starts.
//   node bench/web_import.mjs --bin-dir BUILD/bench [--rows N] [--rounds N]
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const root = fileURLToPath(new URL('../', import.meta.url));
const web = join(root, 'web');
const requireWeb = createRequire(join(web, 'package.json'));
const { Ledgrove } = await import(join(web, 'src/ledgrove.js'));
const { serve } = await import(join(web, 'test/browser/server.mjs'));
const { launch, openPage, newProfile, removeProfiles } = await import(join(web, 'test/browser/browser.mjs'));

const { values: opts } = parseArgs({ options: {
  'bin-dir': { type: 'string' }, rows: { type: 'string', default: '1000000' }, rounds: { type: 'string', default: '3' },
} });
const rows = Number(opts.rows);
const rounds = Number(opts.rounds);
const scratch = mkdtempSync(join(tmpdir(), 'ledgrove-web-bench-'));
const ledgerPath = join(scratch, 'ledger.csv');
execFileSync(join(opts['bin-dir'], 'gen_ledger'), ['--rows', String(rows), '-o', ledgerPath]);
const ledger = readFileSync(ledgerPath);
const policy = readFileSync(join(root, 'fixtures/policy_2026.cfg'), 'utf8');

function native() {
  const r = spawnSync(join(opts['bin-dir'], 'engine_runner'), ['import-trail', ledgerPath, ':memory:'], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr);
  return Number(/^seconds=(.*)$/m.exec(r.stderr)[1]);
}

async function nodeModule() {
  const db = await Ledgrove.open();
  try {
    const bytes = new Uint8Array(ledger);
    const t = performance.now();
    await db.importLedger(bytes, { transfer: true });
    return (performance.now() - t) / 1000;
  } finally {
    await db.close();
  }
}

// Into a new database each time, as in memory: OPFS files of earlier rounds
// stay in the pool (a fresh browser profile per run holds them).
let opfsFiles = 0;
function inChromium(page, vfs) {
  const path = vfs ? `/bench-${++opfsFiles}.db` : null;
  return page.evaluate(async (path, vfs) => {
    const bytes = await window.fetchBytes('/gen/ledger.csv');
    const db = await window.ledgrove.Ledgrove.open(path, { vfs });
    try {
      const t = performance.now();
      await db.importLedger(bytes, { transfer: true });
      return (performance.now() - t) / 1000;
    } finally {
      await db.close();
    }
  }, path, vfs);
}

// What a web developer would write with papaparse and sql.js.
const kSchema = readFileSync(join(root, 'engine/schema.h'), 'utf8').split('kSchemaSql[] =')[1].split(';\n')[0]
  .match(/"((?:[^"\\]|\\.)*)"/g).map((s) => JSON.parse(s)).join('');
const kCeilings = { SALARY: 'SALARY_MAX_CENTS', BONUS: 'BONUS_MAX_CENTS', OVERTIME: 'OVERTIME_MAX_CENTS',
  TRAVEL: 'TRAVEL_MAX_CENTS', MEAL: 'MEAL_MAX_CENTS', LODGING: 'LODGING_MAX_CENTS', TRANSIT: 'TRANSIT_MAX_CENTS',
  STIPEND: 'STIPEND_MAX_CENTS', TRAINING: 'TRAINING_MAX_CENTS' };
const policyKeys = Object.fromEntries(policy.split('\n').filter((l) => /^[A-Z_]+=/.test(l))
  .map((l) => [l.split('=')[0], Number(l.split('=')[1])]));
const SQL = await requireWeb('sql.js')();
const Papa = requireWeb('papaparse');

function flagOf(dept, category, cents) {
  if (cents < policyKeys.MIN_RATE_CENTS) return 'BELOW_MIN_RATE';
  const key = kCeilings[category];
  if (key === undefined) return 'OK';
  const ceiling = policyKeys[key] + (category === 'TRAVEL' && dept === 'RND' ? policyKeys.RND_EXTRA_TRAVEL_CENTS : 0);
  return cents > ceiling ? `OVER_${category}` : 'OK';
}

function sqlJs() {
  const db = new SQL.Database();
  try {
    const t = performance.now();
    db.exec(kSchema);
    const text = new TextDecoder().decode(ledger);
    const [header, ...records] = Papa.parse(text, { skipEmptyLines: true }).data;
    db.exec('BEGIN');
    const insert = db.prepare('INSERT OR REPLACE INTO expenses VALUES (?,?,?,?,?,?,?,?)');
    const bad = db.prepare('INSERT INTO bad_rows VALUES (?,?,?,?)');
    records.forEach((r, i) => {
      if (r.length !== header.length) return bad.run([i + 1, i + 2, r.length, 'BAD_COLS']);
      const m = /^(\d+)(?:\.(\d{1,2}))?$/.exec(r[5]);
      if (m === null) {
        if (/^-\d/.test(r[5])) throw new Error(`negative amount at row ${i + 1}`);
        return undefined;
      }
      const cents = Number(m[1]) * 100 + Number((m[2] ?? '').padEnd(2, '0'));
      insert.run([r[0].slice(0, 31), r[1].slice(0, 31), r[2].slice(0, 23), r[3].slice(0, 23), r[4].slice(0, 15),
        cents, r[6].slice(0, 255), flagOf(r[2], r[3], cents)]);
      return undefined;
    });
    insert.free();
    bad.free();
    db.exec('COMMIT');
    return (performance.now() - t) / 1000;
  } finally {
    db.close();
  }
}

const server = await serve(root);
server.put('/gen/ledger.csv', ledger);
const browser = await launch(newProfile());
const page = await openPage(browser, server.origin);
const steps = {
  native, 'node memory': nodeModule, 'chromium memory': () => inChromium(page, null),
  'chromium opfs': () => inChromium(page, 'opfs-sahpool'), 'sql.js': sqlJs,
};
const times = Object.fromEntries(Object.keys(steps).map((k) => [k, []]));
try {
  for (let round = 0; round < rounds; round++) {
    for (const [name, step] of Object.entries(steps)) times[name].push(await step());
  }
} finally {
  await browser.close();
  await server.close();
  removeProfiles();
  rmSync(scratch, { recursive: true, force: true });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ratio = (a, b) => median(times[a].map((t, i) => t / times[b][i]));
console.log(`${rows} rows (${(ledger.length / 2 ** 20).toFixed(1)} MiB), ${rounds} rounds, median seconds:`);
for (const [name, ts] of Object.entries(times)) console.log(`  ${name.padEnd(16)} ${median(ts).toFixed(3)}`);
const kTargets = [
  ['node memory', 'native', 'at most 1.3'],
  ['chromium memory', 'native', '(reported)'],
  ['chromium opfs', 'chromium memory', 'at most 1.5'],
  ['sql.js', 'node memory', 'at least 2.0'],
];
console.log('ratios:');
for (const [a, b, target] of kTargets) console.log(`  ${`${a} / ${b}`.padEnd(34)} ${ratio(a, b).toFixed(2)}  target ${target}`);
