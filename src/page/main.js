"use strict";
// Start-up: open the store, load, listen for changes made elsewhere, draw, then check for
// updates silently.

async function init() {
  try {
    await initStorage();
    await loadData();
  } catch (err) {
    unreadStoredValue = true;
    console.error("Could not load the inventory:", err);
  }
  noteStateLoaded();
  listenForOutsideChanges();
  listenForBackupFailures();
  render();
  renderLotChoice();
  showField("fPurchase", today());
  checkForUpdates({ silent: true });
}

init();
