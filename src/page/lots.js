"use strict";
// Lots: one purchase split into many items. A lot's total is spread over its unsold items
// (equally, by asking price, or by hand) in whole cents, the rounding remainder on the first
// item added; the cost of an item once sold, returned or not, never changes.

const ALLOCATIONS = { equal: "Equally", asking: "By asking price", manual: "By hand" };

function findLot(id) {
  return entriesOf("lots").find((lot) => lot.id === id);
}

// The lot's items (of the page's state unless given) in the order they were added (the list
// shows the newest first).
function lotItems(lot, items = state.items) {
  return items.filter((item) => item.lot === lot.id).reverse();
}

// What is left of the lot's total for its unsold items, in cents, or the reason there is nothing to spread.
function unallocatedCents(lot, items) {
  let left = cents(lot.total);
  for (const item of items) if (hasBeenSold(item)) left -= cents(item.cost);
  if (!Number.isSafeInteger(left)) return { problem: "The lot's amounts cannot be read; nothing was changed." };
  if (left < 0) return { problem: "The sold items' cost is more than the lot's total; nothing was changed." };
  return { left };
}

// The cents each unsold item gets by the lot's rule (by hand: the given shares), or a problem.
function spreadLot(lot, items, method, byHand) {
  const unsold = items.filter((item) => !hasBeenSold(item));
  const { left, problem } = unallocatedCents(lot, items);
  if (problem) return { problem };
  if (unsold.length === 0) return { problem: "The lot has no unsold items to spread its cost over." };
  let shares;
  if (method === "manual") {
    shares = unsold.map((item, i) => (i < byHand.length ? byHand[i] : NaN));
    if (shares.some((share) => !Number.isSafeInteger(share) || share < 0)) return { problem: "Give every item's share as an amount of 0 or more." };
    const rest = left - shares.reduce((a, b) => a + b, 0);
    if (rest !== 0) return { problem: `Allocate every cent before applying: ${leftText(rest)}.` };
  } else if (method === "asking") {
    const weights = unsold.map((item) => BigInt(Math.max(0, cents(item.askPrice)) || 0));
    const sum = weights.reduce((a, b) => a + b, 0n);
    if (sum === 0n) return { problem: "None of the unsold items has an asking price to split by." };
    shares = weights.map((weight) => Number(BigInt(left) * weight / sum));
  } else {
    shares = unsold.map(() => Math.floor(left / unsold.length));
  }
  shares[0] += left - shares.reduce((a, b) => a + b, 0);
  // Keyed by the item itself: two items added in one millisecond share an id.
  return { costs: new Map(unsold.map((item, i) => [item, shares[i]])), unsold, sold: items.length - unsold.length };
}

function setCosts(items, costs) {
  for (const item of items) if (costs.has(item)) item.cost = costs.get(item) / 100;
}

// Called by the add panel before a new item joins the list: puts it into the chosen lot and
// spreads the lot's cost again. Returns the problem that keeps the item out, or "".
function joinChosenLot(item) {
  const lotId = $("fLot").value;
  if (!lotId) return "";
  const lot = findLot(lotId);
  if (!lot) return "That lot is gone; pick another.";
  item.lot = lot.id;
  if (dayOf(lot.date) !== null) item.purchaseDate = lot.date;
  if (text(lot.source)) item.source = text(lot.source);
  if (lot.allocation === "manual") return "";
  const items = [...lotItems(lot), item];
  const spread = spreadLot(lot, items, lot.allocation);
  if (spread.problem) return spread.problem;
  setCosts(items, spread.costs);
  return "";
}

// Called once an item has been taken out of the list: its lot's total is spread again over the
// lot's unsold items, so no share of what was paid is left unallocated. A lot split by hand
// spreads the freed share equally on top of the shares given. Returns the problem that kept the
// lot as it was, or "".
function spreadLotAfterRemoval(removed) {
  const lot = typeof removed.lot === "string" ? findLot(removed.lot) : undefined;
  if (!lot) return "";
  const items = lotItems(lot);
  if (!items.some((item) => !hasBeenSold(item))) return "";
  let byHand = null;
  if (lot.allocation === "manual") {
    const { left, problem } = unallocatedCents(lot, items);
    if (problem) return problem;
    byHand = items.filter((item) => !hasBeenSold(item)).map((item) => cents(item.cost));
    const freed = left - byHand.reduce((a, b) => a + b, 0);
    byHand = byHand.map((share) => share + Math.floor(freed / byHand.length));
    byHand[0] += left - byHand.reduce((a, b) => a + b, 0);
  }
  const spread = spreadLot(lot, items, lot.allocation, byHand);
  if (spread.problem) return spread.problem;
  setCosts(items, spread.costs);
  return "";
}

function renderLotChoice() {
  const chosen = $("fLot").value;
  $("fLot").innerHTML = '<option value="">No lot</option>' + entriesOf("lots").map((lot) =>
    `<option value="${escapeHtml(text(lot.id))}"${lot.id === chosen ? " selected" : ""}>${escapeHtml(text(lot.name))}</option>`).join("");
  showLotChoice();
}

// What a lot spread by a rule says beside a cost it sets, or "" for a lot split by hand (or no lot).
function lotCostNote(lot) {
  if (!lot || lot.allocation === "manual") return "";
  return `Set by the lot: its total is split ${ALLOCATIONS[lot.allocation === "asking" ? "asking" : "equal"].toLowerCase()}`;
}

function showFieldNote(id, note) {
  $(id).textContent = note;
  $(id).hidden = note === "";
}

// The chosen lot, said plainly on the add panel (the choice stays after each addition), with
// what it sets in place of the fields beside them: the cost of a lot spread by a rule, the
// purchase date of a dated lot.
function showLotChoice() {
  const lot = $("fLot").value ? findLot($("fLot").value) : null;
  showFieldNote("fLotNote", lot ? `Adding to the lot "${text(lot.name)}"` : "");
  showFieldNote("fCostNote", lotCostNote(lot));
  showFieldNote("fPurchaseNote", lot && dayOf(lot.date) !== null ? `The lot's date, ${lot.date}, is used` : "");
}

function leftText(restCents) {
  return fmt(restCents / 100) + " left to allocate";
}

function lotFigures(lot, items) {
  let recovered = 0;
  for (const sale of salesOf(items)) recovered += itemProfit(sale) + num(sale.cost);
  const total = num(lot.total);
  const profit = recovered - total;
  return { recovered, breakEvenLeft: Math.max(0, total - recovered), profit, ret: total ? profit / total * 100 : null };
}

function lotMarkup(lot, index) {
  const items = lotItems(lot);
  const figures = lotFigures(lot, items);
  const manual = lot.allocation === "manual";
  const left = unallocatedCents(lot, items);
  const rows = items.map((item) => `<tr><td>${escapeHtml(text(item.number))}</td><td>${escapeHtml(text(item.name))}</td>` +
    `<td>${escapeHtml(isSold(item) ? "sold" : text(item.status))}</td><td>${escapeHtml(fmt(item.cost))}</td>` +
    (manual ? `<td>${hasBeenSold(item) ? "" : `<input class="lot-share money" type="number" step="0.01" min="0" ` +
      `value="${escapeHtml(fixed(num(item.cost), 2))}" ` +
      `aria-label="${escapeHtml("Share of " + text(item.number))}" oninput="showLotLeft(${index})">`}</td>` : "") + "</tr>").join("");
  const free = state.items.filter((item) => !item.lot && !hasBeenSold(item));
  const sold = items.filter(hasBeenSold).length;
  return `<section class="lot" data-lot="${escapeHtml(text(lot.id))}">` +
    `<h4>${escapeHtml(text(lot.name))}</h4>` +
    `<p class="lot-meta">${escapeHtml([text(lot.date), text(lot.source), "paid " + fmt(lot.total)].filter(Boolean).join(" · "))}</p>` +
    `<p class="lot-figures">${escapeHtml(`${items.length} items · cost recovered ${fmt(figures.recovered)} · ` +
      `break-even left ${fmt(figures.breakEvenLeft)} · profit ${fmt(figures.profit)} · return ` +
      (figures.ret === null ? "—" : fixed(figures.ret, 1) + "%"))}</p>` +
    (items.length ? `<table class="report-table ledger-table"><thead><tr><th>Item</th><th>Name</th><th>Status</th><th>Cost</th>` +
      (manual ? "<th>Share</th>" : "") + `</tr></thead><tbody>${rows}</tbody></table>` : '<p class="ledger-empty">No items yet.</p>') +
    (manual ? `<p class="lot-left">${escapeHtml(left.problem || leftText(left.left -
      items.filter((item) => !hasBeenSold(item)).reduce((sum, item) => sum + cents(item.cost), 0)))}</p>` : "") +
    (sold ? `<p class="ledger-note">The cost is spread over the unsold items; the ${sold} sold keep${sold === 1 ? "s" : ""} theirs.</p>` : "") +
    '<div class="lot-actions">' +
    `<select class="lot-method" aria-label="Split cost">${Object.entries(ALLOCATIONS).map(([value, label]) =>
      `<option value="${value}"${value === lot.allocation ? " selected" : ""}>${label}</option>`).join("")}</select>` +
    `<button class="btn-secondary" onclick="applyLot(${index})">Apply split</button>` +
    (free.length ? `<select class="lot-assign" aria-label="Item to add to the lot">${free.map((item) =>
      `<option value="${escapeHtml(text(item.id))}">${escapeHtml(text(item.number) + " " + text(item.name))}</option>`).join("")}</select>` +
      `<button class="btn-secondary" onclick="assignToLot(${index})">Add to lot</button>` : "") +
    "</div></section>";
}

function renderLots() {
  const lots = entriesOf("lots");
  $("lotList").innerHTML = lots.length ? lots.map(lotMarkup).join("") : '<p class="ledger-empty">No lots yet.</p>';
  renderLotChoice();
}

function openLots() {
  $("lDate").value = today();
  showProblem("lProblem", "");
  renderLots();
  openLedgerOverlay("lotsOverlay");
}

function lotSection(index) {
  return $("lotList").querySelectorAll(".lot")[index];
}

// The shares typed by hand, in cents, in the order of the lot's unsold items.
function sharesOf(section) {
  return [...section.querySelectorAll(".lot-share")].map((input) => (input.value.trim() === "" ? NaN : cents(Number(input.value))));
}

// The live count of what is still to allocate by hand.
function showLotLeft(index) {
  const lot = entriesOf("lots")[index], section = lotSection(index);
  const left = unallocatedCents(lot, lotItems(lot));
  if (left.problem) return;
  let rest = left.left;
  for (const share of sharesOf(section)) rest -= Number.isFinite(share) ? share : 0;
  section.querySelector(".lot-left").textContent = leftText(rest);
}

async function applyLot(index) {
  const lot = entriesOf("lots")[index], section = lotSection(index);
  if (!lot || !section) return;
  const method = section.querySelector(".lot-method").value;
  if (method === "manual" && lot.allocation !== "manual") {
    // Switching to by hand shows the shares to fill in; nothing is spread yet.
    lot.allocation = "manual";
    await save();
    renderLots();
    return;
  }
  const items = lotItems(lot);
  const spread = spreadLot(lot, items, method, method === "manual" ? sharesOf(section) : null);
  if (showProblem("lProblem", spread.problem || "")) return;
  lot.allocation = method;
  setCosts(items, spread.costs);
  await save();
  toast(`Cost spread over ${spread.unsold.length} items` + (spread.sold ? `; ${spread.sold} sold kept theirs` : ""));
  renderLots();
  render();
}

async function assignToLot(index) {
  const lot = entriesOf("lots")[index], section = lotSection(index);
  const item = section && findItem(section.querySelector(".lot-assign").value);
  if (!lot || !item || item.lot || hasBeenSold(item)) return;
  const items = [...lotItems(lot), item];
  const spread = lot.allocation === "manual" ? null : spreadLot(lot, items, lot.allocation);
  if (showProblem("lProblem", (spread && spread.problem) || "")) return;
  item.lot = lot.id;
  if (dayOf(lot.date) !== null) item.purchaseDate = lot.date;
  if (spread) setCosts(items, spread.costs);
  await save();
  toast(text(item.number) + " added to " + text(lot.name));
  renderLots();
  render();
}

async function saveLot() {
  const name = $("lName").value.trim(), date = $("lDate").value, total = positiveAmount($("lTotal").value);
  const problem = !name ? "Give the lot a name."
    : dateProblem(date, "Give the lot the date it was bought.") ||
      (total === null || total >= 1e9 ? "Give the total paid as a number above zero."
    : ledgerList("lots") === null ? "The lots in this file cannot be read; nothing was changed." : "");
  if (showProblem("lProblem", problem)) return;
  const list = ledgerList("lots");
  const lot = { id: newId("l", list), name, date, source: $("lSource").value.trim(), total, allocation: $("lAllocation").value };
  list.push(lot);
  await save();
  $("lName").value = "";
  $("lSource").value = "";
  $("lTotal").value = "";
  toast(`Lot "${name}" added`);
  renderLots();
  $("fLot").value = lot.id;
  showLotChoice();
}
