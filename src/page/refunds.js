"use strict";
// Refunds and returns of sold items: "Refund" records money given back and keeps the item sold;
// "Return to stock" refunds what is left of the sale, keeps the sale with its refunds among the
// item's past sales and lists the item again.

let refunding = null;  // {id, returning} of the open refund dialog

// What a card's details say of refunds: the amount given back, if any.
function refundNoteOf(item) {
  if (!isSold(item) || !refundsOfSale(item).length) return "";
  return `<div class="refund-line"><span class="refunded">refunded ${escapeHtml(fmt(refundedTotal(item)))}</span></div>`;
}

// The refund actions of a sold card, under its details.
function refundActionsOf(item) {
  if (!isSold(item)) return "";
  const id = callArg(item.id);
  return '<div class="refund-actions">' +
    `<button class="refund-btn" onclick="openRefund(${id}, false)">Refund</button>` +
    `<button class="refund-btn" onclick="openRefund(${id}, true)">Return to stock</button></div>`;
}

// What of the sale's receipts has not been refunded yet, in cents.
function refundableCents(item) {
  return cents(num(item.soldPrice) + num(item.shipCharged)) - cents(refundedTotal(item));
}

function openRefund(id, returning) {
  const item = findItem(id);
  if (!item || !isSold(item)) return;
  refunding = { id, returning };
  $("refundTitle").textContent = returning ? "Return to stock" : "Refund";
  $("refundNum").textContent = text(item.number) + " — " + text(item.name);
  const left = Math.max(0, refundableCents(item)) / 100;
  $("rAmount").value = returning ? fixed(left, 2) : "";
  $("rAmount").readOnly = returning;
  $("rDate").value = today();
  $("rNote").value = returning ? "Returned to stock" : "";
  $("rConfirm").textContent = returning ? "Return to stock" : "Record refund";
  showProblem("rProblem", "");
  openLedgerOverlay("refundOverlay");
}

function refundProblem(item, amount, date, returning) {
  if (item.refunds !== undefined && !Array.isArray(item.refunds)) return "This item's refunds cannot be read; nothing was changed.";
  if (returning && pastSaleProblem(item)) return pastSaleProblem(item);
  const dateIssue = dateProblem(date, "Give the refund a date.");
  if (dateIssue) return dateIssue;
  if (dayOf(item.soldDate) !== null && date < item.soldDate) return "The refund date is before the sale (" + item.soldDate + ").";
  if (returning) return "";
  if (amount === null) return "Give the amount refunded as a number above zero.";
  if (cents(amount) > refundableCents(item)) {
    return "A refund cannot be more than what is left of the sale: " + fmt(Math.max(0, refundableCents(item)) / 100) + ".";
  }
  return "";
}

async function confirmRefund() {
  const item = refunding && findItem(refunding.id);
  if (!item || !isSold(item)) return;
  const { returning } = refunding;
  const date = $("rDate").value;
  const amount = returning ? Math.max(0, refundableCents(item)) / 100 : positiveAmount($("rAmount").value);
  if (showProblem("rProblem", refundProblem(item, amount, date, returning))) return;
  if (item.refunds === undefined) item.refunds = [];
  item.refunds.push({ id: newId("r", item.refunds), date, amount, note: $("rNote").value.trim() });
  if (returning) {
    item.status = "listed";
    keepPastSale(item);
  }
  await save();
  closeLedgerOverlay("refundOverlay");
  refunding = null;
  toast(text(item.number) + (returning ? " returned to stock" : " refunded " + fmt(amount)));
  render();
}
