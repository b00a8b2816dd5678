// The one error type of the module: what the engine said when a call failed.
// Instances cross the worker boundary as plain objects and are rebuilt here.

/** A failure reported by the engine (or by the module on its behalf). */
export class LedgroveError extends Error {
  /**
   * @param {string} message the engine's text
   * @param {number} code 1 missing input, 2 malformed CSV, 3 policy rejection,
   *   4 SQLite or storage, 5 resource, 99 anything else
   * @param {number} line the CSV line of an import failure, else 0
   * @param {number} sqliteCode SQLite's extended result code, when SQLite failed
   */
  constructor(message, code, line = 0, sqliteCode = 0) {
    super(message);
    this.name = 'LedgroveError';
    this.code = code;
    this.line = line;
    this.sqliteCode = sqliteCode;
  }

  /** The form in which an error crosses postMessage. */
  toWire() {
    return { message: this.message, code: this.code, line: this.line, sqliteCode: this.sqliteCode };
  }

  static fromWire(w) {
    return new LedgroveError(w.message, w.code, w.line, w.sqliteCode);
  }
}

/** Codes, as the C interface's AUDIT_E_* values without their sign. */
export const ErrorCode = Object.freeze({
  MISSING_INPUT: 1,
  MALFORMED_CSV: 2,
  POLICY: 3,
  SQLITE: 4,
  RESOURCE: 5,
  OTHER: 99,
});
