// Bar charts in SVG. Each bar carries its figures as text, so the chart
// reads without colour; departments with violations are also hatched and
// say how many. Bar lengths come from BigInt ratios (per mille), never
// from cents turned into floats.
import { formatUnits } from '../cents.js';

const NS = 'http://www.w3.org/2000/svg';
const kBarH = 22;
const kGap = 8;
const kLabelW = 88;
const kDefaultWidth = 560;

function svgEl(tag, attrs = {}, text = null) {
  const e = document.createElementNS(NS, tag);
  for (const [k, v] of Object.entries(attrs)) if (v !== null && v !== undefined) e.setAttribute(k, String(v));
  if (text !== null) e.textContent = text;
  return e;
}

function perMille(v, max) { return max > 0n ? Number((v * 1000n) / max) : 0; }

/**
 * A horizontal bar chart. bars: [{label, value (BigInt), text, hatched, title}].
 * Returns an <svg> with a title and a description for screen readers.
 */
export function barChart({ title, description, bars, idPrefix, labelW = kLabelW, width = kDefaultWidth }) {
  const height = bars.length * (kBarH + kGap) + kGap;
  const svg = svgEl('svg', { viewBox: `0 0 ${width} ${height}`, role: 'img', class: 'chart',
    'aria-labelledby': `${idPrefix}-title ${idPrefix}-desc` });
  svg.append(svgEl('title', { id: `${idPrefix}-title` }, title), svgEl('desc', { id: `${idPrefix}-desc` }, description));
  const defs = svgEl('defs');
  const pattern = svgEl('pattern', { id: `${idPrefix}-hatch`, width: 6, height: 6, patternUnits: 'userSpaceOnUse',
    patternTransform: 'rotate(45)' });
  pattern.append(svgEl('rect', { width: 6, height: 6, class: 'bar-flagged' }), svgEl('line', { x1: 0, y1: 0, x2: 0, y2: 6, class: 'hatch' }));
  defs.append(pattern);
  svg.append(defs);
  const max = bars.reduce((m, b) => (b.value > m ? b.value : m), 0n);
  const room = width - labelW - 130;
  bars.forEach((b, k) => {
    const y = kGap + k * (kBarH + kGap);
    const w = Math.max(2, (room * perMille(b.value, max)) / 1000);
    const g = svgEl('g');
    g.append(svgEl('title', {}, b.title));
    g.append(svgEl('text', { x: labelW - 6, y: y + kBarH / 2, class: 'chart-label', 'text-anchor': 'end',
      'dominant-baseline': 'central' }, b.label));
    g.append(svgEl('rect', { x: labelW, y, width: w.toFixed(1), height: kBarH,
      class: b.hatched ? 'bar bar-hatched' : 'bar', fill: b.hatched ? `url(#${idPrefix}-hatch)` : null }));
    g.append(svgEl('text', { x: labelW + w + 6, y: y + kBarH / 2, class: 'chart-value', 'dominant-baseline': 'central' }, b.text));
    svg.append(g);
  });
  return svg;
}

/** Department totals with their violations. depts: engine department JSON. */
export function deptChart(depts, width) {
  return barChart({
    width,
    idPrefix: 'dept-chart',
    title: 'Department totals',
    description: 'One bar per department, its length the department total; hatched bars have violations, ' +
      'and each bar is labelled with its total and its number of violations.',
    bars: depts.map((d) => ({
      label: d.dept,
      value: d.sum_cents,
      hatched: d.violations > 0n,
      text: `${formatUnits(d.sum_cents)}${d.violations > 0n ? ` · ${d.violations} ⚑` : ''}`,
      title: `${d.dept}: ${formatUnits(d.sum_cents)} in ${d.rows} rows, ${d.violations} violations`,
    })),
  });
}

/** Violations by flag. flags: [[flag, count]]. */
export function flagChart(flags, width) {
  return barChart({
    width,
    idPrefix: 'flag-chart',
    labelW: 130,
    title: 'Violations by flag',
    description: 'One bar per policy flag, its length and label the number of rows flagged.',
    bars: flags.map(([flag, n]) => ({ label: flag, value: BigInt(n), hatched: false,
      text: String(n), title: `${flag}: ${n} rows` })),
  });
}
