// The report view: periods in UTC dates, its figures, chart and tables, its export, and how it
// opens and closes, in Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { hostAnswered, inventory, item, openPage, pageSuite, stats, toasts } from "./harness.mjs";

const env = pageSuite();

// Late evening of 30 April west of Greenwich: already 1 May in UTC, which is what counts.
const mayFirst = { time: new Date("2026-04-30T20:00:00-07:00"), context: { timezoneId: "America/Los_Angeles" } };
const midJanuary = { time: new Date("2026-01-15T12:00:00Z") };

const undated = (it, ...members) => {
  const copy = { ...it };
  for (const member of members) delete copy[member];
  return copy;
};

// Sales on the first and last days of months, quarters and years, an undone sale, a loss, a sale
// without `added`, one without a sale date, one with no revenue; and items on hand of every age.
const ledger = inventory([
  item(15, { cost: 5, added: "2025-11-01" }),
  item(14, { cost: 4, status: "listed", added: "2025-11-02" }),
  item(13, { cost: 2.5, added: "2026-03-31" }),
  item(12, { cost: 2, added: "2026-04-01" }),
  undated(item(11, { cost: 1.25 }), "added"),
  item(10, { cost: 6, status: "listed", added: "2025-10-01" }),
  item(9, { cost: 7, added: "2026-05-01" }),
  undated(item(8, { status: "sold", platform: "Both", cost: 4, soldPrice: 10, added: "2026-01-01" }), "soldDate"),
  item(7, { status: "sold", cost: 2, soldPrice: 4, added: "2025-12-31", soldDate: "2026-01-01" }),
  item(6, { status: "sold", cost: 1, soldPrice: 11, added: "2025-12-01", soldDate: "2025-12-31" }),
  item(5, { status: "sold", platform: "Facebook Marketplace", cost: 3, added: "2026-04-30", soldDate: "2026-04-30" }),
  item(4, { status: "listed", cost: 3, soldPrice: 100, shipCharged: 9, added: "2026-02-15", soldDate: "2026-05-01" }),
  undated(item(3, { status: "sold", cost: 5, soldPrice: 15, fees: 1.5, soldDate: "2026-05-01" }), "added"),
  item(2, { status: "sold", platform: "Facebook Marketplace", cost: 20, soldPrice: 7.5, added: "2026-01-01",
    soldDate: "2026-03-31" }),
  item(1, { status: "sold", cost: 10, soldPrice: 25, shipCharged: 5, shipCost: 4, fees: 3.2, added: "2026-03-02",
    soldDate: "2026-04-01" }),
]);

const axisLabels = (page) => page.$$eval("#reportChart .bar text", (texts) => texts.map((text) => text.textContent));

const LABELS = ["Items sold", "Revenue", "Cost of goods sold", "Shipping paid", "Platform fees", "Profit", "Margin",
  "Avg. days to sell"];

function reportCards(page) {
  return page.$$eval("#reportCards .stat", (all) => all.map((card) => [
    card.querySelector(".label").textContent,
    card.querySelector(".value").textContent,
    card.querySelector(".value").className,
  ]));
}

function tableRows(page, id) {
  return page.$$eval(`#${id} tr`, (rows) => rows.map((row) => [...row.children].map((cell) => cell.textContent)));
}

function period(page) {
  return page.evaluate(() => ["reportPreset", "reportFrom", "reportTo"].map((id) => document.getElementById(id).value));
}

async function openReport(page, preset) {
  await page.click("#reportsButton");
  await page.waitForSelector("#reportOverlay.open");
  if (preset) await page.selectOption("#reportPreset", preset);
}

async function customPeriod(page, from, to) {
  await page.fill("#reportFrom", from);
  await page.fill("#reportTo", to);
}

async function download(page) {
  const [file] = await Promise.all([page.waitForEvent("download"), page.click("text=Export report")]);
  return { name: file.suggestedFilename(), text: fs.readFileSync(await file.path(), "utf8") };
}

// [sold, revenue, cost of goods, shipping paid, fees, profit, margin, average days]
function cardsOf([sold, revenue, cost, shipping, fees, profit, margin, days]) {
  const values = [sold, revenue, cost, shipping, fees, profit, margin, days];
  const classes = ["value", "value", "value", "value", "value", `value ${profit.startsWith("$-") ? "neg" : "pos"}`,
    margin === "—" ? "value" : `value ${profit.startsWith("$-") ? "neg" : "pos"}`, "value"];
  return LABELS.map((label, i) => [label, values[i], classes[i]]);
}

test("each period takes the sales whose UTC sale date falls in it, both ends included", async (t) => {
  const cases = [
    { preset: "thisMonth", clock: mayFirst, from: "2026-05-01", to: "2026-05-31",
      cards: ["1", "$15.00", "$5.00", "$0.00", "$1.50", "$8.50", "56.7%", "—"], sales: ["ITM-0003"] },
    { preset: "lastMonth", clock: mayFirst, from: "2026-04-01", to: "2026-04-30",
      cards: ["2", "$30.00", "$13.00", "$4.00", "$3.20", "$9.80", "32.7%", "15.0"], sales: ["ITM-0005", "ITM-0001"] },
    { preset: "thisQuarter", clock: mayFirst, from: "2026-04-01", to: "2026-06-30",
      cards: ["3", "$45.00", "$18.00", "$4.00", "$4.70", "$18.30", "40.7%", "15.0"],
      sales: ["ITM-0005", "ITM-0003", "ITM-0001"] },
    { preset: "thisYear", clock: mayFirst, from: "2026-01-01", to: "2026-12-31",
      cards: ["5", "$56.50", "$40.00", "$4.00", "$4.70", "$7.80", "13.8%", "30.0"],
      sales: ["ITM-0007", "ITM-0005", "ITM-0003", "ITM-0002", "ITM-0001"] },
    { preset: "lastYear", clock: mayFirst, from: "2025-01-01", to: "2025-12-31",
      cards: ["1", "$11.00", "$1.00", "$0.00", "$0.00", "$10.00", "90.9%", "30.0"], sales: ["ITM-0006"] },
    { preset: "allTime", clock: mayFirst, from: "2025-12-31", to: "2026-05-01",
      cards: ["7", "$77.50", "$45.00", "$4.00", "$4.70", "$23.80", "30.7%", "30.0"],
      sales: ["ITM-0008", "ITM-0007", "ITM-0006", "ITM-0005", "ITM-0003", "ITM-0002", "ITM-0001"] },
    // In January the last month and the last quarter lie in the year before.
    { preset: "lastMonth", clock: midJanuary, from: "2025-12-01", to: "2025-12-31",
      cards: ["1", "$11.00", "$1.00", "$0.00", "$0.00", "$10.00", "90.9%", "30.0"], sales: ["ITM-0006"] },
    { preset: "thisQuarter", clock: midJanuary, from: "2026-01-01", to: "2026-03-31",
      cards: ["2", "$11.50", "$22.00", "$0.00", "$0.00", "$-10.50", "-91.3%", "45.0"], sales: ["ITM-0007", "ITM-0002"] },
    { custom: ["2026-03-31", "2026-04-01"], clock: mayFirst, from: "2026-03-31", to: "2026-04-01",
      cards: ["2", "$37.50", "$30.00", "$4.00", "$3.20", "$0.30", "0.8%", "59.5"], sales: ["ITM-0002", "ITM-0001"] },
    // A sale that brought nothing in has no margin.
    { custom: ["2026-04-30", "2026-04-30"], clock: mayFirst, from: "2026-04-30", to: "2026-04-30",
      cards: ["1", "$0.00", "$3.00", "$0.00", "$0.00", "$-3.00", "—", "0.0"], sales: ["ITM-0005"] },
    { custom: ["2024-01-01", "2024-12-31"], clock: mayFirst, from: "2024-01-01", to: "2024-12-31",
      cards: ["0", "$0.00", "$0.00", "$0.00", "$0.00", "$0.00", "—", "—"], sales: [] },
  ];
  for (const c of cases) {
    const name = c.preset ?? `custom ${c.from} to ${c.to}`;
    const page = await openPage(t, env, { stored: ledger, ...c.clock });
    await openReport(page, c.preset);
    if (c.custom) await customPeriod(page, ...c.custom);
    assert.deepEqual(await period(page), [c.preset ?? "custom", c.from, c.to], name);
    assert.deepEqual(await reportCards(page), cardsOf(c.cards), name);
    const file = await download(page);
    assert.equal(file.name, `report-${c.from}-to-${c.to}.csv`, name);
    assert.deepEqual(file.text.split("\n").slice(1, -1).map((line) => line.split(",")[0]), c.sales, name);
    assert.deepEqual(page.errors, [], name);
  }
});

test("all time agrees with the stats strip to the cent", async (t) => {
  // Amounts whose sums depend on the order of adding, an odd status and unreadable members.
  const items = [];
  for (let n = 1; n <= 240; n++) {
    items.push(item(n, {
      status: ["sold", "listed", "instock", "sold", "archived"][n % 5],
      cost: n % 7 === 0 ? "n/a" : (n * 0.37) % 19,
      soldPrice: (n * 1.13) % 41 + 0.005,
      shipCharged: n % 4 ? 0.1 : 0.2,
      shipCost: (n % 9) * 0.3,
      fees: n % 6 === 0 ? undefined : (n * 0.07) % 3,
      soldDate: n % 11 === 0 ? "someday" : `2026-0${1 + (n % 9)}-1${n % 10}`,
      added: `2025-1${n % 3}-0${1 + (n % 9)}`,
    }));
  }
  const page = await openPage(t, env, { stored: inventory(items), ...mayFirst });
  await openReport(page, "allTime");
  const strip = Object.fromEntries((await stats(page)).map(([label, value, cls]) => [label, [value, cls]]));
  const report = Object.fromEntries((await reportCards(page)).map(([label, value, cls]) => [label, [value, cls]]));
  assert.deepEqual(report["Items sold"], strip["Items sold"]);
  assert.deepEqual(report.Revenue, strip["Total revenue"]);
  assert.deepEqual(report.Profit, strip["Total profit"]);
  const agingTotal = (await tableRows(page, "reportAging")).at(-1);
  assert.deepEqual(agingTotal, ["All on hand", strip["Items on hand"][0], strip["Invested (on hand)"][0]]);
  const platformTotal = (await tableRows(page, "reportPlatforms")).at(-1);
  assert.deepEqual(platformTotal.slice(0, 3), ["All platforms", strip["Items sold"][0], strip["Total revenue"][0]]);
  assert.equal(platformTotal[6], strip["Total profit"][0]);
});

test("the platform table splits the figures by where each item sold", async (t) => {
  const page = await openPage(t, env, { stored: ledger, ...mayFirst });
  await openReport(page, "allTime");
  assert.deepEqual(await tableRows(page, "reportPlatforms"), [
    ["Platform", "Sold", "Revenue", "Cost", "Shipping", "Fees", "Profit", "Margin", "Avg. days"],
    ["eBay", "4", "$60.00", "$18.00", "$4.00", "$4.70", "$33.30", "55.5%", "20.3"],
    ["Facebook Marketplace", "2", "$7.50", "$23.00", "$0.00", "$0.00", "$-15.50", "-206.7%", "44.5"],
    ["Other", "1", "$10.00", "$4.00", "$0.00", "$0.00", "$6.00", "60.0%", "—"],
    ["All platforms", "7", "$77.50", "$45.00", "$4.00", "$4.70", "$23.80", "30.7%", "30.0"],
  ]);
  assert.deepEqual(await page.$$eval("#reportPlatforms tbody td:nth-child(7)", (cells) => cells.map((c) => c.className)),
    ["pos", "neg", "pos"]);

  // Without a sale elsewhere there is no "Other" row, and a platform without sales shows zeros.
  await page.selectOption("#reportPreset", "lastYear");
  assert.deepEqual((await tableRows(page, "reportPlatforms")).slice(1), [
    ["eBay", "1", "$11.00", "$1.00", "$0.00", "$0.00", "$10.00", "90.9%", "30.0"],
    ["Facebook Marketplace", "0", "$0.00", "$0.00", "$0.00", "$0.00", "$0.00", "—", "—"],
    ["All platforms", "1", "$11.00", "$1.00", "$0.00", "$0.00", "$10.00", "90.9%", "30.0"],
  ]);
});

test("items on hand are grouped by UTC days since they were added, whatever the period", async (t) => {
  const want = [
    ["Days since added", "Items", "Cost"],
    ["0–30 days", "2", "$9.00"],
    ["31–90 days", "2", "$5.50"],
    ["91–180 days", "1", "$4.00"],
    ["Over 180 days", "2", "$11.00"],
    ["No date added", "1", "$1.25"],
    ["All on hand", "8", "$30.75"],
  ];
  const page = await openPage(t, env, { stored: ledger, ...mayFirst });
  for (const preset of ["thisMonth", "lastYear", "allTime"]) {
    await openReport(page, preset);
    assert.deepEqual(await tableRows(page, "reportAging"), want, preset);
    await page.click("text=Close");
  }
  // Even a period that cannot be read leaves the stock's ages in view.
  await openReport(page);
  await customPeriod(page, "2026-05-02", "2026-05-01");
  assert.deepEqual(await tableRows(page, "reportAging"), want);

  // Without an item of unknown age that row is left out.
  const young = await openPage(t, env, { stored: inventory([item(1, { cost: 3, added: "2026-04-20" })]), ...mayFirst });
  await openReport(young);
  assert.deepEqual((await tableRows(young, "reportAging")).map((row) => row[0]),
    ["Days since added", "0–30 days", "31–90 days", "91–180 days", "Over 180 days", "All on hand"]);
});

test("the chart draws one bar per month of the period, gains above the line and losses below", async (t) => {
  const page = await openPage(t, env, { stored: ledger, ...mayFirst });
  await openReport(page, "thisYear");
  const bars = await page.$$eval("#reportChart .bar", (groups) => groups.map((group) => {
    const bar = group.querySelector("rect:not(.hit)");
    return {
      title: group.querySelector("title").textContent,
      sign: bar.getAttribute("class"),
      top: Number(bar.getAttribute("y")),
      height: Number(bar.getAttribute("height")),
    };
  }));
  const axis = Number(await page.getAttribute("#reportChart .axis", "y1"));
  const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const profits = { Jan: ["$2.00", 1], Mar: ["$-12.50", 1], Apr: ["$9.80", 2], May: ["$8.50", 1] };
  assert.deepEqual(bars.map((bar) => bar.title), months.map((month) => {
    const [amount, sold] = profits[month] ?? ["$0.00", 0];
    return `${month} 2026: ${amount} profit, ${sold} sold`;
  }));
  assert.deepEqual(bars.map((bar) => bar.sign),
    ["pos", "pos", "neg", "pos", "pos", "pos", "pos", "pos", "pos", "pos", "pos", "pos"]);
  for (const [i, bar] of bars.entries()) {
    if (bar.sign === "neg") assert.equal(bar.top, axis, months[i]);
    else assert.ok(Math.abs(bar.top + bar.height - axis) < 1e-9, months[i]);
  }
  assert.ok(Math.abs(bars[3].height / bars[2].height - 9.8 / 12.5) < 1e-9);
  assert.ok(bars[2].height > 0 && bars[1].height === 0);
  assert.deepEqual(await axisLabels(page), ["Jan", "2026", ...months.slice(1)]);

  // The same texts, for screen readers, and a name for the whole picture.
  assert.deepEqual(await page.$$eval("#reportChart figcaption li", (items) => items.map((li) => li.textContent)),
    bars.map((bar) => bar.title));
  assert.equal(await page.getAttribute("#reportChart svg", "aria-label"), "Profit by month, Jan 2026 to Dec 2026");
  assert.equal(await page.isHidden("#reportChartNote"), true);

  // All time: from the first sale's month to this one; the sale without a date is only counted.
  await page.selectOption("#reportPreset", "allTime");
  assert.deepEqual(await page.$$eval("#reportChart .bar", (groups) => groups.map((g) => g.dataset.month)),
    ["Dec 2025", "Jan 2026", "Feb 2026", "Mar 2026", "Apr 2026", "May 2026"]);
  assert.deepEqual(await axisLabels(page), ["Dec", "2025", "Jan", "2026", "Feb", "Mar", "Apr", "May"]);
  assert.equal(await page.textContent("#reportChartNote"),
    "1 sale is in the figures but not in the chart: no readable sale date, or older than the charted months.");
});

test("a period of centuries charts the last ten years up to its last sale", async (t) => {
  const items = [
    item(2, { status: "sold", soldPrice: 5, soldDate: "2026-03-09" }),
    item(1, { status: "sold", soldPrice: 3, soldDate: "0001-01-01" }),
  ];
  const page = await openPage(t, env, { stored: inventory(items), ...mayFirst });
  await openReport(page, "allTime");
  const months = await page.$$eval("#reportChart .bar", (groups) => groups.map((g) => g.dataset.month));
  assert.equal(months.length, 120);
  assert.deepEqual([months[0], months.at(-1)], ["Apr 2016", "Mar 2026"]);
  // Too many months to name each: every January is named, with its year.
  assert.deepEqual(await axisLabels(page), Array.from({ length: 10 }, (_, i) => ["Jan", String(2017 + i)]).flat());
  assert.deepEqual((await reportCards(page))[0], ["Items sold", "2", "value"]);
  assert.equal(await page.textContent("#reportChartNote"),
    "1 sale is in the figures but not in the chart: no readable sale date, or older than the charted months.");
});

test("a custom period needs two real dates in order; changing a date picks it", async (t) => {
  const page = await openPage(t, env, { stored: ledger, ...mayFirst });
  await openReport(page, "thisYear");
  await page.fill("#reportTo", "2026-04-30");
  assert.deepEqual(await period(page), ["custom", "2026-01-01", "2026-04-30"]);
  assert.equal((await reportCards(page))[0][1], "4");

  const cases = [
    { from: "2026-05-02", to: "2026-05-01", problem: "The start date is after the end date." },
    { from: "", to: "2026-05-01", problem: "Pick a start and an end date." },
  ];
  for (const c of cases) {
    await customPeriod(page, c.from, c.to);
    assert.equal(await page.textContent("#reportProblem"), c.problem);
    assert.equal(await page.isVisible("#reportProblem"), true);
    assert.equal(await page.isHidden("#reportFigures"), true);
    assert.equal(await page.isDisabled("#reportExportButton"), true);
  }
  await customPeriod(page, "2026-05-01", "2026-05-01");
  assert.equal(await page.isHidden("#reportProblem"), true);
  assert.equal(await page.isVisible("#reportFigures"), true);
  assert.equal(await page.isEnabled("#reportExportButton"), true);
  assert.equal((await reportCards(page))[0][1], "1");

  // Choosing a preset again fills in its dates.
  await page.selectOption("#reportPreset", "lastMonth");
  assert.deepEqual(await period(page), ["lastMonth", "2026-04-01", "2026-04-30"]);
  assert.deepEqual(page.errors, []);
});

test("the report file holds the period's sales as the inventory export writes them, then their totals", async (t) => {
  const page = await openPage(t, env, { stored: ledger, ...mayFirst });
  await openReport(page, "lastMonth");
  const file = await download(page);
  assert.equal(file.name, "report-2026-04-01-to-2026-04-30.csv");
  assert.equal(file.text, [
    "Item Number,Name,Status,Platform,Date Added,Date Sold,Cost,Asking Price,Sold Price,Shipping Charged," +
      "Shipping Paid,Fees,Profit",
    'ITM-0005,"Item 5",sold,Facebook Marketplace,2026-04-30,2026-04-30,3.00,0.00,0.00,0.00,0.00,0.00,-3.00',
    'ITM-0001,"Item 1",sold,eBay,2026-03-02,2026-04-01,10.00,0.00,25.00,5.00,4.00,3.20,12.80',
    'Total,"",,,,,13.00,,25.00,5.00,4.00,3.20,9.80',
  ].join("\n"));
  assert.deepEqual(await toasts(page), ["Report exported"]);
  // The inventory export is untouched by the report's.
  const [whole] = await Promise.all([page.waitForEvent("download"), page.evaluate(() => exportCsv())]);
  assert.equal(whole.suggestedFilename(), "inventory-2026-05-01.csv");
  assert.equal(fs.readFileSync(await whole.path(), "utf8").split("\n").length, 16);
});

test("in the program the report is saved where the user picks", async (t) => {
  const dialogCall = ["dialog.saveFile", { suggestedPath: "report-2025-01-01-to-2025-12-31.csv",
    filters: [{ name: "CSV", extensions: ["csv"] }] }];
  const csv = "Item Number,Name,Status,Platform,Date Added,Date Sold,Cost,Asking Price,Sold Price,Shipping Charged," +
    "Shipping Paid,Fees,Profit\n" +
    'ITM-0006,"Item 6",sold,eBay,2025-12-01,2025-12-31,1.00,0.00,11.00,0.00,0.00,0.00,10.00\n' +
    'Total,"",,,,,1.00,,11.00,0.00,0.00,0.00,10.00';
  const cases = [
    { name: "chosen", host: { savePath: "/home/u/r.csv" }, calls: [dialogCall, ["fs.writeText", "/home/u/r.csv", csv]],
      toasts: ["Report exported"] },
    { name: "cancelled", host: { savePath: null }, calls: [dialogCall], toasts: [] },
    { name: "write fails", host: { savePath: "/ro/r.csv", fail: { "fs.writeText": "Permission denied (os error 13)" } },
      calls: [dialogCall, ["fs.writeText", "/ro/r.csv", csv]], toasts: ["Could not export — try again"] },
  ];
  for (const c of cases) {
    const page = await openPage(t, env, { ...mayFirst, host: { store: { "inventory-data": ledger }, ...c.host } });
    await page.waitForFunction(() => window.__host.calls.length >= 3);
    let downloaded = false;
    page.on("download", () => { downloaded = true; });
    await openReport(page, "lastYear");
    const before = (await page.evaluate(() => window.__host.calls.length));
    await page.click("text=Export report");
    await page.waitForFunction((n) => window.__host.calls.length >= n, before + c.calls.length);
    await hostAnswered(page);
    assert.deepEqual((await page.evaluate(() => window.__host.calls)).slice(before), c.calls, c.name);
    assert.deepEqual(await toasts(page), c.toasts, c.name);
    assert.equal(downloaded, false, c.name);
  }
});

test("the view opens over the page and closes with its button or Escape", async (t) => {
  const page = await openPage(t, env, { stored: ledger, ...mayFirst, context: { ...mayFirst.context,
    viewport: { width: 700, height: 500 } } });
  assert.equal(await page.isHidden("#reportOverlay"), true);
  await openReport(page);
  assert.deepEqual(await period(page), ["thisMonth", "2026-05-01", "2026-05-31"]);
  assert.equal(await page.$eval("#reportBackups", (section) => section.hidden), true);

  // At the smallest window the controls are in view and the body scrolls to its last table.
  for (const selector of ["#reportPreset", "#reportFrom", "#reportTo", "text=Export report", "text=Close"]) {
    const box = await page.locator(selector).boundingBox();
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= 700 && box.y + box.height <= 500, selector);
  }
  await page.locator("#reportAging").scrollIntoViewIfNeeded();
  const aging = await page.locator("#reportAging tfoot").boundingBox();
  assert.ok(aging.y >= 0 && aging.y + aging.height <= 500);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 700);

  await page.keyboard.press("Escape");
  assert.equal(await page.isHidden("#reportOverlay"), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "reportsButton");

  await openReport(page);
  await page.click("text=Close");
  assert.equal(await page.isHidden("#reportOverlay"), true);

  // Escape still leaves the sale dialog open: it closes only through its own buttons.
  await page.setViewportSize({ width: 1100, height: 780 });
  await page.click("#list .item:nth-child(1) .mini.sell");
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible("#sellOverlay"), true);
  assert.deepEqual(page.errors, []);
});

test("the view opens at its top each time; at the smallest window the platform table needs no sideways scroll", async (t) => {
  // Five-figure sums on every platform, as years of part-time reselling add up to.
  const big = (n, platform) => item(n, { status: "sold", platform, cost: 12345.67, soldPrice: 23456.78,
    shipCharged: 1234.56, shipCost: 2345.67, fees: 3456.78, added: "2025-01-01", soldDate: "2026-04-01" });
  const wide = inventory([big(18, "Facebook Marketplace"), big(17, "eBay"), big(16, "Both"), ...ledger.items]);
  const page = await openPage(t, env, { stored: wide, ...mayFirst, context: { ...mayFirst.context,
    viewport: { width: 700, height: 500 } } });
  await openReport(page, "allTime");
  const platforms = await page.$eval("#reportPlatforms", (wrap) => [wrap.scrollWidth, wrap.clientWidth]);
  assert.ok(platforms[0] <= platforms[1], `the table is ${platforms[0]} px wide in ${platforms[1]} px`);
  assert.equal((await tableRows(page, "reportPlatforms"))[0].length, 9);

  const bodyTop = () => page.$eval("#reportOverlay .report-body", (body) => body.scrollTop);
  await page.locator("#reportAging").scrollIntoViewIfNeeded();
  assert.ok(await bodyTop() > 0);
  for (const close of [() => page.keyboard.press("Escape"), () => page.click("#reportOverlay >> text=Close")]) {
    await close();
    await openReport(page);
    assert.equal(await bodyTop(), 0);
    await page.locator("#reportAging").scrollIntoViewIfNeeded();
  }
});

test("with the host's backup facility the view shows its Backups entry", async (t) => {
  const page = await openPage(t, env, { stored: ledger });
  await page.evaluate(() => { window.hostBridge = { backup: {} }; });
  await openReport(page);
  // The section is shown wherever the host offers backups, whatever its listing brings.
  assert.equal(await page.$eval("#reportBackups", (section) => section.hidden), false);
});

test("an update dialog that opens above the report takes Escape away from it", async (t) => {
  const page = await openPage(t, env, { host: { store: { "inventory-data": ledger }, update: { version: "9.9.9" } } });
  await page.waitForSelector("#updateOverlay.open");
  await page.click("text=Later");
  await openReport(page);
  // A check that answers while the report is open shows its dialog over the report.
  await page.evaluate(() => checkForUpdates({ silent: true }));
  await page.waitForSelector("#updateOverlay.open");
  assert.equal(await page.evaluate(() => document.elementFromPoint(innerWidth / 2, innerHeight / 2)
    .closest(".overlay").id), "updateOverlay");
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible("#reportOverlay"), true);
  assert.equal(await page.isVisible("#updateOverlay"), true);
  await page.click("text=Later");
  await page.keyboard.press("Escape");
  assert.equal(await page.isHidden("#reportOverlay"), true);
});
