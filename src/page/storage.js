"use strict";
// Opening the store, reading the inventory and saving it whole after every change.

async function initStorage() {
  if (!hasFacility("store")) return;
  try {
    storeHandle = await hostBridge.store.load("inventory.json", { autosaveMs: 200 });
  } catch (err) {
    showStoreWarning();
    throw err;
  }
}

// Without the store, saves go to the window's local storage, which the inventory file never
// sees: every save would seem to succeed while the file stays as it was. Say so once, in view.
function showStoreWarning() {
  const banner = document.createElement("div");
  banner.id = "storeWarning";
  banner.className = "store-warning";
  banner.setAttribute("role", "alert");
  banner.textContent = "Changes are not reaching the inventory file — they are kept in this window's own storage only.";
  document.body.prepend(banner);
}

function asInventory(value) {
  const shaped = value !== null && typeof value === "object" && !Array.isArray(value) &&
    Array.isArray(value.items) && value.items.every((item) => item !== null && typeof item === "object") &&
    Number.isInteger(value.nextNumber) && value.nextNumber >= 1;
  if (!shaped) throw new Error("the stored value is not an inventory");
  return value;
}

async function loadData() {
  if (storeHandle) {
    const value = await storeHandle.get(KEY);
    if (value) state = asInventory(value);
    return;
  }
  const raw = localStorage.getItem(KEY);
  noteStoredText(raw);
  if (raw) state = asInventory(JSON.parse(raw));
}

async function copyUnreadAside() {
  const asideKey = KEY + "-unreadable-" + new Date().toISOString();
  if (storeHandle) {
    const value = await storeHandle.get(KEY);
    if (value == null) return;
    await storeHandle.set(asideKey, value);
    console.warn(`The stored inventory that could not be read was kept in the store under "${asideKey}".`);
    return;
  }
  const raw = localStorage.getItem(KEY);
  if (raw === null) return;
  localStorage.setItem(asideKey, raw);
  noteStoredText(raw);
  console.warn(`The stored inventory that could not be read was kept in local storage under "${asideKey}".`);
}

// Until the unread value has been kept aside, nothing is written over it; a failed copy fails
// the save and the next save tries again.
async function keepUnreadAside() {
  if (!unreadStoredValue) return;
  keepingAside = keepingAside || copyUnreadAside();
  try {
    await keepingAside;
    unreadStoredValue = false;
  } finally {
    keepingAside = null;
  }
}

async function save() {
  const saving = startSaving();
  try {
    await keepUnreadAside();
    if (storeHandle) {
      await sendState(saving);
      await storeHandle.save();
    } else {
      await writeLocalStorage(saving);
    }
    endSaving(saving, true);
    return true;
  } catch (err) {
    endSaving(saving, false);
    console.error("Could not save the inventory:", err);
    if (!refusedForOutsideChange(err)) toast("Could not save — try again");
    return false;
  }
}
