// hostBridge.backup: the copies of the inventory file, named by their date.
(() => {
  if (!window.hostBridge) return;
  const invoke = window.__FLIPLEDGER__.invoke;

  Object.defineProperty(window.hostBridge, "backup", {
    enumerable: true,
    value: Object.freeze({
      // [{ date, items, size, readable, error?, made, reason }], newest first; `made` in ms
      // since 1970 or null, `reason` "daily", "import", "restore" or null.
      list: () => invoke("backup.list", {}),
      // The inventory the copy of `date` holds.
      restore: (date) => invoke("backup.restore", { date: String(date) }),
      // Keeps `inventory` (what the page holds) as a copy of its own, or without it the inventory
      // file as it is now, noting `reason` ("import", "restore") when given; the new copy's
      // date, or null without either.
      keep: (inventory, reason) => invoke("backup.keep", {
        ...(inventory === undefined ? {} : { inventory }),
        ...(reason === undefined ? {} : { reason: String(reason) }),
      }),
    }),
  });
})();
