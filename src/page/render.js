"use strict";
// Drawing the stats strip and the item list from the state.

function statCard(label, value, valueClass) {
  return `<div class="stat"><div class="label">${escapeHtml(label)}</div>` +
    `<div class="value${valueClass ? " " + valueClass : ""}">${escapeHtml(value)}</div></div>`;
}

function stickerOf(item) {
  if (item.status === "sold") {
    const profit = itemProfit(item);
    return profit >= 0
      ? { cls: "sticker sold-st", amt: "+$" + fixed(profit, 0), lbl: "profit" }
      : { cls: "sticker loss-st", amt: "\u2212$" + fixed(Math.abs(profit), 0), lbl: "profit" };
  }
  return { cls: "sticker", amt: "$" + fixed(num(item.askPrice), 0), lbl: "asking" };
}

// A sale brought in from an eBay report with no cost known: its profit is not yet true.
function costMissing(item) {
  return typeof item.importKey === "string" && item.importKey.startsWith("ebay:") && num(item.cost) === 0;
}

function metaOf(item) {
  if (item.status === "sold") {
    return ["cost " + fmt(item.cost), "sold " + fmt(item.soldPrice),
      "ship +" + fmt(item.shipCharged) + " / \u2212" + fmt(item.shipCost), "fees " + fmt(item.fees), text(item.platform),
      ...(costMissing(item) ? ["cost missing"] : [])];
  }
  return ["cost " + fmt(item.cost), "asking " + fmt(item.askPrice), text(item.platform), "added " + text(item.added)];
}

const STATUS_NAMES = { sold: "Sold", listed: "Listed", instock: "In stock" };

// What a screen reader says for a card, in the order number, name, status, amounts; the
// sticker comes first on screen, and its colour alone would tell a loss from a profit.
function spokenCard(item, status) {
  const profit = item.status === "sold" ? itemProfit(item) : 0;
  const outcome = item.status !== "sold" ? [] : [profit >= 0 ? "profit " + fmt(profit) : "loss " + fmt(-profit)];
  return [text(item.number), text(item.name), status, ...outcome, ...metaOf(item)].join(", ");
}

function cardOf(item) {
  const sticker = stickerOf(item);
  const status = item.status === "sold" || item.status === "listed" ? item.status : "instock";
  const badge = `<span class="badge ${status}">${STATUS_NAMES[status]}</span>`;
  const id = callArg(item.id);
  const del = `<button class="mini del" onclick="removeItem(${id})">Delete</button>`;
  const sell = `<button class="mini sell" onclick="openSell(${id})">Mark sold</button>`;
  const buttons = item.status === "sold"
    ? `<button class="mini edit" onclick="setStatus(${id}, 'listed')">Undo sale</button>` + del
    : item.status === "instock"
      ? `<button class="mini edit" onclick="setStatus(${id}, 'listed')">Mark listed</button>` + sell + del
      : sell + del;
  return `<div class="item" role="listitem"><span class="sr-only">${escapeHtml(spokenCard(item, STATUS_NAMES[status]))}</span>` +
    `<div class="${sticker.cls}" aria-hidden="true"><span class="amt">${escapeHtml(sticker.amt)}</span>` +
    `<span class="lbl">${sticker.lbl}</span></div>` +
    `<div class="item-main"><div aria-hidden="true"><div class="num">${escapeHtml(text(item.number))} ${badge}</div>` +
    `<div class="name">${escapeHtml(text(item.name))}</div>` +
    `<div class="meta">${metaOf(item).map((entry) => `<span>${escapeHtml(entry)}</span>`).join("")}</div>` +
    `${refundNoteOf(item)}</div>${refundActionsOf(item)}${editButtonOf(item)}</div>` +
    `<div class="item-actions"><div class="row">${buttons}</div></div></div>`;
}

function isSold(item) {
  return item.status === "sold";
}

// The sums over sales (salesOf) that the stats strip and the reports show. Both add in list
// order, so a report over all time agrees with the strip to the last bit. A returned sale adds
// what it kept (its receipts less its refunds, the shipping and fees paid) but is no item sold.
// Refunds (see refundEntries) lower revenue and profit after the sales are added, so without
// refunds the sums are the sales'.
function saleTotals(sales, refunds = []) {
  const totals = { sold: 0, soldPrice: 0, shipCharged: 0, revenue: 0, cost: 0, shipCost: 0, fees: 0, profit: 0,
    refunds: 0 };
  for (const item of sales) {
    if (isSold(item)) totals.sold += 1;
    totals.soldPrice += num(item.soldPrice);
    totals.shipCharged += num(item.shipCharged);
    totals.revenue += num(item.soldPrice) + num(item.shipCharged);
    totals.cost += num(item.cost);
    totals.shipCost += num(item.shipCost);
    totals.fees += num(item.fees);
    totals.profit += profitOf(item);
  }
  for (const refund of refunds) {
    totals.refunds += refund.amount;
    totals.revenue -= refund.amount;
    totals.profit -= refund.amount;
  }
  return totals;
}

function onHandTotals(items) {
  const totals = { count: 0, cost: 0 };
  for (const item of items) {
    if (isSold(item)) continue;
    totals.count += 1;
    totals.cost += num(item.cost);
  }
  return totals;
}

function render() {
  const items = state.items;
  const onHand = onHandTotals(items);
  const sales = salesOf(items);
  const { sold, revenue, profit } = saleTotals(sales, refundEntries(sales));
  $("stats").innerHTML =
    statCard("Items on hand", String(onHand.count)) +
    statCard("Invested (on hand)", fmt(onHand.cost)) +
    statCard("Items sold", String(sold)) +
    statCard("Total revenue", fmt(revenue)) +
    statCard("Total profit", fmt(profit), profit >= 0 ? "pos" : "neg");
  $("nextNum").textContent = itemNum(state.nextNumber);

  const list = $("list");
  showsCards(list, false);
  if (items.length === 0) {
    list.innerHTML = '<div class="empty"><div class="big">🏷️</div>' +
      `No items yet — add your first one above and it gets item number ${escapeHtml(itemNum(state.nextNumber))}.</div>`;
    return;
  }
  const query = $("search").value.toLowerCase();
  const filter = $("filterStatus").value;
  const shown = items.filter((item) => (filter === "all" || item.status === filter) &&
    (!query || text(item.name).toLowerCase().includes(query) || text(item.number).toLowerCase().includes(query)));
  if (shown.length === 0) {
    list.innerHTML = '<div class="empty">Nothing matches that search or filter.</div>';
    return;
  }
  list.innerHTML = shown.map(cardOf).join("");
  showsCards(list, true);
}

// The list is a list to assistive tools only while it holds cards, not an empty state's text.
function showsCards(list, cards) {
  if (cards) {
    list.setAttribute("role", "list");
    list.setAttribute("aria-label", "Items");
  } else {
    list.removeAttribute("role");
    list.removeAttribute("aria-label");
  }
}
