// Taking in what another window (or another computer, through a sync tool) saved. The host's
// store tells of a version it took in ("store://change" marked `outside`) and of one it kept
// as a conflict copy because both sides changed ("store://conflict"); in a plain browser
// another tab's save arrives as the storage event. A window with nothing unsaved takes the
// new state in and redraws; one with changes merges (merge.js) and saves.
"use strict";

// The state as last read from or written to the place saves go: what both sides started from.
let mergeBase = null;
// The number of the last outside version taken into `state`; the store refuses a value made
// before a later one.
let outsideSeen;
let savesRunning = 0;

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

function showRenumbered(renumbered) {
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
  notice.textContent = renumbered.map(({ from, to }) =>
    `${from} was also given to an item in another window: the one added later is now ${to}.`).join(" ");
}

async function mergeOutside(theirs) {
  const { state: merged, renumbered } = mergeInventory(mergeBase ?? theirs, state, theirs);
  state = merged;
  mergeBase = copyOfState(theirs);
  redrawAfterOutsideChange();
  await save();
  toast(MERGED_TEXT);
  if (renumbered.length > 0) showRenumbered(renumbered);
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
      if (event.key !== KEY || !event.newValue) return;
      let value;
      try {
        value = JSON.parse(event.newValue);
      } catch (err) {
        console.error("Ignored a stored inventory changed elsewhere:", err);
        return;
      }
      takeInOutside(value);
    });
  }
}
