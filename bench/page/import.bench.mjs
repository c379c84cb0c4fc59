// Times the import of a 10,000-row eBay Transaction report in Debian's Chromium, against a ledger
// of 10,000 items: reading the text, matching every row and drawing the preview (the time from
// the chosen file's text to the preview on screen), then "Import N" (one change of state, one
// render, one save to local storage). Prints the medians in milliseconds.
//
//   node bench/page/import.bench.mjs [runs]
import path from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const ROWS = 10000;
const RUNS = Number(process.argv[2]) || 11;
const PAGE = path.resolve(import.meta.dirname, "../../src/index.html");

// Order rows of 3 line items each, with a shipping label and a promoted-listing fee per order; the
// custom labels name the ledger's items.
function transactionReport(rows) {
  const header = "Transaction creation date,Type,Order number,Item ID,Transaction ID,Item title,Custom label,Quantity," +
    "Item subtotal,Shipping and handling,Seller collected tax,eBay collected tax,Final Value Fee - fixed," +
    "Final Value Fee - variable,Regulatory operating fee,Gross transaction amount,Transaction currency,Net amount";
  const lines = [header];
  for (let n = 1; lines.length <= rows; n++) {
    const order = `12-${String(10000 + Math.floor(n / 3)).padStart(5, "0")}-00001`;
    const day = `"Aug ${1 + (n % 28)}, 2026"`;
    lines.push(`${day},Order,${order},${100000 + n},T${n},"Item number ${n}, boxed",ITM-${String(n).padStart(4, "0")},1,` +
      `${(n % 90) + 9.99},4.99,--,1.20,-0.30,-${((n % 90) * 0.13).toFixed(2)},-0.05,${(n % 90) + 14.98},USD,${(n % 90) + 10}`);
    if (n % 3 === 2) {
      lines.push(`${day},Shipping label,${order},--,--,--,--,--,--,--,--,--,--,--,--,-8.40,USD,-8.40`);
      lines.push(`${day},Other fee,${order},--,--,Promoted Listings fee,--,--,--,--,--,--,--,--,--,-1.10,USD,-1.10`);
    }
  }
  return lines.slice(0, rows + 1).join("\n");
}

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"],
});
const page = await (await browser.newContext({ viewport: { width: 1100, height: 900 } })).newPage();
await page.goto(pathToFileURL(PAGE).href);
await page.waitForFunction(() => !document.querySelector("#list .loading"));

await page.evaluate(({ text, count }) => {
  const items = [];
  for (let n = count; n >= 1; n--) {
    items.push({ id: "i" + (1760000000000 + n), number: itemNum(n), name: `Item number ${n}, boxed`, cost: n % 40, askPrice: 50,
      platform: "eBay", status: "listed", soldPrice: 0, shipCharged: 0, shipCost: 0, fees: 0, added: "2026-03-14" });
  }
  window.benchLedger = { items, nextNumber: count + 1 };
  window.benchText = text;
  openImport();
}, { text: transactionReport(ROWS), count: ROWS });

// Each step is timed in a call of its own, so that the page thread's CPU time, which a busy
// machine does not inflate, can be read around it as well.
const devtools = await page.context().newCDPSession(page);
await devtools.send("Performance.enable");
const threadSeconds = async () =>
  (await devtools.send("Performance.getMetrics")).metrics.find((metric) => metric.name === "ThreadTime").value;
const timed = async (fn) => {
  const cpuBefore = await threadSeconds();
  const wall = await page.evaluate(fn);
  return { wall, cpu: (await threadSeconds() - cpuBefore) * 1000 };
};
const preview = [], apply = [];
for (let i = 0; i < RUNS; i++) {
  await page.evaluate(() => {
    state = structuredClone(window.benchLedger);
    render();
  });
  preview.push(await timed(() => {
    const start = performance.now();
    takeImportFile({ text: window.benchText, encoding: "utf-8", fileName: "transactions.csv" });
    void document.body.offsetHeight;  // the preview laid out
    return performance.now() - start;
  }));
  apply.push(await timed(async () => {
    const start = performance.now();
    await runImport();
    void document.body.offsetHeight;
    return performance.now() - start;
  }));
}
const rows = await page.evaluate(() => [importPlanShown.rows.length, state.imports[0].count]);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (xs, key) => median(xs.map((x) => x[key])).toFixed(1);

console.log(`${ROWS}-row Transaction report against ${ROWS} items (${rows[0]} sales, ${rows[1]} imported), medians of ${RUNS}:`);
console.log(`  read, matched and previewed: ${ms(preview, "wall")} ms wall, ${ms(preview, "cpu")} ms page thread CPU (goal 300 ms)`);
console.log(`  Import N (one change, one render, one save to local storage): ${ms(apply, "wall")} ms wall, ` +
  `${ms(apply, "cpu")} ms page thread CPU`);
await browser.close();
