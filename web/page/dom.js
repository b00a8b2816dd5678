// Small DOM helpers: elements from data, tables whose number columns are
// right-aligned, cents shown in currency units with two decimals.
import { formatCount, formatUnits } from './cents.js';

/** el('td', {class: 'num'}, 'text', child, ...) */
export function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === null || v === undefined || v === false) continue;
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v === true ? '' : String(v));
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

/**
 * How a value of a column reads: kind 'cents' prints currency units, 'count'
 * an integer, 'text' the text with blanks at either end made visible.
 */
export function cellText(kind, v) {
  if (v === null || v === undefined) return '';
  if (kind === 'cents') return formatUnits(v);
  if (kind === 'count') return formatCount(v);
  return String(v);
}

const kNumeric = new Set(['cents', 'count']);

/** A <td> (or <th>) for one value. */
export function cell(kind, v, tag = 'td') {
  if (kind === 'key') return keyCell(String(v), tag);
  const text = cellText(kind, v);
  const td = el(tag, { class: kNumeric.has(kind) ? 'num' : null }, text);
  if (kind === 'text' && typeof v === 'string' && v !== v.trim()) {
    td.classList.add('blank-edges');
    td.title = `"${v}" (blanks at the ends)`;
  }
  return td;
}

// A long UPPER_SNAKE name may break after its underscores on a narrow
// screen; copied, it reads as written.
function keyCell(name, tag) {
  const td = el(tag);
  name.split(/(?<=_)/).forEach((part, k) => {
    if (k > 0) td.append(el('wbr'));
    td.append(part);
  });
  return td;
}

/**
 * Fills a <table> from column descriptions [{key, label, kind}] and row objects or
 * arrays (arrays are read by position).
 */
export function fillTable(table, columns, rows, caption = null) {
  table.replaceChildren();
  if (caption) table.append(el('caption', {}, caption));
  const head = el('tr', {}, ...columns.map((c) => el('th', { scope: 'col', class: kNumeric.has(c.kind) ? 'num' : null }, c.label)));
  table.append(el('thead', {}, head));
  const body = el('tbody');
  for (const r of rows) {
    body.append(el('tr', {}, ...columns.map((c, k) => cell(c.kind, Array.isArray(r) ? r[k] : r[c.key]))));
  }
  table.append(body);
  return table;
}

/** The kind of a column of an SQL result, guessed from its name and values. */
export function sqlColumnKind(name, rows, k) {
  if (/cents$/.test(name)) return 'cents';
  return rows.every((r) => r[k] === null || typeof r[k] === 'bigint' || typeof r[k] === 'number') && rows.length > 0
    ? 'count' : 'text';
}

/** Shows or hides an element. */
export function show(e, visible = true) { e.hidden = !visible; }

/**
 * Resolves after the browser has drawn the next frame, so that work done
 * next starts in a task of its own. A hidden tab draws no frames: then
 * after a short wait.
 */
export function afterPaint() {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      setTimeout(resolve, 0);
    });
  });
}
