"use strict";
// Item actions: add, change status, sell, undo a sale and delete.

let sellingId = null;  // the item the open sale dialog is for

async function addItem() {
  const name = $("fName").value.trim();
  if (!name) {
    toast("Give the item a name");
    return;
  }
  const bought = purchaseDateGiven();
  if (bought.problem) {
    toast(bought.problem);
    return;
  }
  const item = {
    id: "i" + Date.now(),
    number: itemNum(state.nextNumber),
    name,
    cost: readNumber("fCost"),
    askPrice: readNumber("fPrice"),
    platform: $("fPlatform").value,
    status: $("fStatus").value,
    soldPrice: 0,
    shipCharged: 0,
    shipCost: 0,
    fees: 0,
    added: today(),
  };
  if (bought.date) item.purchaseDate = bought.date;
  const lotProblem = joinChosenLot(item);
  if (lotProblem) {
    toast(lotProblem);
    return;
  }
  state.items.unshift(item);
  state.nextNumber += 1;
  await save();
  $("fName").value = "";
  $("fCost").value = "";
  $("fPrice").value = "";
  showField("fPurchase", today());
  $("fName").focus();
  toast(item.number + " added");
  render();
}

// The add panel's purchase date: none when the user left it as shown (the item is then bought
// the day it is added) or emptied it.
function purchaseDateGiven() {
  const date = $("fPurchase").value;
  if (!fieldChanged("fPurchase") || date === "") return { date: null, problem: "" };
  return { date, problem: purchaseDateProblem(date) };
}

async function setStatus(id, status) {
  const item = findItem(id);
  if (!item) return;
  item.status = status;
  await save();
  render();
}

function openSell(id) {
  const item = findItem(id);
  if (!item) return;
  sellingId = id;
  $("dlgName").textContent = text(item.name);
  $("dlgNum").textContent = text(item.number);
  const ask = num(item.askPrice);
  $("sPrice").value = ask ? String(ask) : "";
  // A returned sale is a past sale: the item sells again from an empty sale.
  const sale = hasReturnedSale(item) ? {} : item;
  $("sShipCharged").value = String(num(sale.shipCharged));
  $("sShipCost").value = String(num(sale.shipCost));
  $("sFees").value = String(num(sale.fees));
  if (item.platform === "eBay" || item.platform === "Facebook Marketplace") $("sPlatform").value = item.platform;
  showField("sDate", today());
  previewProfit();
  showOverlay($("sellOverlay"), true);
}

function previewProfit() {
  const item = findItem(sellingId);
  if (!item) return;
  const profit = readNumber("sPrice") + readNumber("sShipCharged") - readNumber("sShipCost") - readNumber("sFees") -
    num(item.cost);
  const amount = document.createElement("b");
  amount.className = profit >= 0 ? "pos" : "neg";
  amount.textContent = fmt(profit);
  $("profitPreview").replaceChildren("Profit after cost & fees: ", amount);
}

async function confirmSold() {
  const item = findItem(sellingId);
  if (!item) return;
  // Left as shown, the sale is dated the moment it is confirmed, as when there was no date to pick.
  const picked = fieldChanged("sDate");
  const soldDate = picked ? $("sDate").value : today();
  const dateIssue = picked ? dateProblem(soldDate, "Give the sale a date.") : "";
  if (dateIssue) {
    toast(dateIssue);
    return;
  }
  if (hasReturnedSale(item)) {
    if (pastSaleProblem(item)) {
      toast(pastSaleProblem(item));
      return;
    }
    keepPastSale(item);
  }
  item.soldPrice = readNumber("sPrice");
  item.shipCharged = readNumber("sShipCharged");
  item.shipCost = readNumber("sShipCost");
  item.fees = readNumber("sFees");
  item.platform = $("sPlatform").value;
  item.status = "sold";
  item.soldDate = soldDate;
  await save();
  closeDialog();
  toast(text(item.number) + " marked sold — " + fmt(profitOf(item)) + " profit");
  render();
}

function closeDialog() {
  showOverlay($("sellOverlay"), false);
  sellingId = null;
}

async function removeItem(id) {
  const item = findItem(id);
  if (!item) return;
  let confirmed;
  try {
    // In the desktop app confirm answers with a promise; a browser's answers at once.
    confirmed = await confirm("Delete " + text(item.number) + " — " + text(item.name) + "?");
  } catch (err) {
    console.error("Could not ask before deleting:", err);
    return;
  }
  if (!confirmed) return;
  const at = state.items.indexOf(item);
  if (at < 0) return;
  state.items.splice(at, 1);
  const lotProblem = spreadLotAfterRemoval(item);
  await save();
  toast(lotProblem ? "Item deleted; spread its lot's cost again in Lots (" + lotProblem + ")" : "Item deleted");
  render();
}
