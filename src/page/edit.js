"use strict";
// "Edit" on a card: what was typed for an item (name, cost, asking price, platform, purchase
// date) and, for a sold item, its sale. The item keeps its id and number; only the fields the
// user changed are written, in one change and one save like every other action.

const LISTING_PLATFORMS = ["eBay", "Facebook Marketplace", "Both", "Not listed yet"];
const SALE_PLATFORMS = ["eBay", "Facebook Marketplace"];

let editingItem = null;  // id of the item the edit dialog is for

function editButtonOf(item) {
  return `<button class="card-edit" onclick="openEdit(${callArg(item.id)})">Edit</button>`;
}

// The choices of a platform select; a stored platform that is none of them is offered too, so
// an edit that leaves the select alone keeps it.
function platformChoices(id, choices, stored) {
  const all = stored === "" || choices.includes(stored) ? choices : [stored, ...choices];
  $(id).innerHTML = all.map((choice) => `<option value="${escapeHtml(choice)}">${escapeHtml(choice)}</option>`).join("");
  showField(id, stored === "" ? choices[0] : stored);
}

function openEdit(id) {
  const item = findItem(id);
  if (!item) return;
  editingItem = id;
  const sold = isSold(item);
  $("editNum").textContent = text(item.number);
  showField("eName", text(item.name));
  showField("eCost", String(num(item.cost)));
  // The lot's next spread replaces the cost of an item not yet sold; one sold keeps its cost.
  const lot = typeof item.lot === "string" && !hasBeenSold(item) ? findLot(item.lot) : null;
  showFieldNote("eCostNote", lotCostNote(lot));
  showField("ePrice", String(num(item.askPrice)));
  // Without a purchase date of its own the item was bought the day it was added.
  showField("ePurchase", text(boughtOn(item) ?? ""));
  $("ePlatformField").hidden = sold;
  $("eSale").hidden = !sold;
  platformChoices(sold ? "eSoldOn" : "ePlatform", sold ? SALE_PLATFORMS : LISTING_PLATFORMS, text(item.platform));
  if (sold) {
    showField("eSoldPrice", String(num(item.soldPrice)));
    showField("eShipCharged", String(num(item.shipCharged)));
    showField("eShipCost", String(num(item.shipCost)));
    showField("eFees", String(num(item.fees)));
    showField("eSoldDate", text(item.soldDate));
  }
  showProblem("eProblem", "");
  openLedgerOverlay("editOverlay");
}

// The members the user changed, as {changes, problem}; `undefined` takes a member away.
function editedMembers(item) {
  const changes = {};
  const amount = (id, member) => {
    if (fieldChanged(id)) changes[member] = readNumber(id);
  };
  if (fieldChanged("eName")) {
    changes.name = $("eName").value.trim();
    if (!changes.name) return { problem: "Give the item a name" };
  }
  amount("eCost", "cost");
  amount("ePrice", "askPrice");
  if (fieldChanged("ePurchase")) {
    const date = $("ePurchase").value;
    const problem = purchaseDateProblem(date);
    if (problem) return { problem };
    changes.purchaseDate = date === "" ? undefined : date;
  }
  if (!isSold(item)) {
    if (fieldChanged("ePlatform")) changes.platform = $("ePlatform").value;
    return { changes, problem: "" };
  }
  amount("eSoldPrice", "soldPrice");
  amount("eShipCharged", "shipCharged");
  amount("eShipCost", "shipCost");
  amount("eFees", "fees");
  if (fieldChanged("eSoldOn")) changes.platform = $("eSoldOn").value;
  if (fieldChanged("eSoldDate")) {
    const date = $("eSoldDate").value;
    const problem = dateProblem(date, "Give the sale a date.");
    if (problem) return { problem };
    // A refund dated before its sale would count for no sale at all.
    const refunded = refundsOfSale(item).map((refund) => text(refund.date)).filter((day) => dayOf(day) !== null).sort();
    if (refunded.length && refunded[0] < date) return { problem: `The sale date is after its refund of ${refunded[0]}.` };
    changes.soldDate = date;
  }
  return { changes, problem: "" };
}

async function saveEdit() {
  const item = findItem(editingItem);
  if (!item) return;
  const { changes, problem } = editedMembers(item);
  if (showProblem("eProblem", problem)) return;
  for (const [member, value] of Object.entries(changes)) {
    if (value === undefined) delete item[member];
    else item[member] = value;
  }
  await save();
  closeLedgerOverlay("editOverlay");
  editingItem = null;
  toast(text(item.number) + " saved");
  render();
}
