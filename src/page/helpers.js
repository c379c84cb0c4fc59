"use strict";
// Page-wide helpers: the toast, the add panel's collapse, showing an overlay, Tab kept inside a
// view, and whether the host offers a facility.

let toastTimer = null;
function toast(text) {
  const el = $("toast");
  el.textContent = text;
  el.classList.add("show");
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove("show"), 2200);
}

function togglePanel() {
  const collapsed = $("addPanel").classList.toggle("collapsed");
  $("addPanel").querySelector(".chev").setAttribute("aria-expanded", String(!collapsed));
}

// The chevron is the heading's control for the keyboard; a click on it reaches the heading.
function panelKey(event) {
  if (event.key !== "Enter" && event.key !== " ") return;
  event.preventDefault();
  togglePanel();
}

// Keeps Tab and Shift+Tab among the controls of an open view, going round at either end.
function keepTabInside(container, event) {
  const focusable = [...container.querySelectorAll("button, input, select, a[href], summary, [tabindex]")]
    .filter((el) => el.tabIndex >= 0 && !el.disabled && el.getClientRects().length > 0);
  if (!focusable.length) return;
  const first = focusable[0], last = focusable[focusable.length - 1];
  const at = focusable.indexOf(document.activeElement);
  if (event.shiftKey && at <= 0) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (at === -1 || at === focusable.length - 1)) {
    event.preventDefault();
    first.focus();
  }
}

// Shows or hides a dialog or view (an `.overlay`). While any is open, the rest of the page takes
// neither the focus nor a click: every other part of the body is inert. Overlays stack in the
// order of the markup, as they are drawn, so a dialog opened above a view leaves the view inert
// until it closes. The focus is not moved here; the toast stays outside, as it shows above all.
function showOverlay(overlay, open) {
  overlay.classList.toggle("open", open);
  const shown = document.querySelectorAll(".overlay.open");
  const top = shown[shown.length - 1];
  for (const part of document.body.children) part.inert = Boolean(top) && part !== top && part.id !== "toast";
}

function hasFacility(name) {
  return typeof hostBridge !== "undefined" && hostBridge != null && Boolean(hostBridge[name]);
}
