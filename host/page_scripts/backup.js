// hostBridge.backup: the copies of the inventory file, named by their date.
(() => {
  if (!window.hostBridge) return;
  const invoke = window.__FLIPLEDGER__.invoke;

  Object.defineProperty(window.hostBridge, "backup", {
    enumerable: true,
    value: Object.freeze({
      // [{ date, items, size, readable, error? }], newest first.
      list: () => invoke("backup.list", {}),
      // The inventory the copy of `date` holds.
      restore: (date) => invoke("backup.restore", { date: String(date) }),
      // Keeps `inventory` (what the page holds) as a copy of its own, or without it the inventory
      // file as it is now; the new copy's date, or null without either.
      keep: (inventory) => invoke("backup.keep", inventory === undefined ? {} : { inventory }),
    }),
  });
})();
