// A JSON reader for the engine's outputs that keeps every integer exact:
// integers become BigInt, numbers with a fraction or an exponent become
// Number. JSON.parse would round integers beyond 2^53, and cents must not be
// rounded. Throws SyntaxError on text that is not JSON.

/** @param {string} text @returns {unknown} */
export function parseJsonExact(text) {
  let i = 0;
  const fail = () => { throw new SyntaxError(`bad JSON at offset ${i}`); };
  const ws = () => { while (i < text.length && ' \t\n\r'.includes(text[i])) i++; };
  const value = () => {
    ws();
    const c = text[i];
    if (c === '{') return object();
    if (c === '[') return array();
    if (c === '"') return string();
    if (c === '-' || (c >= '0' && c <= '9')) return number();
    for (const [word, v] of [['true', true], ['false', false], ['null', null]]) {
      if (text.startsWith(word, i)) { i += word.length; return v; }
    }
    return fail();
  };
  const object = () => {
    const out = {};
    i++; ws();
    if (text[i] === '}') { i++; return out; }
    for (;;) {
      ws();
      if (text[i] !== '"') fail();
      const key = string();
      ws();
      if (text[i++] !== ':') fail();
      out[key] = value();
      ws();
      const sep = text[i++];
      if (sep === '}') return out;
      if (sep !== ',') fail();
    }
  };
  const array = () => {
    const out = [];
    i++; ws();
    if (text[i] === ']') { i++; return out; }
    for (;;) {
      out.push(value());
      ws();
      const sep = text[i++];
      if (sep === ']') return out;
      if (sep !== ',') fail();
    }
  };
  const string = () => {
    // The literal, quotes included, is valid JSON on its own.
    const start = i++;
    while (i < text.length && text[i] !== '"') i += text[i] === '\\' ? 2 : 1;
    if (i >= text.length) fail();
    i++;
    return JSON.parse(text.slice(start, i));
  };
  const number = () => {
    const m = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/.exec(text.slice(i, i + 64));
    if (!m) fail();
    i += m[0].length;
    return m[2] === undefined && m[3] === undefined ? BigInt(m[0]) : Number(m[0]);
  };
  const result = value();
  ws();
  if (i !== text.length) fail();
  return result;
}
