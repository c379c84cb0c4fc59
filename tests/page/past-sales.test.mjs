// Returned sales kept as past sales, in Chromium: a return and a resale agree in the card, the
// strip, the reports and the tax year; older files' returned items; the days to sell; the
// export's profit after refunds; lots whose items are deleted or returned.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cardOf, inventory, item, openPage, pageSuite, stats, storedText, toasts, untilToast } from "./harness.mjs";

const env = pageSuite();
const december = { time: new Date("2025-12-15T12:00:00Z") };

const strip = async (page) => Object.fromEntries((await stats(page)).map(([label, value]) => [label, value]));

const reportFigures = (page) => page.$$eval("#reportCards .stat", (cards) => Object.fromEntries(cards.map((card) =>
  [card.querySelector(".label").textContent, card.querySelector(".value").textContent])));

const platformRows = (page) => page.$$eval("#reportPlatforms tbody tr", (rows) => rows.map((row) =>
  [...row.cells].map((cell) => cell.textContent)));

function taxLines(page) {
  return page.$$eval("#taxLines .tax-line summary", (rows) => Object.fromEntries(rows.map((row) =>
    [row.querySelector(".tax-desc").textContent, row.querySelector(".tax-amount").textContent])));
}

// An eBay sale of November: 45 + 5.50 charged, a 7.25 label and 5.25 of fees that eBay keeps.
const november = item(1, { status: "sold", cost: 12.5, soldPrice: 45, shipCharged: 5.5, shipCost: 7.25, fees: 5.25,
  added: "2025-10-01", soldDate: "2025-11-20" });

async function returnAndResell(page, { price, platform }) {
  await cardOf(page, "ITM-0001").locator("text=Return to stock").click();
  await untilToast(page, () => page.click("#rConfirm"));
  await cardOf(page, "ITM-0001").locator("text=Mark sold").click();
  await page.fill("#sPrice", price);
  await page.selectOption("#sPlatform", platform);
  await untilToast(page, () => page.click("text=Confirm sale"));
}

test("a return and a resale on one day: the refund stays with the sale it refunds, everywhere", async (t) => {
  const page = await openPage(t, env, { stored: inventory([november]), ...december });
  await returnAndResell(page, { price: "38", platform: "Facebook Marketplace" });
  // 38 - 12.50; the new sale has no refunds and no costs of its own.
  assert.equal((await toasts(page)).at(-1), "ITM-0001 marked sold — $25.50 profit");
  const card = cardOf(page, "ITM-0001");
  assert.equal(await card.locator(".amt").textContent(), "+$26");
  assert.equal(await card.locator(".refund-line").count(), 0, "the new sale has no refund");
  assert.match(await card.locator(".sr-only").textContent(), /profit \$25\.50/);
  // The returned sale kept 7.25 + 5.25 of costs: 25.50 - 12.50.
  const figures = await strip(page);
  assert.deepEqual([figures["Items sold"], figures["Total revenue"], figures["Total profit"]], ["1", "$38.00", "$13.00"]);

  await page.click("#reportsButton");
  await page.waitForSelector("#reportOverlay.open");
  const month = await reportFigures(page);
  assert.deepEqual([month["Items sold"], month.Revenue, month["Shipping paid"], month["Platform fees"], month.Profit, month.Margin],
    ["1", "$38.00", "$7.25", "$5.25", "$13.00", "34.2%"], "December, as the strip");
  assert.deepEqual((await platformRows(page)).map((row) => row.slice(0, 7)), [
    ["eBay", "0", "$0.00", "$0.00", "$7.25", "$5.25", "$-12.50"],
    ["Facebook Marketplace", "1", "$38.00", "$12.50", "$0.00", "$0.00", "$25.50"],
  ], "the eBay refund under eBay");
  const exported = (await page.evaluate(() => reportCsvText(reportOf(state.items, chosenPeriod())))).split("\n");
  assert.deepEqual(exported.slice(1), [
    'ITM-0001,"Item 1 (returned 2025-12-15)",returned,eBay,2025-10-01,2025-11-20,0.00,0.00,45.00,5.50,7.25,5.25,38.00',
    'ITM-0001,"Item 1",sold,Facebook Marketplace,2025-10-01,2025-12-15,12.50,0.00,38.00,0.00,0.00,0.00,25.50',
    'ITM-0001,"Item 1 (refund: Returned to stock)",refund,eBay,,2025-12-15,,,,,,,-50.50',
    'Total,"",,,,,12.50,,83.00,5.50,7.25,5.25,13.00',
  ]);

  const lines = await taxLines(page);
  assert.deepEqual([lines["Gross receipts"], lines["Returns and allowances"], lines["Cost of goods sold"],
    lines["Commissions and fees"], lines["Postage and shipping"], lines["Net profit"]],
  ["$88.50", "$50.50", "$12.50", "$5.25", "$7.25", "$13.00"], "the tax year agrees with the strip");
  assert.deepEqual(page.errors, []);
});

test("a sale of a closed year keeps its lines when the item is returned and sold again", async (t) => {
  const page = await openPage(t, env, { stored: inventory([november]), time: new Date("2026-02-10T12:00:00Z") });
  const year2025 = async () => {
    await page.click("#reportsButton");
    await page.waitForSelector("#reportOverlay.open");
    await page.selectOption("#taxYearPick", "2025");
    const lines = await taxLines(page);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#reportOverlay", { state: "hidden" });
    return lines;
  };
  const before = await year2025();
  await returnAndResell(page, { price: "60", platform: "eBay" });
  assert.deepEqual(await year2025(), before);
  assert.equal(before["Gross receipts"], "$50.50");
  const [stored] = JSON.parse(await storedText(page)).items;
  assert.deepEqual([stored.soldPrice, stored.soldDate, stored.pastSales.length, stored.pastSales[0].soldPrice,
    stored.pastSales[0].soldDate], [60, "2026-02-10", 1, 45, "2025-11-20"]);
  assert.deepEqual(page.errors, []);
});

test("an older file's returned item sells from an empty sale, its old sale kept as a past sale", async (t) => {
  // As the page wrote a return before: the sale still in the item's members, the refund beside it.
  const returned = { ...november, status: "listed", refunds: [{ date: "2025-11-28", amount: 50.5, note: "Returned to stock" }] };
  const page = await openPage(t, env, { stored: inventory([returned]), ...december });
  assert.deepEqual((await strip(page))["Total profit"], "$-12.50", "what the returned sale paid");
  await cardOf(page, "ITM-0001").locator("text=Mark sold").click();
  assert.deepEqual(await Promise.all(["#sShipCharged", "#sShipCost", "#sFees"].map((id) => page.inputValue(id))), ["0", "0", "0"]);
  await page.fill("#sPrice", "30");
  await untilToast(page, () => page.click("text=Confirm sale"));
  const [stored] = JSON.parse(await storedText(page)).items;
  assert.deepEqual(stored.pastSales, [{ soldDate: "2025-11-20", soldPrice: 45, shipCharged: 5.5, shipCost: 7.25, fees: 5.25,
    platform: "eBay", refunds: returned.refunds }]);
  assert.deepEqual([stored.soldPrice, stored.shipCharged, stored.shipCost, stored.fees, stored.soldDate, stored.refunds],
    [30, 0, 0, 0, "2025-12-15", undefined]);
  assert.deepEqual([(await strip(page))["Total profit"], await cardOf(page, "ITM-0001").locator(".amt").textContent()],
    ["$5.00", "+$18"], "17.50 on the new sale less 12.50 that the returned one paid");
  assert.deepEqual(page.errors, []);
});

test("days to sell count from the purchase date, else the day added, and a sale dated before counts as 0 days", async (t) => {
  const cases = [
    { fields: { purchaseDate: "2025-11-01", added: "2025-11-25", soldDate: "2025-11-11" }, days: "10.0", note: "" },
    { fields: { added: "2025-11-01", soldDate: "2025-11-21" }, days: "20.0", note: "" },
    { fields: { added: "2025-12-01", soldDate: "2025-11-01" }, days: "0.0",
      note: "1 sale is dated before the item was bought and counts as 0 days to sell." },
    { fields: { purchaseDate: "2025-11-20", added: "2025-11-20", soldDate: "2025-11-10" }, days: "0.0",
      note: "1 sale is dated before the item was bought and counts as 0 days to sell." },
  ];
  for (const { fields, days, note } of cases) {
    const sold = [item(2, { status: "sold", soldPrice: 5, ...fields }), item(1, { status: "sold", soldPrice: 5,
      added: "2025-11-01", soldDate: "2025-11-11" })];
    const page = await openPage(t, env, { stored: inventory(sold), ...december });
    await page.click("#reportsButton");
    await page.waitForSelector("#reportOverlay.open");
    await page.selectOption("#reportPreset", "allTime");
    const expected = String(((Number(days) + 10) / 2).toFixed(1));
    assert.equal((await reportFigures(page))["Avg. days to sell"], expected, JSON.stringify(fields));
    assert.equal(await page.isVisible("#reportDaysNote"), note !== "", JSON.stringify(fields));
    assert.equal(await page.textContent("#reportDaysNote"), note, JSON.stringify(fields));
  }
});

test("the export writes a refunded item's profit as its card shows it, in the same columns", async (t) => {
  const refunded = item(1, { status: "sold", cost: 10, soldPrice: 25, shipCharged: 5, shipCost: 4, fees: 5.55,
    soldDate: "2025-12-01", refunds: [{ id: "r1", date: "2025-12-05", amount: 5, note: "" }] });
  const page = await openPage(t, env, { stored: inventory([refunded]), ...december });
  assert.equal(await cardOf(page, "ITM-0001").locator(".amt").textContent(), "+$5");
  assert.equal(await page.evaluate(() => csvText()), [
    "Item Number,Name,Status,Platform,Date Added,Date Sold,Cost,Asking Price,Sold Price,Shipping Charged,Shipping Paid,Fees,Profit",
    'ITM-0001,"Item 1",sold,eBay,2026-01-01,2025-12-01,10.00,0.00,25.00,5.00,4.00,5.55,5.45',
  ].join("\n"));
});

const lotOf = (total, allocation = "equal") => ({ id: "l1", name: "Box", date: "2025-10-01", source: "", total, allocation });
const costs = async (page) => Object.fromEntries(JSON.parse(await storedText(page)).items.map((it) => [it.number, it.cost]));

test("deleting an item of a lot spreads the lot again over its unsold items", async (t) => {
  const cases = [
    { allocation: "equal", before: [3.34, 3.33, 3.33], after: { "ITM-0003": 5, "ITM-0001": 5 } },
    { allocation: "manual", before: [5, 4, 1], after: { "ITM-0003": 3, "ITM-0001": 7 } },
  ];
  for (const c of cases) {
    const items = [3, 2, 1].map((n) => item(n, { lot: "l1", cost: c.before[n - 1], purchaseDate: "2025-10-01" }));
    const page = await openPage(t, env, { stored: { ...inventory(items), lots: [lotOf(10, c.allocation)] }, ...december });
    page.on("dialog", (dialog) => dialog.accept());
    await untilToast(page, () => cardOf(page, "ITM-0002").locator("text=Delete").click());
    assert.equal((await toasts(page)).at(-1), "Item deleted", c.allocation);
    assert.deepEqual(await costs(page), c.after, c.allocation);
  }
});

test("a returned item of a lot keeps its cost when the lot is spread again", async (t) => {
  const items = [item(2, { lot: "l1", cost: 5, purchaseDate: "2025-10-01" }),
    item(1, { lot: "l1", cost: 5, purchaseDate: "2025-10-01", status: "sold", soldPrice: 20, soldDate: "2025-11-02" })];
  const page = await openPage(t, env, { stored: { ...inventory(items), lots: [lotOf(10)] }, ...december });
  await cardOf(page, "ITM-0001").locator("text=Return to stock").click();
  await untilToast(page, () => page.click("#rConfirm"));
  await page.selectOption("#fLot", "l1");
  await page.fill("#fName", "Piece 3");
  await untilToast(page, () => page.click("text=Add item"));
  assert.deepEqual(await costs(page), { "ITM-0003": 2.5, "ITM-0002": 2.5, "ITM-0001": 5 });
  assert.deepEqual(page.errors, []);
});

test("past sales a stored file holds in any shape draw every view, and one that cannot be read is never written over", async (t) => {
  const odd = [null, 7, "x", { soldDate: 5, soldPrice: "abc", refunds: "x" },
    { soldDate: "2025-11-01", soldPrice: 10, platform: { name: 1 }, refunds: [null, { amount: "2", date: 3 }, { amount: 1, date: "2025-11-03" }] }];
  const stored = inventory([item(2, { pastSales: odd }), item(1, { ...november, pastSales: { not: "a list" } })]);
  const page = await openPage(t, env, { stored, ...december });
  await page.click("#reportsButton");
  await page.waitForSelector("#reportOverlay.open");
  for (const preset of ["thisMonth", "lastMonth", "allTime"]) await page.selectOption("#reportPreset", preset);
  await page.evaluate(() => [csvText(), reportCsvText(reportOf(state.items, chosenPeriod())), taxYearCsv(taxYearOf(2025))]);
  await page.keyboard.press("Escape");
  await page.waitForSelector("#reportOverlay", { state: "hidden" });
  const before = await storedText(page);
  await cardOf(page, "ITM-0001").locator("text=Return to stock").click();
  await page.click("#rConfirm");
  assert.equal(await page.textContent("#rProblem"), "This item's past sales cannot be read; nothing was changed.");
  assert.equal(await storedText(page), before);
  assert.deepEqual(page.errors, []);
});
