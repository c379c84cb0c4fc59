"use strict";
// The tax year: a year's figures on a cash basis, by the UTC dates of sales, refunds, expenses
// and trips, with inventory at the start and end of the year, in the lines of the tax form's
// profit-or-loss schedule. Every line keeps the entries behind it.

let shownTaxYear = null;  // the summary the report view shows, for its lists and export

function yearBounds(year) {
  const y = String(year).padStart(4, "0"), before = String(year - 1).padStart(4, "0");
  return { from: y + "-01-01", to: y + "-12-31", eve: before + "-12-31" };
}

// Whether an item was on hand at the end of `date`: bought by then, and each of its sales (oldest
// first) made by then came back to stock by then. A sale or a return without a readable date
// counts as made long ago.
function onHandAt(date, bought, sales) {
  if (bought === null || bought > date) return false;
  for (const sale of sales) {
    if (dayOf(sale.soldDate) !== null && sale.soldDate > date) break;
    if (!isReturnedSale(sale) || sale.returnDate > date) return false;
  }
  return true;
}

const saleEntry = (item) => ({ kind: "Sale", date: text(item.soldDate), ref: text(item.number), what: text(item.name),
  amount: num(item.soldPrice) + num(item.shipCharged) });
const costEntry = (item) => ({ kind: "Item", date: text(boughtOn(item)), ref: text(item.number), what: text(item.name),
  amount: num(item.cost) });
const refundEntry = (refund) => ({ kind: "Refund", date: refund.date, ref: text(refund.item.number),
  what: text(refund.item.name) + (refund.note ? " — " + refund.note : ""), amount: refund.amount });
const expenseEntry = (expense) => ({ kind: "Expense", date: text(expense.date), ref: "",
  what: text(expense.category) + (text(expense.note) ? " — " + text(expense.note) : ""), amount: num(expense.amount) });

function sumOf(entries) {
  let total = 0;
  for (const entry of entries) total += entry.amount;
  return total;
}

function taxYearOf(year) {
  const { from, to, eve } = yearBounds(year);
  const inYear = (date) => typeof date === "string" && date >= from && date <= to && dayOf(date) !== null;
  const sales = [], refunds = [], beginning = [], purchases = [], ending = [];
  const warned = { zeroCost: new Set(), undated: new Set(), boughtAfterSale: new Set(), noDate: new Set() };
  for (const item of state.items) {
    const itemSales = salesOf([item]);
    const bought = boughtOn(item);
    if (bought === null) warned.noDate.add(item);
    for (const sale of itemSales) {
      const saleDate = text(sale.soldDate);
      if (dayOf(saleDate) === null) warned.undated.add(item);
      else if (bought !== null && bought > saleDate) warned.boughtAfterSale.add(item);
      if (inYear(saleDate)) {
        sales.push(sale);
        if (num(item.cost) === 0) warned.zeroCost.add(item);
      }
      // An older file's item sold again over a returned sale still holds that sale's refunds;
      // they were given, so the year they were given in keeps them.
      for (const refund of sale === item ? refundsOf(item) : refundsOfSale(sale)) {
        if (inYear(refund.date)) refunds.push({ item: sale, date: refund.date, amount: num(refund.amount), note: text(refund.note) });
      }
    }
    if (bought !== null && bought >= from && bought <= to) purchases.push(item);
    if (onHandAt(eve, bought, itemSales)) beginning.push(item);
    if (onHandAt(to, bought, itemSales)) ending.push(item);
  }

  const expenses = entriesOf("expenses").filter((expense) => inYear(expense.date));
  const trips = entriesOf("trips").filter((trip) => inYear(trip.date));
  const rate = rateFor(year);
  const tripEntry = (trip) => ({ kind: "Trip", date: text(trip.date), ref: "",
    what: `${text(trip.purpose)} (${num(trip.miles)} miles)`, amount: rate ? num(trip.miles) * rate.rate : 0 });

  const line = (number, description, entries, amount = sumOf(entries())) => ({ number, description, entries, amount });
  const receipts = line("1", "Gross receipts", () => sales.map(saleEntry));
  const returns = line("2", "Returns and allowances", () => refunds.map(refundEntry));
  const begin = line("35", "Inventory at beginning of year", () => beginning.map(costEntry));
  const purchased = line("36", "Purchases", () => purchases.map(costEntry));
  const end = line("41", "Inventory at end of year", () => ending.map(costEntry));
  const cogs = line("42", "Cost of goods sold", () => [...begin.entries(), ...purchased.entries(),
    ...end.entries().map((entry) => ({ ...entry, kind: "Ending", amount: -entry.amount }))],
  begin.amount + purchased.amount - end.amount);
  const grossProfit = line("5", "Gross profit", () => [], receipts.amount - returns.amount - cogs.amount);
  const expensesIn = (category) => expenses.filter((expense) => expenseLineOf(text(expense.category)).category === category);
  const fromSales = (kind, member) => sales.filter((item) => num(item[member]) !== 0)
    .map((item) => ({ kind, date: text(item.soldDate), ref: text(item.number), what: text(item.name), amount: num(item[member]) }));
  const expenseLines = EXPENSE_LINES.map(({ category, line: number }) => {
    const own = () => expensesIn(category).map(expenseEntry);
    if (category === "Commissions and fees") return line(number, category, () => [...fromSales("Fees", "fees"), ...own()]);
    if (category === "Postage and shipping") return line(number, category, () => [...fromSales("Shipping", "shipCost"), ...own()]);
    return line(number, category, own);
  });
  const mileage = line("9", "Car and truck (mileage)", () => trips.map(tripEntry));
  let spent = mileage.amount;
  for (const expenseLine of expenseLines) spent += expenseLine.amount;
  const net = line("31", "Net profit", () => [], grossProfit.amount - spent);

  const warnings = [];
  const warn = (set, what) => {
    const items = [...set];
    if (items.length) warnings.push(`${items.length} ${what}: ${items.slice(0, 5).map((item) => text(item.number)).join(", ")}` +
      (items.length > 5 ? ", …" : ""));
  };
  warn(warned.zeroCost, "sold with a cost of 0");
  warn(warned.undated, "sold without a sale date");
  warn(warned.boughtAfterSale, "bought after they were sold");
  warn(warned.noDate, "without a date bought or added");
  if (trips.length && !rate) warnings.push(`No mileage rate for ${year}: enter it under Trips; the deduction counts 0.`);
  else if (trips.length && rate.from !== year) warnings.push(`The mileage rate for ${year} is ${rate.from}'s, carried forward.`);

  return { year, warnings, lines: [receipts, returns, begin, purchased, end, cogs, grossProfit, ...expenseLines, mileage, net] };
}

// The years with anything dated in them, and this year, latest first.
function taxYears() {
  const years = new Set([Number(today().slice(0, 4))]);
  const add = (date) => { if (dayOf(date) !== null) years.add(Number(date.slice(0, 4))); };
  for (const item of state.items) {
    add(boughtOn(item));
    for (const sale of salesOf([item])) add(sale.soldDate);
    for (const refund of allRefundsOf(item)) add(refund.date);
  }
  for (const entry of [...entriesOf("expenses"), ...entriesOf("trips")]) add(entry.date);
  return [...years].sort((a, b) => b - a);
}

function renderTaxYear() {
  const pick = $("taxYearPick");
  const chosen = Number(pick.value) || Number(today().slice(0, 4));
  pick.innerHTML = taxYears().map((year) => `<option value="${year}"${year === chosen ? " selected" : ""}>${year}</option>`).join("");
  shownTaxYear = taxYearOf(chosen);
  $("taxWarnings").hidden = shownTaxYear.warnings.length === 0;
  $("taxWarnings").innerHTML = shownTaxYear.warnings.map((warning) => `<li>${escapeHtml(warning)}</li>`).join("");
  $("taxLines").innerHTML = shownTaxYear.lines.map((line, index) =>
    `<details class="tax-line" ontoggle="listTaxLine(this, ${index})"><summary>` +
    `<span class="tax-no">${escapeHtml(line.number)}</span><span class="tax-desc">${escapeHtml(line.description)}</span>` +
    `<span class="tax-amount${line.amount < 0 ? " neg" : ""}">${escapeHtml(fmt(line.amount))}</span></summary>` +
    '<div class="tax-entries"></div></details>').join("");
}

function refreshTaxYear() {
  if ($("reportOverlay").classList.contains("open")) renderTaxYear();
}

// Lists a line's entries the first time it opens: a year can have thousands of them.
function listTaxLine(details, index) {
  const box = details.querySelector(".tax-entries");
  if (!details.open || box.childElementCount || !shownTaxYear) return;
  const entries = shownTaxYear.lines[index].entries();
  box.innerHTML = entries.length === 0 ? '<p class="ledger-empty">Worked out from the lines above.</p>'
    : tableOf(["Kind", "Date", "Item", "What", "Amount"],
      entries.map((entry) => [entry.kind, entry.date, entry.ref, entry.what, fmt(entry.amount)]),
      ["Total", "", "", "", fmt(shownTaxYear.lines[index].amount)]);
}

const csvQuoted = (value) => '"' + String(value).replace(/"/g, '""') + '"';

function taxYearCsv(summary) {
  const rows = [["Line", "Description", "Amount"].join(",")];
  for (const line of summary.lines) rows.push([line.number, csvQuoted(line.description), fixed(line.amount, 2)].join(","));
  rows.push("", ["Line", "Kind", "Date", "Item", "Description", "Amount"].join(","));
  for (const line of summary.lines) {
    if (line.number === "42") continue;  // its entries are those of lines 35, 36 and 41
    for (const entry of line.entries()) {
      rows.push([line.number, entry.kind, entry.date, csvQuoted(entry.ref), csvQuoted(entry.what), fixed(entry.amount, 2)].join(","));
    }
  }
  return rows.join("\n");
}

async function exportTaxYear() {
  const summary = taxYearOf(Number($("taxYearPick").value) || Number(today().slice(0, 4)));
  try {
    if (await offerCsv(`tax-year-${summary.year}.csv`, taxYearCsv(summary))) toast("Tax year exported");
  } catch (err) {
    console.error("Could not export the tax year:", err);
    toast("Could not export — try again");
  }
}
