// A file's bytes, read by a small worker of the page's own (read_worker.js)
// so that the main thread only passes a handle to the file and receives
// the buffer, both without copying.

let worker = null;
let nextId = 1;
const pending = new Map();

function reader() {
  if (worker !== null) return worker;
  worker = new Worker(new URL('./read_worker.js', import.meta.url));
  worker.onmessage = ({ data: { id, buffer, error } }) => {
    const p = pending.get(id);
    pending.delete(id);
    if (error !== undefined) p.reject(new Error(`cannot read the file: ${error}`));
    else p.resolve(new Uint8Array(buffer));
  };
  return worker;
}

/** Resolves to the whole file as a Uint8Array that owns its buffer. */
export function fileBytes(file) {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    reader().postMessage({ id, file });
  });
}
