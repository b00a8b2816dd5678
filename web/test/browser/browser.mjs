// Headless Debian chromium driven by puppeteer-core, for the browser tests:
// a profile folder of the test's own (so storage survives a restart), the
// page served from 127.0.0.1, and a hard kill of the whole browser.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

const kChromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
// Without the networking flags Chromium keeps calling hosts this machine
// cannot reach.
const kFlags = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-default-apps', '--disable-extensions', '--no-default-browser-check'];
if (process.getuid?.() === 0) kFlags.push('--no-sandbox');

const profiles = [];

/** A new, empty profile folder, removed by removeProfiles. */
export function newProfile() {
  profiles.push(mkdtempSync(join(tmpdir(), 'ledgrove-chromium-')));
  return profiles.at(-1);
}

export function removeProfiles() {
  for (const p of profiles.splice(0)) rmSync(p, { recursive: true, force: true });
}

/** Starts Chromium on the profile folder, with more command-line flags if given. */
export function launch(profile, flags = []) {
  return puppeteer.launch({
    executablePath: kChromium, headless: true, args: [...kFlags, ...flags], userDataDir: profile,
    pipe: true, protocolTimeout: 120_000,
  });
}

/** A new tab on the test page, once the module has loaded. */
export async function openPage(browser, origin) {
  const page = await browser.newPage();
  await page.goto(`${origin}/web/test/browser/page.html`);
  await page.waitForFunction(() => window.ready === true);
  return page;
}

/** Kills the browser and every process of it at once, as a crash would. */
export function kill(browser) {
  const pid = browser.process().pid;
  try {
    process.kill(-pid, 'SIGKILL');
  } catch {
    process.kill(pid, 'SIGKILL');
  }
  return new Promise((resolve) => {
    const child = browser.process();
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', () => resolve());
  });
}

/** A valid ledger of `rows` rows, every amount 1.00 to 99.99. */
export function generatedLedger(rows) {
  const lines = ['entry_id,emp_code,dept,category,period,amount,note'];
  const depts = ['ENG', 'FIN', 'HR', 'IT', 'OPS'];
  for (let i = 0; i < rows; i++) {
    const cents = 100 + (i * 7919) % 9900;
    lines.push(`GEN-${i},E${i % 1000},${depts[i % 5]},MEAL,2026-05,${Math.floor(cents / 100)}.${String(cents % 100).padStart(2, '0')},"row ${i}, generated"`);
  }
  return new TextEncoder().encode(lines.join('\n') + '\n');
}
