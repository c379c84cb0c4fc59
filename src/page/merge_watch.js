// Taking in what another window (or another computer, through a sync tool) saved. The host's
// store tells of a version it took in ("store://change" marked `outside`) and of one it kept
// as a conflict copy because both sides changed ("store://conflict"); in a plain browser
// another tab's save arrives as the storage event. A window with nothing unsaved takes the
// new state in and redraws; one with changes merges (merge.js) and saves. A tab also looks
// before it writes: a stored version it has not seen is merged in first.
"use strict";

// The state as last read from or written to the place saves go: what both sides started from.
let mergeBase = null;
// The number of the last outside version taken into `state`; the store refuses a value made
// before a later one.
let outsideSeen;
let savesRunning = 0;
// In local storage: the text under KEY as this tab last read or wrote it, and the last texts it
// merged in (the storage event of one may come after this tab has written).
let storedSeen = null;
const mergedTexts = [];
const MERGED_TEXTS_KEPT = 8;

const MERGED_TEXT = "Changes made in another window were merged";

function copyOfState(value) {
  return JSON.parse(JSON.stringify(value));
}

// Called once the stored state was read (or found missing) at start-up.
function noteStateLoaded() {
  mergeBase = copyOfState(state);
}

// Around every save: what is sent, then the outcome.
function startSaving() {
  savesRunning += 1;
  return { sent: copyOfState(state), seen: outsideSeen };
}

// The store's `set` of the state, saying which outside version it was made from.
function sendState(saving) {
  return saving.seen === undefined ? storeHandle.set(KEY, state) : storeHandle.set(KEY, state, { seen: saving.seen });
}

function endSaving(saving, saved) {
  savesRunning -= 1;
  if (saved) mergeBase = saving.sent;
}

// A save the store refused because another version came in first: the event that brings that
// version merges and saves again, so the user is not told of a failure.
function refusedForOutsideChange(err) {
  return /^the file was changed by another program(;| since)/.test(String(err));
}

function hasLocalChanges() {
  return savesRunning > 0 || (mergeBase !== null && !sameValue(state, mergeBase));
}

function redrawAfterOutsideChange() {
  render();
  if (sellingId !== null && !findItem(sellingId)) {
    closeDialog();
    toast("The item you were selling was deleted in another window");
  }
}

const STATUS_WORDS = { instock: "in stock", listed: "listed", sold: "sold" };

// The other side's sale, as the user would look for it.
function saleText(sale) {
  if (sale.status !== "sold") return "marked " + (STATUS_WORDS[sale.status] || text(sale.status));
  return `sold ${text(sale.soldDate) || "without a date"} on ${text(sale.platform)} for ${fmt(sale.soldPrice)}, ` +
    `shipping charged ${fmt(sale.shipCharged)}, shipping paid ${fmt(sale.shipCost)}, fees ${fmt(sale.fees)}`;
}

// What a merge could not settle by itself: numbers given again, sales that gave way, lots left as
// they were. Shown until clicked.
function showMergeNotes({ renumbered, saleConflicts, lotProblems }) {
  const lines = [
    ...renumbered.map(({ from, to }) => `${from} was also given to an item in another window: the one added later is now ${to}.`),
    ...saleConflicts.map(({ number, theirs }) =>
      `${text(number)} was changed differently in another window (${saleText(theirs)}); this window's sale and status were kept.`),
    ...lotProblems.map(({ lot, problem }) => `The lot "${lot}" was not spread again after the merge: ${problem}`),
  ];
  if (lines.length === 0) return;
  let notice = $("mergeNotice");
  if (!notice) {
    notice = document.createElement("div");
    notice.id = "mergeNotice";
    notice.className = "merge-notice";
    notice.setAttribute("role", "status");
    notice.title = "Click to close";
    notice.addEventListener("click", () => notice.remove());
    document.body.prepend(notice);
  }
  notice.textContent = lines.join(" ");
}

function mergeIntoState(base, theirs) {
  const merged = mergeInventory(base, state, theirs);
  state = merged.state;
  showMergeNotes(merged);
}

async function mergeOutside(theirs, base = mergeBase ?? theirs) {
  mergeIntoState(base, theirs);
  mergeBase = copyOfState(theirs);
  redrawAfterOutsideChange();
  await save();
  toast(MERGED_TEXT);
}

function rememberMerged(storedText) {
  mergedTexts.push(storedText);
  if (mergedTexts.length > MERGED_TEXTS_KEPT) mergedTexts.shift();
}

// Called once the text under KEY was read from local storage (or kept aside unread).
function noteStoredText(storedText) {
  storedSeen = storedText;
}

// The save to local storage. A stored text that is neither the one this tab last read or wrote
// nor one it merged in is another tab's save: merged in first, or kept aside when it cannot be
// read. `saving.sent` becomes what is written.
async function writeLocalStorage(saving) {
  const stored = localStorage.getItem(KEY);
  if (stored !== null && stored !== storedSeen && !mergedTexts.includes(stored)) {
    const theirs = inventoryOfText(stored);
    if (theirs) {
      rememberMerged(stored);
      mergeIntoState(mergeBase ?? theirs, theirs);
    } else {
      await copyUnreadAside();
    }
  }
  const written = JSON.stringify(state);
  localStorage.setItem(KEY, written);
  storedSeen = written;
  saving.sent = JSON.parse(written);
}

function inventoryOfText(storedText) {
  try {
    return asInventory(JSON.parse(storedText));
  } catch (err) {
    console.error("Ignored a stored inventory changed elsewhere:", err);
    return null;
  }
}

// Another version of the stored state: taken in whole when this window has nothing unsaved,
// merged otherwise. A value that is not an inventory is left alone (the next save replaces it).
function takeInOutside(value) {
  let theirs;
  try {
    theirs = asInventory(value);
  } catch (err) {
    console.error("Ignored a stored inventory changed elsewhere:", err);
    return;
  }
  if (hasLocalChanges()) {
    mergeOutside(theirs);
    return;
  }
  state = theirs;
  mergeBase = copyOfState(theirs);
  redrawAfterOutsideChange();
}

// Another tab's save. One made over the text this tab knows follows from it and is taken in as
// the host's versions are. One made over another text crossed a save of this tab: each side
// wrote without the other's change, so the two are merged against the text it was made over
// (what both started from) and written.
function takeInOtherTab(event) {
  const theirs = inventoryOfText(event.newValue);
  if (!theirs) return;
  rememberMerged(event.newValue);
  if (event.oldValue === storedSeen) {
    if (hasLocalChanges()) mergeOutside(theirs);
    else {
      state = theirs;
      mergeBase = copyOfState(theirs);
      storedSeen = event.newValue;
      redrawAfterOutsideChange();
    }
    return;
  }
  const startedFrom = event.oldValue === null ? { items: [], nextNumber: 1 } : inventoryOfText(event.oldValue);
  mergeOutside(theirs, startedFrom ?? mergeBase ?? theirs);
}

function listenForOutsideChanges() {
  if (storeHandle && hasFacility("event")) {
    const ours = (payload) => payload && payload.resourceId === storeHandle.handle;
    hostBridge.event.listen("store://change", ({ payload }) => {
      if (!ours(payload) || !payload.outside || payload.key !== KEY || !payload.exists) return;
      outsideSeen = payload.version;
      takeInOutside(payload.value);
    });
    hostBridge.event.listen("store://conflict", ({ payload }) => {
      if (!ours(payload) || !payload.entries || payload.entries[KEY] === undefined) return;
      outsideSeen = payload.version;
      let theirs;
      try {
        theirs = asInventory(payload.entries[KEY]);
      } catch (err) {
        console.error("Ignored a stored inventory changed elsewhere:", err);
        return;
      }
      mergeOutside(theirs);
    });
    hostBridge.event.listen("store://unreadable", ({ payload }) => {
      if (!ours(payload)) return;
      console.error("The inventory file was changed elsewhere and cannot be read:", payload.error);
      toast("The inventory file was changed elsewhere and cannot be read yet");
    });
  } else if (!storeHandle) {
    window.addEventListener("storage", (event) => {
      if (event.key !== KEY || !event.newValue || event.newValue === storedSeen || mergedTexts.includes(event.newValue)) return;
      takeInOtherTab(event);
    });
  }
}
