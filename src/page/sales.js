"use strict";
// An item's sales, present and past. "Return to stock" keeps the returned sale whole in the
// item's pastSales, with its refunds, so a later sale never writes over it and its year's
// figures never change; the item's own sale members then hold the present sale only.

// The members of an item that make one sale, kept together in a past sale.
const SALE_MEMBERS = ["soldDate", "soldPrice", "shipCharged", "shipCost", "fees", "platform"];

// An older file's returned item: no longer sold, its sale and the refund that returned it still
// in its own members.
function hasReturnedSale(item) {
  return !isSold(item) && refundsOf(item).length > 0 && dayOf(item.soldDate) !== null;
}

// The item's readable past sales, oldest first; an older file's returned sale counts as the last.
function pastSalesOf(item) {
  const kept = Array.isArray(item.pastSales)
    ? item.pastSales.filter((sale) => sale !== null && typeof sale === "object") : [];
  return hasReturnedSale(item) ? [...kept, saleOfItem(item)] : kept;
}

function saleOfItem(item) {
  const sale = {};
  for (const member of SALE_MEMBERS) if (item[member] !== undefined) sale[member] = item[member];
  sale.refunds = Array.isArray(item.refunds) ? item.refunds : [];
  // An eBay key names the sale record; any other key names the item's own record and stays on it.
  if (typeof item.importKey === "string" && item.importKey.startsWith("ebay:")) {
    sale.importKey = item.importKey;
    if (Array.isArray(item.importCostKeys)) sale.importCostKeys = item.importCostKeys;
  }
  return sale;
}

// Whether the item has been sold, now or before: such an item's cost is part of a sale's
// figures and never changes again.
function hasBeenSold(item) {
  return isSold(item) || pastSalesOf(item).length > 0;
}

// Why the item's sale cannot be kept as a past sale, or "": a stored value this page cannot
// read is never written over.
function pastSaleProblem(item) {
  return item.pastSales !== undefined && !Array.isArray(item.pastSales)
    ? "This item's past sales cannot be read; nothing was changed." : "";
}

// Moves the item's sale with its refunds into its past sales and clears the sale members, so
// the item sells again from an empty sale. The platform stays, as undoing a sale leaves it.
function keepPastSale(item) {
  const sale = saleOfItem(item);
  item.pastSales = [...(Array.isArray(item.pastSales) ? item.pastSales : []), sale];
  if (sale.importKey !== undefined) {
    delete item.importKey;
    delete item.importCostKeys;
  }
  item.soldPrice = 0;
  item.shipCharged = 0;
  item.shipCost = 0;
  item.fees = 0;
  delete item.soldDate;
  delete item.refunds;
}

// A copy of the item with an older file's returned sale moved into its past sales, for code that
// builds new items rather than changing them.
function withPastSaleKept(item) {
  if (!hasReturnedSale(item) || pastSaleProblem(item)) return item;
  const copy = { ...item };
  keepPastSale(copy);
  return copy;
}

// The day a returned sale came back: its latest refund's date, "" when none reads.
function returnDateOf(sale) {
  let last = "";
  for (const refund of refundsOf(sale)) if (dayOf(refund.date) !== null && refund.date > last) last = refund.date;
  return last;
}

// A past sale as the figures read a sale: the item's number and name, status "returned", and
// cost 0, since the item came back into stock and its cost with it.
function returnedSale(item, past) {
  return { item, number: item.number, name: item.name, added: item.added, purchaseDate: item.purchaseDate,
    status: "returned", cost: 0, soldDate: past.soldDate, soldPrice: past.soldPrice, shipCharged: past.shipCharged,
    shipCost: past.shipCost, fees: past.fees, platform: past.platform, refunds: past.refunds, returnDate: returnDateOf(past) };
}

// Every sale of the items in list order, each item's past sales before its present one. A
// present sale is the item itself, so an item without past sales is summed as it always was.
function salesOf(items) {
  const sales = [];
  for (const item of items) {
    for (const past of pastSalesOf(item)) sales.push(returnedSale(item, past));
    if (isSold(item)) sales.push(item);
  }
  return sales;
}

function isReturnedSale(sale) {
  return sale.status === "returned";
}

// The day a sale counts on in the strip's and the reports' periods: a returned sale on the day
// it came back, whatever it kept (the label and fees paid), any other on its sale date.
function countedOn(sale) {
  return isReturnedSale(sale) ? sale.returnDate : sale.soldDate;
}

// Every import key the item's sales carry, present and past.
function importKeysOf(item) {
  const keys = typeof item.importKey === "string" ? [item.importKey] : [];
  for (const past of pastSalesOf(item)) if (typeof past.importKey === "string" && !keys.includes(past.importKey)) keys.push(past.importKey);
  return keys;
}

// Every refund the item's sales carry, present and past.
function allRefundsOf(item) {
  const refunds = refundsOf(item);
  const kept = Array.isArray(item.pastSales) ? item.pastSales : [];
  for (const past of kept) if (past !== null && typeof past === "object") refunds.push(...refundsOf(past));
  return refunds;
}
