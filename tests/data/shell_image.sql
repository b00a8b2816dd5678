-- A database image written by the sqlite3 command-line shell, not by the
-- engine: the expenses table with three rows whose rowid order differs
-- from their key order.
CREATE TABLE expenses (entry_id TEXT PRIMARY KEY, emp_code TEXT NOT NULL, dept TEXT NOT NULL,
  category TEXT NOT NULL, period TEXT NOT NULL, amount_cents INTEGER NOT NULL,
  note TEXT NOT NULL, policy_flag TEXT NOT NULL);
CREATE INDEX idx_expenses_dept ON expenses(dept);
INSERT INTO expenses VALUES
  ('S3', 'E31', 'OPS', 'MEAL', '2026-03', 4200, 'team lunch', 'OK'),
  ('S1', 'E11', 'IT', 'TRAVEL', '2026-03', 300001, 'flight', 'OVER_TRAVEL'),
  ('S2', 'E21', 'OPS', 'MEAL', '2026-03', 1800, 'coffee', 'OK');
