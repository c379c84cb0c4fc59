// Times the page's whole-state operations with 10,000 items in Debian's Chromium: `render`
// after one keystroke in the search field, `save` of the whole state (to local storage as in a
// browser, and through a store handle that serialises its arguments as the desktop host's
// bridge does), and opening the report view for all time and for this year. Prints the medians
// in milliseconds. Several page files (for example the page of two revisions, unpacked side by
// side) are timed one after another in the same browser.
//
//   node bench/page/render_save.bench.mjs [runs] [page.html ...]
import path from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const ITEMS = 10000;
const RUNS = Number(process.argv[2]) || 21;
const PAGES = process.argv.length > 3 ? process.argv.slice(3).map((file) => path.resolve(file))
  : [path.resolve(import.meta.dirname, "../../src/index.html")];

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"],
});

async function bench(file) {
  const page = await (await browser.newContext({ viewport: { width: 1100, height: 900 } })).newPage();
  await page.goto(pathToFileURL(file).href);
  await page.waitForFunction(() => !document.querySelector("#list .loading"));

  const results = await page.evaluate(async ({ count, runs }) => {
    const words = ["Vintage", "Pyrex", "bowl", "lamp", "Levi's", "jacket", "record", "Le Creuset", "camera", "mug"];
    const platforms = ["eBay", "Facebook Marketplace", "Both", "Not listed yet"];
    const statuses = ["instock", "listed", "sold"];
    const items = [];
    for (let n = count; n >= 1; n--) {
      const status = statuses[n % 3];
      items.push({
        id: "i" + (1760000000000 + n), number: itemNum(n),
        name: `${words[n % 10]} ${words[(n * 7) % 10]} ${words[(n * 3) % 10]} #${n}`,
        cost: (n % 97) + 0.25, askPrice: (n % 89) * 1.5 + 0.99,
        platform: platforms[n % 4], status,
        soldPrice: status === "sold" ? (n % 83) + 0.5 : 0, shipCharged: status === "sold" ? 4.99 : 0,
        shipCost: status === "sold" ? 3.75 : 0, fees: status === "sold" ? 2.13 : 0,
        added: "2026-03-14",
        ...(status === "sold" ? { soldDate: `${2025 + (n % 2)}-${String(1 + (n % 12)).padStart(2, "0")}-14` } : {}),
      });
    }
    state = { items, nextNumber: count + 1 };

    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const search = document.getElementById("search");
    const time = async (fn) => {
      const samples = [];
      for (let i = 0; i < runs; i++) {
        const start = performance.now();
        await fn(i);
        samples.push(performance.now() - start);
      }
      return median(samples);
    };
    // Each run types one letter or erases it again, so the list switches between two results.
    const keystroke = (query, withLayout) => (i) => {
      search.value = i % 2 ? query : query.slice(0, -1);
      render();
      if (withLayout) void document.body.offsetHeight;
    };
    const out = {};
    let start = performance.now();
    render();
    void document.body.offsetHeight;
    out.firstDrawing = performance.now() - start;
    out.allShown = await time(keystroke("i", false));          // every item matches both
    out.allShownLaidOut = await time(keystroke("i", true));
    out.narrowing = await time(keystroke("p", false));         // all items, then a third of them
    out.narrowingLaidOut = await time(keystroke("p", true));
    out.refining = await time(keystroke("lamp", false));       // a third, then a third
    out.refiningLaidOut = await time(keystroke("lamp", true));
    search.value = "";
    render();

    localStorage.clear();
    out.bytes = JSON.stringify(state).length;
    out.saveLocal = await time(() => save());
    out.saveToast = document.getElementById("toast").textContent;

    storeHandle = {
      set: async (key, value) => void JSON.stringify({ handle: 1, key, value }),
      save: async () => undefined,
    };
    out.saveHost = await time(() => save());
    storeHandle = null;
    return out;
  }, { count: ITEMS, runs: RUNS });

  if (results.saveToast) throw new Error("saving to local storage failed: " + results.saveToast);

  // Opening the report view draws every figure, the chart and both tables, and lays the view out.
  // Each period is timed in a call of its own, so that the page thread's CPU time, which a busy
  // machine does not inflate, can be read around it as well.
  const devtools = await page.context().newCDPSession(page);
  await devtools.send("Performance.enable");
  const threadSeconds = async () =>
    (await devtools.send("Performance.getMetrics")).metrics.find((metric) => metric.name === "ThreadTime").value;
  const reports = [];
  for (const preset of ["allTime", "thisYear"]) {
    const cpuBefore = await threadSeconds();
    const report = await page.evaluate(({ preset, runs }) => {
      const samples = [];
      for (let i = 0; i < runs; i++) {
        const start = performance.now();
        document.getElementById("reportPreset").value = preset;
        openReport();
        void document.body.offsetHeight;
        samples.push(performance.now() - start);
        closeReport();
      }
      return {
        median: [...samples].sort((a, b) => a - b)[Math.floor(runs / 2)],
        sold: document.querySelector("#reportCards .value").textContent,
      };
    }, { preset, runs: RUNS });
    reports.push({ preset, ...report, cpu: ((await threadSeconds()) - cpuBefore) * 1000 / RUNS });
  }

  const ms = (x) => x.toFixed(1).padStart(6) + " ms";
  console.log(file);
  console.log(`${ITEMS} items, ${(results.bytes / 1e6).toFixed(2)} MB of JSON, median of ${RUNS} runs`);
  const row = (what, a, b) => console.log(`${what.padEnd(44)}${ms(a)}  (with layout ${ms(b)})`);
  console.log(`${"first drawing, with layout".padEnd(44)}${ms(results.firstDrawing)}`);
  row("render, keystroke, every item shown", results.allShown, results.allShownLaidOut);
  row("render, keystroke, all <-> a third shown", results.narrowing, results.narrowingLaidOut);
  row("render, keystroke, a third <-> a third", results.refining, results.refiningLaidOut);
  console.log(`${"save to local storage".padEnd(44)}${ms(results.saveLocal)}`);
  console.log(`${"save through a store handle (serialising)".padEnd(44)}${ms(results.saveHost)}`);
  for (const report of reports) {
    console.log(`${`open the report, ${report.preset}, with layout`.padEnd(44)}${ms(report.median)}` +
      `  (page thread CPU ${ms(report.cpu)} a run; ${report.sold} sold)`);
  }
  await page.context().close();
}

try {
  for (const file of PAGES) await bench(file);
} finally {
  await browser.close();
}
