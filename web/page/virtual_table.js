// A table that stays smooth at a million rows: only the rows in view (and
// a few around them) are in the DOM; the rest are represented by two
// spacer rows. Rows arrive in blocks from an async `fetchRows(offset,
// limit)` (the engine's worker answers SQL), cached by block.
//
// Keyboard: the scrolling area is focusable, so arrows and Page Up/Down
// scroll it; column headers that sort are buttons.
import { cell, el } from './dom.js';

const kRowPx = 28;
const kBlock = 200;
const kMaxBlocks = 40;
// Browsers cap an element's height near 2^25 px; past this the spacer is
// scaled, and a scroll position maps to a row by proportion.
const kMaxPx = 15_000_000;
// The greatest height of the scrolling area (page.css, .vscroll).
const kMaxViewPx = 600;

export class VirtualTable {
  /**
   * @param {HTMLElement} host
   * @param {{columns: {key,label,kind,sort?}[], label: string, onSort?: (key) => void}} options
   */
  constructor(host, { columns, label, onSort = null }) {
    this.columns = columns;
    this.onSort = onSort;
    this.count = 0;
    this.fetchRows = null;
    this.blocks = new Map();
    this.generation = 0;
    this.sortKey = null;
    this.sortDesc = false;
    this.scroller = el('div', { class: 'vscroll', tabindex: 0, role: 'region', 'aria-label': label });
    this.table = el('table', { class: 'vtable' });
    this.head = el('thead');
    this.body = el('tbody');
    this.table.append(this.head, this.body);
    this.scroller.append(this.table);
    host.replaceChildren(this.scroller);
    // The scroll position and the height in view are kept as the browser
    // reports them, so that drawing never asks for them: asked right after
    // the page changed, they would force a layout of the whole page.
    this.scrollTop = 0;
    this.viewHeight = 0;
    this.scroller.addEventListener('scroll', () => {
      this.scrollTop = this.scroller.scrollTop;
      this.schedule();
    });
    new ResizeObserver(([entry]) => {
      const height = entry.contentRect.height;
      if (Math.ceil(height / kRowPx) === Math.ceil(this.viewHeight / kRowPx)) return;
      this.viewHeight = height;
      this.schedule();
    }).observe(this.scroller);
    this.renderHead();
  }

  /** Shows `count` rows read through fetchRows; scrolls to the top. */
  setSource(count, fetchRows) {
    this.count = Number(count);
    this.fetchRows = fetchRows;
    // Screen readers hear where a row stands in the whole list, not in the DOM.
    this.table.setAttribute('aria-rowcount', String(this.count + 1));
    this.blocks.clear();
    this.generation++;
    this.scroller.scrollTop = 0;
    this.scrollTop = 0;
    this.render();
  }

  setSort(key, desc) {
    this.sortKey = key;
    this.sortDesc = desc;
    this.renderHead();
  }

  renderHead() {
    const cells = this.columns.map((c) => {
      const numeric = c.kind === 'cents' || c.kind === 'count';
      const th = el('th', { scope: 'col', class: numeric ? 'num' : null });
      if (c.sort && this.onSort) {
        const active = this.sortKey === c.key;
        th.setAttribute('aria-sort', active ? (this.sortDesc ? 'descending' : 'ascending') : 'none');
        th.append(el('button', { type: 'button', class: 'sort', onclick: () => this.onSort(c.key) },
          c.label, el('span', { 'aria-hidden': 'true' }, active ? (this.sortDesc ? ' ▼' : ' ▲') : '')));
      } else {
        th.textContent = c.label;
      }
      return th;
    });
    this.head.replaceChildren(el('tr', { 'aria-rowindex': 1 }, ...cells));
  }

  schedule() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => { this.pending = false; this.render(); });
  }

  scale() {
    const full = this.count * kRowPx;
    return full > kMaxPx ? kMaxPx / full : 1;
  }

  /** Index of the first row in view. */
  firstInView() {
    const s = this.scale();
    return Math.min(this.count, Math.floor(this.scrollTop / s / kRowPx));
  }

  render() {
    const s = this.scale();
    // Before the first report of its height (the table is hidden, say),
    // as many rows as its greatest height holds.
    const visible = Math.ceil((this.viewHeight || kMaxViewPx) / kRowPx) + 1;
    const first = Math.max(0, this.firstInView() - 5);
    const last = Math.min(this.count, first + visible + 10);
    const rows = [];
    // Spacers keep the scroll height; with scaling, the top one moves the
    // rendered rows to where the scroll position says they are.
    const top = this.scrollTop - (this.firstInView() - first) * kRowPx;
    rows.push(this.spacer(s === 1 ? first * kRowPx : Math.max(0, top)));
    for (let i = first; i < last; i++) rows.push(this.row(i));
    const total = Math.round(this.count * kRowPx * s);
    const used = (s === 1 ? first * kRowPx : Math.max(0, top)) + (last - first) * kRowPx;
    rows.push(this.spacer(Math.max(0, total - used)));
    this.body.replaceChildren(...rows);
    if (this.count === 0) {
      this.body.replaceChildren(el('tr', {}, el('td', { colspan: this.columns.length, class: 'empty' }, 'none')));
    }
  }

  spacer(px) {
    // Through the CSSOM: the page's CSP refuses style attributes.
    const tr = el('tr', { class: 'spacer', 'aria-hidden': 'true' });
    tr.style.height = `${px}px`;
    return tr;
  }

  row(i) {
    const block = Math.floor(i / kBlock);
    const data = this.blocks.get(block);
    if (data === undefined) {
      this.load(block);
      return el('tr', { class: 'loading' }, el('td', { colspan: this.columns.length }, '…'));
    }
    if (data === null) return el('tr', { class: 'loading' }, el('td', { colspan: this.columns.length }, '…'));
    const r = data[i - block * kBlock];
    return el('tr', { 'aria-rowindex': i + 2 }, ...this.columns.map((c, k) => {
      const td = cell(c.kind, r?.[k]);
      // Long texts are cut with an ellipsis in the list; the whole text is the cell's title.
      if (c.kind === 'text' && typeof r?.[k] === 'string' && r[k].length > 30) td.title = r[k];
      return td;
    }));
  }

  async load(block) {
    this.blocks.set(block, null);
    const generation = this.generation;
    try {
      const rows = await this.fetchRows(block * kBlock, kBlock);
      if (generation !== this.generation) return;
      this.blocks.set(block, rows);
      this.evict(block);
      this.schedule();
    } catch (e) {
      if (generation === this.generation) this.blocks.delete(block);
      throw e;
    }
  }

  evict(keep) {
    if (this.blocks.size <= kMaxBlocks) return;
    for (const b of [...this.blocks.keys()].sort((a, b2) => Math.abs(b2 - keep) - Math.abs(a - keep))) {
      if (this.blocks.size <= kMaxBlocks) break;
      if (b !== keep) this.blocks.delete(b);
    }
  }
}
