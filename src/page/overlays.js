"use strict";
// The ledger's views and dialogs (expenses, trips, lots, refund) open as overlays above the page
// or the report view; Close, Cancel or Escape closes the topmost and gives focus back.

const ledgerOpen = [];  // [{id, opener}] of the open ledger overlays, the topmost last

function openLedgerOverlay(id) {
  ledgerOpen.push({ id, opener: document.activeElement });
  showOverlay($(id), true);
  $(id).querySelector(".dialog").focus();
}

function closeLedgerOverlay(id) {
  const at = ledgerOpen.findIndex((entry) => entry.id === id);
  if (at < 0) return;
  const [{ opener }] = ledgerOpen.splice(at, 1);
  showOverlay($(id), false);
  if (opener && opener.isConnected) opener.focus();
}

// Shows a form's problem, or clears it with "". Returns whether there was one.
function showProblem(id, problem) {
  $(id).textContent = problem;
  return problem !== "";
}

// Registered after the report view's own handler, which leaves Escape alone while another
// overlay is open above it.
document.addEventListener("keydown", (event) => {
  if (event.key !== "Escape" || ledgerOpen.length === 0) return;
  closeLedgerOverlay(ledgerOpen[ledgerOpen.length - 1].id);
});

// A confirmation in the style of deleting an item: false when the user declines or it cannot ask.
async function confirmed(question) {
  try {
    // In the desktop app confirm answers with a promise; a browser's answers at once.
    return Boolean(await confirm(question));
  } catch (err) {
    console.error("Could not ask before deleting:", err);
    return false;
  }
}

// Adds an entry to a list member, or changes the one with id `editing`. Returns whether it changed one.
function putEntry(name, prefix, editing, fields) {
  const list = ledgerList(name);
  const existing = editing && list.find((entry) => entry && entry.id === editing);
  if (existing) Object.assign(existing, fields);
  else list.push({ id: newId(prefix, list), ...fields });
  return Boolean(existing);
}

// Deletes an entry of a list member after asking `question` of it. Returns whether it did.
async function deleteEntry(name, id, question) {
  const list = ledgerList(name);
  const entry = list && list.find((candidate) => candidate && candidate.id === id);
  if (!entry || !await confirmed(question(entry))) return false;
  const at = list.indexOf(entry);
  if (at < 0) return false;
  list.splice(at, 1);
  await save();
  return true;
}
