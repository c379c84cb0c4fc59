// Times the tax-year summary in Debian's Chromium for a year of 10,000 items (lots, refunds and
// returns among them), 2,000 expenses and 1,000 trips: working out the lines alone, and drawing
// them into the report view with layout. Prints medians in milliseconds and the page thread's
// CPU time a run, which a busy machine does not inflate. Goal: the summary within 50 ms.
//
//   node bench/page/tax_year.bench.mjs [runs]
import path from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const RUNS = Number(process.argv[2]) || 21;
const PAGE = path.resolve(import.meta.dirname, "../../src/index.html");

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"],
});

try {
  const page = await (await browser.newContext({ viewport: { width: 1100, height: 900 } })).newPage();
  await page.goto(pathToFileURL(PAGE).href);
  await page.waitForFunction(() => !document.querySelector("#list .loading"));
  await page.evaluate(() => {
    const date = (year, n) => `${year}-${String(1 + (n % 12)).padStart(2, "0")}-${String(1 + (n % 28)).padStart(2, "0")}`;
    const items = [];
    for (let n = 10000; n >= 1; n--) {
      const status = ["instock", "listed", "sold"][n % 3];
      const bought = date(2024 + (n % 2), n);
      const it = {
        id: "i" + (1760000000000 + n), number: itemNum(n), name: "Item " + n, cost: (n % 97) + 0.25,
        askPrice: (n % 89) * 1.5 + 0.99, platform: "eBay", status, soldPrice: 0, shipCharged: 0, shipCost: 0, fees: 0,
        added: bought,
      };
      if (n % 5 === 0) it.purchaseDate = bought;
      if (n % 50 === 0) it.lot = "l" + (n % 40);
      if (status === "sold" || n % 101 === 0) {
        Object.assign(it, { soldPrice: (n % 83) + 0.5, shipCharged: 4.99, shipCost: 3.75, fees: 2.13, soldDate: date(2025, n + 3) });
        if (it.soldDate < bought) it.soldDate = bought;
      }
      if (n % 37 === 0 && it.soldDate) it.refunds = [{ date: date(2025, n + 5) > it.soldDate ? date(2025, n + 5) : it.soldDate, amount: 3, note: "" }];
      if (n % 101 === 0) it.status = "listed";
      items.push(it);
    }
    const categories = ["Supplies", "Advertising", "Office expense", "Postage and shipping", "Storage unit", "Commissions and fees"];
    state = {
      items, nextNumber: 10001,
      lots: Array.from({ length: 40 }, (_, i) => ({ id: "l" + i, name: "Lot " + i, date: "2025-01-05", source: "", total: 100, allocation: "equal" })),
      expenses: Array.from({ length: 2000 }, (_, i) => ({ id: "x" + i, date: date(2025, i), category: categories[i % 6], amount: (i % 40) + 0.99, note: "" })),
      trips: Array.from({ length: 1000 }, (_, i) => ({ id: "t" + i, date: date(2025, i), miles: (i % 60) + 0.5, purpose: "sourcing" })),
      mileageRates: { 2024: 0.67, 2025: 0.7 },
    };
    renderTaxYear();  // fills the year choice, so the runs can pick 2025
  });

  const devtools = await page.context().newCDPSession(page);
  await devtools.send("Performance.enable");
  const threadSeconds = async () =>
    (await devtools.send("Performance.getMetrics")).metrics.find((metric) => metric.name === "ThreadTime").value;
  const timed = async (what, body) => {
    const cpuBefore = await threadSeconds();
    const result = await page.evaluate(({ body, runs }) => {
      const run = new Function(body);
      const samples = [];
      let last;
      for (let i = 0; i < runs; i++) {
        const start = performance.now();
        last = run();
        samples.push(performance.now() - start);
      }
      return { median: [...samples].sort((a, b) => a - b)[Math.floor(runs / 2)], last };
    }, { body, runs: RUNS });
    const cpu = ((await threadSeconds()) - cpuBefore) * 1000 / RUNS;
    console.log(`${what.padEnd(40)}${result.median.toFixed(1).padStart(7)} ms  (page thread CPU ${cpu.toFixed(1)} ms a run)  ${result.last}`);
  };
  console.log(`10000 items, 2000 expenses, 1000 trips; tax year 2025; median of ${RUNS} runs`);
  await timed("work out the lines", "const s = taxYearOf(2025); return s.lines.at(-1).description + ' ' + fmt(s.lines.at(-1).amount);");
  await timed("draw the tax year, with layout",
    "document.getElementById('taxYearPick').value = '2025'; renderTaxYear(); void document.body.offsetHeight; " +
    "return document.querySelector('#taxLines .tax-line:last-child .tax-amount').textContent;");
} finally {
  await browser.close();
}
