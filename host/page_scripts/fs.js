// hostBridge.fs: writing a text file the user picked in the save dialog, reading one picked in
// the open dialog.
(() => {
  if (!window.hostBridge) return;
  const invoke = window.__FLIPLEDGER__.invoke;

  Object.defineProperty(window.hostBridge, "fs", {
    enumerable: true,
    value: Object.freeze({
      // The text goes as its UTF-8 bytes; the path and options as headers.
      writeText: (path, text, options) =>
        invoke("fs.writeText", new TextEncoder().encode(String(text)), {
          headers: { path: encodeURIComponent(path), options: JSON.stringify(options ?? {}) },
        }).then(() => undefined),
      // Resolves with { text, encoding }: "utf-8", or "windows-1252" for a file that is not UTF-8.
      readText: (path) =>
        invoke("fs.readText", {}, { headers: { path: encodeURIComponent(path) } }),
    }),
  });
})();
