// Reads a chosen file into memory off the page's main thread and hands the
// bytes back transferred: reading an 80 MB ledger on the main thread holds
// it for longer than a frame, even in slices.
self.onmessage = async ({ data: { id, file } }) => {
  try {
    const buffer = await file.arrayBuffer();
    self.postMessage({ id, buffer }, [buffer]);
  } catch (e) {
    self.postMessage({ id, error: String(e?.message ?? e) });
  }
};
