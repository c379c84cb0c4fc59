"use strict";
// Page-wide helpers: the toast, the add panel's collapse, showing an overlay, and whether the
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
  $("addPanel").classList.toggle("collapsed");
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
