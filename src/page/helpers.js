"use strict";
// Page-wide helpers: the toast, the add panel's collapse, and whether the host offers a facility.

let toastTimer = null;
function toast(text) {
  const el = $("toast");
  el.textContent = text;
  el.classList.add("show");
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove("show"), 2200);
}

function togglePanel() {
  $("addPanel").classList.toggle("collapsed");
}

function hasFacility(name) {
  return typeof hostBridge !== "undefined" && hostBridge != null && Boolean(hostBridge[name]);
}
