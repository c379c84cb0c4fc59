"use strict";
// Numbers, amounts, dates and text as the page reads and shows them.

function num(value) {
  return Number(value) || 0;
}

function readNumber(id) {
  return num($(id).value);
}

// toFixed rounds the exact binary value to the nearest, an exact half away from zero, and keeps
// the sign of a negative that rounds to zero. From 1e21 on it switches to exponent form; every
// double that large is a whole number, so its digits are written out instead.
function fixed(n, digits) {
  if (!Number.isFinite(n) || Math.abs(n) < 1e21) return n.toFixed(digits);
  return BigInt(n).toString() + (digits > 0 ? "." + "0".repeat(digits) : "");
}

function fmt(value) {
  return "$" + fixed(num(value), 2);
}

function profitOf(item) {
  return num(item.soldPrice) + num(item.shipCharged) - num(item.cost) - num(item.shipCost) - num(item.fees);
}

const HTML_ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
function escapeHtml(value) {
  return String(value).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

// A stored value as text; a missing one is empty rather than "undefined".
function text(value) {
  return value == null ? "" : String(value);
}

// An argument of a call inside an event attribute: a JS literal, then escaped for the attribute.
function callArg(value) {
  return escapeHtml(JSON.stringify(value));
}

function itemNum(n) {
  return "ITM-" + String(n).padStart(4, "0");
}

function today() {
  return new Date().toISOString().slice(0, 10);
}

function findItem(id) {
  return state.items.find((item) => item.id === id);
}
