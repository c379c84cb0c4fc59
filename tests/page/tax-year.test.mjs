// The tax year in the report view, refunds and returns, expenses and trips, in Chromium: the
// year's lines by UTC dates, inventory at both ends of the year, agreement with the reports and
// the stats strip, the lists behind each line, the export, and refusing bad input.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { cardOf, inventory, item, openPage, pageSuite, stats, storedText, toasts, untilToast } from "./harness.mjs";

const env = pageSuite();
const spring = { time: new Date("2026-03-01T12:00:00Z") };

async function openTaxYear(page, year) {
  await page.click("#reportsButton");
  await page.waitForSelector("#reportOverlay.open");
  if (year) await page.selectOption("#taxYearPick", String(year));
}

// The summary's lines as {description: amount}.
function taxLines(page) {
  return page.$$eval("#taxLines .tax-line summary", (rows) => Object.fromEntries(rows.map((row) =>
    [row.querySelector(".tax-desc").textContent, row.querySelector(".tax-amount").textContent])));
}

// Opens a line and returns its table's rows; the entries are drawn by the toggle event, which
// comes after the click.
async function openTaxLine(page, description, rows = "tr") {
  const line = page.locator("#taxLines .tax-line", { hasText: description });
  await line.locator("summary").click();
  await line.locator(".tax-entries > *").first().waitFor();
  return line.locator(`.tax-entries ${rows}`).allTextContents();
}

function warnings(page) {
  return page.$$eval("#taxWarnings li", (items) => items.map((li) => li.textContent));
}

const december = item(1, { status: "sold", cost: 10, soldPrice: 40, shipCharged: 5, shipCost: 4, fees: 3,
  added: "2025-11-02", soldDate: "2025-12-20" });

test("a December sale refunded in January lowers January, in the strip, the reports and the tax year", async (t) => {
  const page = await openPage(t, env, { stored: inventory([december]), ...spring });
  const card = cardOf(page, "ITM-0001");
  await card.locator("text=Refund").click();
  await page.waitForSelector("#refundOverlay.open");
  await page.fill("#rAmount", "7.5");
  await page.fill("#rDate", "2026-01-10");
  await page.fill("#rNote", "scratched");
  await untilToast(page, () => page.click("#rConfirm"));
  assert.deepEqual((await toasts(page)).at(-1), "ITM-0001 refunded $7.50");

  const stored = JSON.parse(await storedText(page));
  const [refund] = stored.items[0].refunds;
  assert.match(refund.id, /^r\d+$/, "each refund has an id of its own");
  assert.deepEqual(stored.items[0].refunds, [{ id: refund.id, date: "2026-01-10", amount: 7.5, note: "scratched" }]);
  assert.equal(stored.items[0].status, "sold", "a partial refund keeps the item sold");
  // 40 + 5 - 10 - 4 - 3 = 28, less the refund.
  assert.equal(await card.locator(".amt").textContent(), "+$21");
  assert.match(await card.locator(".refund-line").textContent(), /refunded \$7\.50/);
  const strip = Object.fromEntries((await stats(page)).map(([label, value]) => [label, value]));
  assert.equal(strip["Total revenue"], "$37.50");
  assert.equal(strip["Total profit"], "$20.50");

  await openTaxYear(page);
  await page.selectOption("#reportPreset", "lastYear");
  assert.equal(await page.textContent("#reportCards .stat:nth-child(6) .value"), "$28.00", "December keeps the sale");
  await page.fill("#reportFrom", "2026-01-01");
  await page.fill("#reportTo", "2026-01-31");
  assert.equal(await page.textContent("#reportCards .stat:nth-child(2) .value"), "$-7.50", "January carries the refund");
  assert.equal(await page.textContent("#reportCards .stat:nth-child(6) .value"), "$-7.50");
  // The report's export lists the refund as a line of its own, so its lines add up to its Total.
  const exported = (await page.evaluate(() => reportCsvText(reportOf(state.items, chosenPeriod())))).split("\n");
  assert.deepEqual(exported.slice(1), [
    'ITM-0001,"Item 1 (refund: scratched)",refund,eBay,,2026-01-10,,,,,,,-7.50',
    'Total,"",,,,,0.00,,0.00,0.00,0.00,0.00,-7.50',
  ]);
  const bars = await page.$$eval("#reportChart .bar title", (titles) => titles.map((title) => title.textContent));
  assert.deepEqual(bars, ["Jan 2026: $-7.50 profit, 0 sold"]);

  await page.selectOption("#taxYearPick", "2025");
  const y2025 = await taxLines(page);
  assert.equal(y2025["Gross receipts"], "$45.00");
  assert.equal(y2025["Returns and allowances"], "$0.00");
  assert.equal(y2025["Net profit"], "$28.00", "the year's net profit is the report's profit");
  await page.selectOption("#taxYearPick", "2026");
  const y2026 = await taxLines(page);
  assert.equal(y2026["Gross receipts"], "$0.00");
  assert.equal(y2026["Returns and allowances"], "$7.50");
  assert.equal(y2026["Net profit"], "$-7.50");
  assert.deepEqual(page.errors, []);
});

test("return to stock refunds the rest of the sale, lists the item again and puts its cost back in inventory", async (t) => {
  const refunded = { ...december, refunds: [{ date: "2025-12-28", amount: 5, note: "" }] };
  const page = await openPage(t, env, { stored: inventory([refunded]), ...spring });
  await cardOf(page, "ITM-0001").locator("text=Return to stock").click();
  assert.equal(await page.inputValue("#rAmount"), "40.00", "what is left of 45.00 after 5.00");
  await page.fill("#rDate", "2026-01-05");
  await untilToast(page, () => page.click("#rConfirm"));

  const [stored] = JSON.parse(await storedText(page)).items;
  assert.equal(stored.status, "listed");
  assert.equal(stored.cost, december.cost);
  const [past] = stored.pastSales;
  for (const member of ["soldPrice", "shipCharged", "shipCost", "fees", "soldDate", "platform"]) {
    assert.equal(past[member], december[member], member + " is kept in the past sale");
  }
  assert.deepEqual([stored.soldPrice, stored.shipCharged, stored.shipCost, stored.fees, stored.soldDate, stored.refunds],
    [0, 0, 0, 0, undefined, undefined], "the item's own sale members hold no sale");
  assert.deepEqual(past.refunds.map(({ date, amount, note }) => ({ date, amount, note })),
    [{ date: "2025-12-28", amount: 5, note: "" }, { date: "2026-01-05", amount: 40, note: "Returned to stock" }]);
  assert.match(past.refunds[1].id, /^r\d+$/);
  const strip = Object.fromEntries((await stats(page)).map(([label, value]) => [label, value]));
  assert.equal(strip["Items on hand"], "1");
  assert.equal(strip["Total revenue"], "$0.00", "the returned sale's receipts are all refunded");
  assert.equal(strip["Total profit"], "$-7.00", "the shipping and fees it paid stay spent");

  await openTaxYear(page, 2025);
  let lines = await taxLines(page);
  assert.equal(lines["Gross receipts"], "$45.00");
  assert.equal(lines["Returns and allowances"], "$5.00");
  assert.equal(lines["Inventory at end of year"], "$0.00", "sold at the end of 2025");
  assert.equal(lines["Cost of goods sold"], "$10.00");
  await page.selectOption("#taxYearPick", "2026");
  lines = await taxLines(page);
  assert.equal(lines["Returns and allowances"], "$40.00");
  assert.equal(lines["Inventory at beginning of year"], "$0.00");
  assert.equal(lines["Inventory at end of year"], "$10.00", "back on hand");
  assert.equal(lines["Cost of goods sold"], "$-10.00");

  // Sold again, from an empty sale: the refunds of the earlier sale do not lower the new one.
  await page.keyboard.press("Escape");
  await cardOf(page, "ITM-0001").locator("text=Mark sold").click();
  assert.deepEqual(await Promise.all(["#sShipCharged", "#sShipCost", "#sFees"].map((id) => page.inputValue(id))), ["0", "0", "0"]);
  await page.fill("#sPrice", "50");
  await untilToast(page, () => page.click("text=Confirm sale"));
  const resold = Object.fromEntries((await stats(page)).map(([label, value]) => [label, value]));
  assert.deepEqual([resold["Total revenue"], resold["Total profit"]], ["$50.00", "$33.00"],
    "the new sale's 40.00 less the 7.00 the returned one paid");
  assert.equal(await cardOf(page, "ITM-0001").locator(".amt").textContent(), "+$40");
  await openTaxYear(page, 2026);
  lines = await taxLines(page);
  assert.deepEqual([lines["Gross receipts"], lines["Returns and allowances"], lines["Inventory at end of year"]],
    ["$50.00", "$40.00", "$0.00"], "the return stays in the year it was given");
  await page.selectOption("#taxYearPick", "2025");
  lines = await taxLines(page);
  assert.deepEqual([lines["Gross receipts"], lines["Returns and allowances"], lines["Commissions and fees"],
    lines["Postage and shipping"]], ["$45.00", "$5.00", "$3.00", "$4.00"], "the first sale stays in its year");
  assert.deepEqual(page.errors, []);
});

test("an item bought in December and sold in January is in one year's ending and the next year's beginning inventory", async (t) => {
  const stored = inventory([
    item(2, { cost: 12.5, purchaseDate: "2025-12-31", added: "2026-01-02", status: "sold", soldPrice: 30,
      soldDate: "2026-01-01" }),
    item(1, { cost: 4, added: "2024-06-01" }),
  ]);
  const page = await openPage(t, env, { stored, ...spring });
  await openTaxYear(page, 2025);
  const y2025 = await taxLines(page);
  assert.deepEqual([y2025["Inventory at beginning of year"], y2025.Purchases, y2025["Inventory at end of year"],
    y2025["Cost of goods sold"]], ["$4.00", "$12.50", "$16.50", "$0.00"]);
  await page.selectOption("#taxYearPick", "2026");
  const y2026 = await taxLines(page);
  assert.deepEqual([y2026["Inventory at beginning of year"], y2026.Purchases, y2026["Inventory at end of year"],
    y2026["Cost of goods sold"], y2026["Gross profit"]], ["$16.50", "$0.00", "$4.00", "$12.50", "$17.50"]);
  assert.deepEqual(await warnings(page), [], "bought the day before the sale is no fault, though added after it");
  assert.deepEqual(await openTaxLine(page, "Cost of goods sold"), [
    "KindDateItemWhatAmount", "Item2025-12-31ITM-0002Item 2$12.50", "Item2024-06-01ITM-0001Item 1$4.00",
    "Ending2024-06-01ITM-0001Item 1$-4.00", "Total$12.50"]);
});

test("cost of goods sold is the cost of the year's sales, and the summary agrees with the report, when dates are known", async (t) => {
  const items = [];
  for (let n = 1; n <= 60; n++) {
    const bought = `${2024 + (n % 3)}-${String(1 + (n % 12)).padStart(2, "0")}-${String(1 + (n % 28)).padStart(2, "0")}`;
    const sold = n % 4 !== 0;
    const soldDate = `${2024 + ((n + 1) % 3)}-${String(1 + ((n * 5) % 12)).padStart(2, "0")}-15`;
    items.push(item(n, {
      cost: (n * 1.37) % 23 + 0.01, [n % 2 ? "purchaseDate" : "added"]: bought, added: n % 2 ? "2020-01-01" : bought,
      ...(sold && soldDate >= bought ? { status: "sold", soldPrice: (n * 2.11) % 50, shipCharged: n % 3, shipCost: 1.1,
        fees: (n % 5) * 0.7, soldDate } : {}),
    }));
  }
  const page = await openPage(t, env, { stored: inventory(items), ...spring });
  await openTaxYear(page);
  for (const year of [2024, 2025, 2026]) {
    await page.selectOption("#taxYearPick", String(year));
    const sold = items.filter((it) => it.status === "sold" && it.soldDate.startsWith(String(year)));
    const cost = sold.reduce((sum, it) => sum + it.cost, 0);
    const lines = await taxLines(page);
    assert.equal(lines["Cost of goods sold"], "$" + cost.toFixed(2), `${year}`);
    await page.fill("#reportFrom", `${year}-01-01`);
    await page.fill("#reportTo", `${year}-12-31`);
    const reportProfit = await page.textContent("#reportCards .stat:nth-child(6) .value");
    assert.equal(lines["Net profit"], reportProfit, `${year}: no expenses, so the net profit is the report's`);
  }
  assert.deepEqual(page.errors, []);
});

test("an item without refunds keeps the plain profit rule to the bit, wherever it is summed", async (t) => {
  const items = [];
  for (let n = 1; n <= 50; n++) {
    items.push(item(n, { status: "sold", cost: (n * 0.37) % 19, soldPrice: (n * 1.13) % 41 + 0.005, shipCharged: 0.1,
      shipCost: (n % 9) * 0.3, fees: (n % 7) * 0.13, soldDate: "2026-02-" + String(1 + (n % 28)).padStart(2, "0") }));
  }
  const page = await openPage(t, env, { stored: inventory(items), ...spring });
  const sums = await page.evaluate(() => {
    const sales = state.items.filter(isSold);
    const totals = saleTotals(sales, refundEntries(sales));
    const report = reportOf(state.items, { from: "2026-02-01", to: "2026-02-28" });
    return { strip: [totals.revenue, totals.profit], report: [report.figures.revenue, report.figures.profit],
      each: state.items.map(itemProfit) };
  });
  let revenue = 0, profit = 0;
  const each = items.map((it) => it.soldPrice + it.shipCharged - it.cost - it.shipCost - it.fees);
  for (const it of items) {
    revenue += it.soldPrice + it.shipCharged;
    profit += it.soldPrice + it.shipCharged - it.cost - it.shipCost - it.fees;
  }
  assert.ok(sums.each.every((value, i) => Object.is(value, each[i])));
  assert.ok(Object.is(sums.strip[0], revenue) && Object.is(sums.strip[1], profit), "the strip's sums");
  assert.ok(Object.is(sums.report[0], revenue) && Object.is(sums.report[1], profit), "the report's sums");
});

test("expenses go to their lines, list their entries, edit and delete after asking; the export holds lines and entries", async (t) => {
  const stored = inventory([december, item(2, { status: "sold", cost: 2, soldPrice: 9, fees: 1, shipCost: 0.5,
    added: "2026-01-02", soldDate: "2026-02-01" })]);
  const page = await openPage(t, env, { ...spring,
    host: { store: { "inventory-data": stored }, confirmAnswer: true, savePath: "/tmp/tax.csv" } });
  await openTaxYear(page, 2026);
  await page.click("#expensesButton");
  await page.waitForSelector("#expensesOverlay.open");
  for (const [date, category, amount, note] of [["2026-01-03", "Supplies", "12.40", "bubble wrap"],
    ["2026-02-10", "Storage unit", "80", ""], ["2025-12-30", "Supplies", "5", "last year"],
    ["2026-02-11", "Advertising", "3", "promoted"]]) {
    await page.fill("#xDate", date);
    await page.fill("#xCategory", category);
    await page.fill("#xAmount", amount);
    await page.fill("#xNote", note);
    await untilToast(page, () => page.click("#xSave"));
  }
  await page.click("#expenseList tr:has-text('promoted') >> text=Edit");
  await page.fill("#xAmount", "4.25");
  await untilToast(page, () => page.click("#xSave"));
  await page.click("#expenseList tr:has-text('last year') >> text=Delete");
  await page.waitForFunction(() => !document.querySelector("#expenseList").textContent.includes("last year"));
  const calls = await page.evaluate(() => window.__host.calls.filter(([op]) => op === "dialog.confirm"));
  assert.deepEqual(calls, [["dialog.confirm", "Delete expense — 2025-12-30 Supplies $5.00?"]]);
  const expenses = JSON.parse((await page.evaluate(() => JSON.stringify(window.__host.store.get("inventory-data"))))).expenses;
  assert.deepEqual(expenses.map((x) => [x.date, x.category, x.amount, x.note]), [["2026-01-03", "Supplies", 12.4, "bubble wrap"],
    ["2026-02-10", "Storage unit", 80, ""], ["2026-02-11", "Advertising", 4.25, "promoted"]]);
  assert.ok(expenses.every((x) => /^x\d+(-\d+)?$/.test(x.id)) && new Set(expenses.map((x) => x.id)).size === 3);

  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible("#expensesOverlay"), false);
  assert.equal(await page.isVisible("#reportOverlay"), true, "Escape closes only the view on top");
  const lines = await taxLines(page);
  assert.deepEqual([lines.Advertising, lines["Commissions and fees"], lines.Supplies, lines["Postage and shipping"],
    lines.Other, lines["Gross profit"], lines["Net profit"]],
  ["$4.25", "$1.00", "$12.40", "$0.50", "$80.00", "$7.00", "$-91.15"]);
  assert.deepEqual(await openTaxLine(page, "Commissions and fees", "tbody tr"), ["Fees2026-02-01ITM-0002Item 2$1.00"]);

  await untilToast(page, () => page.click("#taxExportButton"));
  const [, options] = (await page.evaluate(() => window.__host.calls)).find(([op]) => op === "dialog.saveFile");
  assert.equal(options.suggestedPath, "tax-year-2026.csv");
  const [, , csv] = (await page.evaluate(() => window.__host.calls)).find(([op]) => op === "fs.writeText");
  const rows = csv.split("\n");
  assert.deepEqual(rows.slice(0, 3), ["Line,Description,Amount", '1,"Gross receipts",9.00', '2,"Returns and allowances",0.00']);
  assert.ok(rows.includes('31,"Net profit",-91.15'));
  assert.ok(rows.includes('1,Sale,2026-02-01,"ITM-0002","Item 2",9.00'));
  assert.ok(rows.includes('27a,Expense,2026-02-10,"","Storage unit",80.00'), "a category of the user's own goes to Other");
  assert.ok(rows.includes('22,Expense,2026-01-03,"","Supplies — bubble wrap",12.40'));
  assert.deepEqual(page.errors, []);
});

test("mileage takes each year's own rate across the year boundary, carries the last one forward, and never makes one up", async (t) => {
  const page = await openPage(t, env, { stored: inventory([]), ...spring });
  await openTaxYear(page);
  await page.click("#tripsButton");
  for (const [date, miles, purpose] of [["2025-12-31", "100", "estate sale"], ["2026-01-01", "50", "thrift run"],
    ["2027-02-02", "10", "post office"], ["2024-05-05", "20", "auction"]]) {
    await page.fill("#tDate", date);
    await page.fill("#tMiles", miles);
    await page.fill("#tPurpose", purpose);
    await untilToast(page, () => page.click("#tSave"));
  }
  for (const [year, rate] of [["2025", "0.70"], ["2026", "0.725"]]) {
    await page.fill("#rateYear", year);
    await page.fill("#rateAmount", rate);
    await untilToast(page, () => page.click("#rateSave"));
  }
  assert.deepEqual(JSON.parse(await storedText(page)).mileageRates, { 2025: 0.7, 2026: 0.725 });
  await page.click("#tripsOverlay >> text=Done");
  const cases = [
    { year: 2024, amount: "$0.00", warning: ["No mileage rate for 2024: enter it under Trips; the deduction counts 0."] },
    { year: 2025, amount: "$70.00", warning: [] },
    { year: 2026, amount: "$36.25", warning: [] },
    { year: 2027, amount: "$7.25", warning: ["The mileage rate for 2027 is 2026's, carried forward."] },
  ];
  for (const c of cases) {
    await page.selectOption("#taxYearPick", String(c.year));
    assert.equal((await taxLines(page))["Car and truck (mileage)"], c.amount, `${c.year}`);
    assert.deepEqual(await warnings(page), c.warning, `${c.year}`);
  }
  assert.deepEqual(page.errors, []);
});

test("the warnings name the items that make the figures wrong", async (t) => {
  const noSaleDate = item(3, { status: "sold", cost: 1, soldPrice: 5 });
  delete noSaleDate.soldDate;
  const stored = inventory([
    item(4, { status: "sold", cost: 0, soldPrice: 5, soldDate: "2026-02-01" }),
    noSaleDate,
    item(2, { status: "sold", cost: 1, soldPrice: 5, purchaseDate: "2026-02-10", soldDate: "2026-02-01" }),
    item(1, { cost: 1 }),
  ]);
  const page = await openPage(t, env, { stored, ...spring });
  await openTaxYear(page, 2026);
  assert.deepEqual(await warnings(page), ["1 sold with a cost of 0: ITM-0004", "1 sold without a sale date: ITM-0003",
    "1 bought after they were sold: ITM-0002"]);
});

test("bad input in every new form gets a clear message and changes nothing", async (t) => {
  const page = await openPage(t, env, { stored: inventory([december]), ...spring });
  const before = await storedText(page);
  const forms = [
    { open: "#expensesButton", save: "#xSave", problem: "#xProblem", cases: [
      [{ "#xDate": "", "#xCategory": "Supplies", "#xAmount": "3" }, "Give the expense a date."],
      [{ "#xDate": "2026-01-02", "#xCategory": "  ", "#xAmount": "3" }, "Give the expense a category."],
      [{ "#xDate": "2026-01-02", "#xCategory": "Supplies", "#xAmount": "" }, "Give the amount as a number above zero."],
      [{ "#xDate": "2026-01-02", "#xCategory": "Supplies", "#xAmount": "-4" }, "Give the amount as a number above zero."],
      [{ "#xDate": "2026-01-02", "#xCategory": "Supplies", "#xAmount": "0" }, "Give the amount as a number above zero."],
    ] },
    { open: "#tripsButton", save: "#tSave", problem: "#tProblem", cases: [
      [{ "#tDate": "", "#tMiles": "3", "#tPurpose": "x" }, "Give the trip a date."],
      [{ "#tDate": "2026-01-02", "#tMiles": "-3", "#tPurpose": "x" }, "Give the miles as a number above zero."],
      [{ "#tDate": "2026-01-02", "#tMiles": "3", "#tPurpose": "" }, "Give the trip's business purpose."],
    ] },
    { save: "#rateSave", problem: "#tProblem", cases: [
      [{ "#rateYear": "26", "#rateAmount": "0.7" }, "Give the rate's year, like 2026."],
      [{ "#rateYear": "2026", "#rateAmount": "0" }, "Give the rate in dollars per mile, like 0.70."],
      [{ "#rateYear": "2026", "#rateAmount": "" }, "Give the rate in dollars per mile, like 0.70."],
    ] },
  ];
  await openTaxYear(page);
  for (const [index, form] of forms.entries()) {
    if (form.open) {
      if (index > 0) await page.keyboard.press("Escape");
      await page.click(form.open);
    }
    for (const [fields, message] of form.cases) {
      for (const [selector, value] of Object.entries(fields)) await page.fill(selector, value);
      await page.click(form.save);
      assert.equal(await page.textContent(form.problem), message);
      assert.equal(await storedText(page), before, message);
    }
  }
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");

  const refundCases = [
    [{ "#rAmount": "", "#rDate": "2026-01-02" }, "Give the amount refunded as a number above zero."],
    [{ "#rAmount": "45.01", "#rDate": "2026-01-02" }, "A refund cannot be more than what is left of the sale: $45.00."],
    [{ "#rAmount": "5", "#rDate": "2025-12-19" }, "The refund date is before the sale (2025-12-20)."],
    [{ "#rAmount": "5", "#rDate": "" }, "Give the refund a date."],
  ];
  await cardOf(page, "ITM-0001").locator("text=Refund").click();
  for (const [fields, message] of refundCases) {
    for (const [selector, value] of Object.entries(fields)) await page.fill(selector, value);
    await page.click("#rConfirm");
    assert.equal(await page.textContent("#rProblem"), message);
    assert.equal(await storedText(page), before, message);
  }
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible("#refundOverlay"), false);
  assert.deepEqual(page.errors, []);
});

test("the new views fit a 700 by 500 window and close with their button and Escape", async (t) => {
  const page = await openPage(t, env, { stored: inventory([december]), ...spring, context: { viewport: { width: 700, height: 500 } } });
  const views = [
    { open: () => page.click("#lotsButton"), overlay: "#lotsOverlay", close: "#lotsOverlay >> text=Done" },
    { open: () => cardOf(page, "ITM-0001").locator("text=Refund").click(), overlay: "#refundOverlay",
      close: "#refundOverlay >> text=Back" },
    { open: async () => {
      if (!await page.isVisible("#reportOverlay")) await openTaxYear(page);
      await page.click("#expensesButton");
    }, overlay: "#expensesOverlay",
      close: "#expensesOverlay >> text=Done" },
    { open: () => page.click("#tripsButton"), overlay: "#tripsOverlay", close: "#tripsOverlay >> text=Done" },
  ];
  for (const view of views) {
    for (const how of ["button", "Escape"]) {
      await view.open();
      const box = await page.locator(`${view.overlay} .dialog`).boundingBox();
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= 700 && box.y + box.height <= 500, view.overlay);
      for (const button of await page.locator(`${view.overlay} button:visible`).all()) {
        const b = await button.boundingBox();
        assert.ok(b.y + b.height <= 500 && b.x + b.width <= 700, `${view.overlay}: ${await button.textContent()} in view`);
      }
      if (how === "button") await page.click(view.close);
      else await page.keyboard.press("Escape");
      assert.equal(await page.isVisible(view.overlay), false, `${view.overlay} closes with ${how}`);
    }
  }
});
