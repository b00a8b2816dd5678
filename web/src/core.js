// Loads the compiled engine (web/dist/ledgrove-core.*) in the worker that
// owns it. In node the CommonJS build is required; in a browser worker the
// ES module twin is imported (module workers cannot run importScripts). The
// wasm bytes are always handed over by us: node 20's fetch cannot load the
// file URLs that the loader would ask for.

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';
const dist = new URL('../dist/', import.meta.url);

/** @returns {Promise<object>} the emscripten module instance */
export async function loadCore() {
  if (isNode) {
    const { createRequire } = await import('node:module');
    const { readFile } = await import('node:fs/promises');
    const { fileURLToPath } = await import('node:url');
    const factory = createRequire(import.meta.url)(fileURLToPath(new URL('ledgrove-core.cjs', dist)));
    return factory({ wasmBinary: await readFile(new URL('ledgrove-core.wasm', dist)) });
  }
  const [{ default: factory }, wasm] = await Promise.all([
    import(new URL('ledgrove-core.mjs', dist).href),
    fetch(new URL('ledgrove-core.wasm', dist)).then((r) => {
      if (!r.ok) throw new Error(`cannot fetch ledgrove-core.wasm: HTTP ${r.status}`);
      return r.arrayBuffer();
    }),
  ]);
  return factory({ wasmBinary: wasm });
}
