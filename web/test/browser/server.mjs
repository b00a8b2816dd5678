// A static server on 127.0.0.1 for the browser tests: the module (web/), the
// fixtures, and generated ledgers registered by the tests. Nothing else.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';

const kTypes = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.cjs': 'text/javascript',
  '.wasm': 'application/wasm', '.csv': 'text/csv', '.cfg': 'text/plain',
};
const kServed = ['/web/src/', '/web/dist/', '/web/test/browser/', '/fixtures/'];

/**
 * Starts the server on a free port of 127.0.0.1.
 * @param {string} root the repository's root
 * @returns {Promise<{origin: string, put: (path: string, bytes: Uint8Array) => void, close: () => Promise<void>}>}
 */
export async function serve(root) {
  const generated = new Map();
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    try {
      let body = generated.get(path);
      if (body === undefined) {
        if (!kServed.some((p) => path.startsWith(p))) throw new Error('not served');
        body = await readFile(join(root, path));
      }
      res.writeHead(200, { 'content-type': kTypes[extname(path)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    put: (path, bytes) => generated.set(path, bytes),
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}
