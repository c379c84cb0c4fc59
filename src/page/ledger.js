"use strict";
// The ledger members beyond the item's own (refunds, lots, expenses, trips, mileage rates) and
// the figures every view takes from them, so the strip, the reports and the tax year agree.

// An item's refunds that can be counted: a stored value may be anything, so only objects with
// an amount are read, and a missing list is none.
function refundsOf(item) {
  if (!Array.isArray(item.refunds)) return [];
  return item.refunds.filter((refund) => refund !== null && typeof refund === "object");
}

// The refunds of a sale (an item's present one, or a past sale; see sales.js). One dated before
// the sale belongs to an earlier sale that an older file's resale wrote over.
function refundsOfSale(sale) {
  const refunds = refundsOf(sale);
  if (refunds.length === 0 || dayOf(sale.soldDate) === null) return refunds;
  return refunds.filter((refund) => !(dayOf(refund.date) !== null && refund.date < sale.soldDate));
}

function refundedTotal(item) {
  let total = 0;
  for (const refund of refundsOfSale(item)) total += num(refund.amount);
  return total;
}

// A sale's profit after its refunds; an item without refunds keeps the plain rule exactly.
function itemProfit(sale) {
  const refunds = refundsOfSale(sale);
  return refunds.length ? profitOf(sale) - refundedTotal(sale) : profitOf(sale);
}

// The refunds of the given sales (salesOf) dated inside the period, as {item, date, amount, note},
// where item is the sale, so a refund is told under the platform of the sale it refunds. All
// time counts every refund, as it counts every sale, dated or not.
function refundEntries(sales, period) {
  const entries = [];
  for (const item of sales) {
    for (const refund of refundsOfSale(item)) {
      const date = text(refund.date);
      if (period && !period.allTime && (dayOf(date) === null || date < period.from || date > period.to)) continue;
      entries.push({ item, date, amount: num(refund.amount), note: text(refund.note) });
    }
  }
  return entries;
}

// When an item was bought: its purchase date, else the day it was added; null when neither reads.
function boughtOn(item) {
  if (dayOf(item.purchaseDate) !== null) return item.purchaseDate;
  return dayOf(item.added) !== null ? item.added : null;
}

// A list member of the state (expenses, trips, lots), or null when the stored one is not a list
// (then nothing is added to it, so a value this page cannot read is never written over).
function ledgerList(name) {
  if (state[name] === undefined) state[name] = [];
  return Array.isArray(state[name]) ? state[name] : null;
}

// The readable entries of a list member, for figures and views.
function entriesOf(name) {
  const list = state[name];
  return Array.isArray(list) ? list.filter((entry) => entry !== null && typeof entry === "object") : [];
}

// A new id of the given kind ("x", "t", "l", "r"): the time in milliseconds, with a suffix when that
// id is taken already.
function newId(prefix, list) {
  return unusedId(prefix + Date.now(), (id) => list.some((entry) => entry && entry.id === id));
}

// `base`, else `base` with the first suffix ("-2", "-3", …) that `isTaken` does not refuse.
function unusedId(base, isTaken) {
  let id = base;
  for (let n = 2; isTaken(id); n++) id = base + "-" + n;
  return id;
}

// A positive amount from a form field, or null. Fields of type number read "" for what they cannot read.
function positiveAmount(value) {
  if (String(value).trim() === "") return null;
  const amount = Number(value);
  return Number.isFinite(amount) && amount > 0 ? amount : null;
}

function cents(amount) {
  return Math.round(num(amount) * 100);
}
