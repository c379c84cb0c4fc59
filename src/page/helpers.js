"use strict";
// Page-wide helpers: the toast, the add panel's collapse, Tab kept inside a view, and whether the
// host offers a facility.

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
  const focusable = [...container.querySelectorAll("button, input, select, a[href], [tabindex]")]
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

function hasFacility(name) {
  return typeof hostBridge !== "undefined" && hostBridge != null && Boolean(hostBridge[name]);
}
