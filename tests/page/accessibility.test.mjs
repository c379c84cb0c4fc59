// Accessibility of every view, checked by axe-core in Chromium in the light and the dark look;
// the keyboard rules of the views; and the page's selectors each finding their one element.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { KEY, inventory, item, openPage, pageSuite } from "./harness.mjs";

const env = pageSuite();
const AXE = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const RULES = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"];

// Every status and every sticker: on hand, listed, a sale with profit, a sale at a loss.
const everyStatus = inventory([
  item(4, { status: "sold", cost: 30, soldPrice: 12, fees: 1, platform: "Facebook Marketplace", soldDate: "2026-05-02" }),
  item(3, { status: "sold", cost: 5, soldPrice: 25, shipCharged: 4, shipCost: 3, fees: 2.5, soldDate: "2026-05-01" }),
  item(2, { status: "listed", cost: 8, askPrice: 19.5 }),
  item(1, { cost: 3, askPrice: 12, platform: "Not listed yet" }),
]);
const time = new Date("2026-05-20T12:00:00Z");
const backups = [
  { date: "2026-05-20", items: 4, size: 1800, readable: true },
  { date: "2026-05-19-101500", items: 3, size: 1500, readable: true },
  { date: "2026-05-18", items: 0, size: 12, readable: false },
];

async function openReport(page) {
  await page.click("#reportsButton");
  await page.waitForSelector("#reportOverlay.open");
}

// Each view: how the page is opened and what is done to reach the view. The views that later
// features add get a row here.
const VIEWS = [
  { name: "the empty list", open: {} },
  { name: "a list with every status and sticker", open: { stored: everyStatus } },
  { name: "a search that matches nothing", open: { stored: everyStatus },
    reach: (page) => page.fill("#search", "no such thing") },
  { name: "the add panel collapsed", open: { stored: everyStatus }, reach: (page) => page.click("#addPanel h2") },
  { name: "the toast", open: {},
    reach: async (page) => {
      await page.fill("#fName", "Desk lamp");
      await page.click("text=Add item");
      await page.waitForFunction(() => window.__toasts.includes("ITM-0001 added"));
      // Held on screen: on a busy machine its 2.2 seconds may pass before the check runs.
      await page.evaluate(() => {
        clearTimeout(toastTimer);
        document.getElementById("toast").classList.add("show");
      });
    } },
  { name: "the sale dialog", open: { stored: everyStatus },
    reach: async (page) => {
      await page.click("#list .item:has-text('Item 2') .mini.sell");
      await page.fill("#sPrice", "25");
    } },
  { name: "the update dialog", open: { host: { update: { version: "1.0.2" } } },
    reach: (page) => page.waitForSelector("#updateOverlay.open") },
  { name: "the report view", open: { stored: everyStatus },
    reach: async (page) => {
      await openReport(page);
      await page.selectOption("#reportPreset", "allTime");
    } },
  { name: "the report view without a period", open: { stored: everyStatus },
    reach: async (page) => {
      await openReport(page);
      await page.selectOption("#reportPreset", "custom");
      await page.fill("#reportFrom", "");
    } },
  { name: "the report view with its Backups entry", open: { host: { store: { [KEY]: everyStatus }, backups } },
    reach: async (page) => {
      await openReport(page);
      await page.waitForSelector("#reportBackups table");
    } },
  { name: "the tax year", open: { stored: everyStatus },
    reach: async (page) => {
      await openReport(page);
      await page.selectOption("#taxYearPick", "2026");
      await page.click("#taxLines details >> nth=0");  // one line open, listing its entries
      await page.waitForSelector("#taxLines details[open] .tax-entries > *");
    } },
  { name: "the expenses", open: { stored: everyStatus },
    reach: async (page) => {
      await openReport(page);
      await page.click("#expensesButton");
      await page.waitForSelector("#expensesOverlay.open");
    } },
  { name: "the trips and mileage rates", open: { stored: everyStatus },
    reach: async (page) => {
      await openReport(page);
      await page.click("#tripsButton");
      await page.waitForSelector("#tripsOverlay.open");
    } },
  { name: "the lots", open: { stored: everyStatus },
    reach: async (page) => {
      await page.click("#lotsButton");
      await page.waitForSelector("#lotsOverlay.open");
    } },
  { name: "the refund dialog", open: { stored: everyStatus },
    reach: async (page) => {
      await page.click("#list .item:has-text('Item 3') .refund-btn");
      await page.waitForSelector("#refundOverlay.open");
    } },
  { name: "the edit dialog of a sold item", open: { stored: everyStatus },
    reach: async (page) => {
      await page.click("#list .item:has-text('Item 3') .card-edit");
      await page.fill("#eSoldDate", "0026-01-01");
      await page.click("#eSave");
      await page.waitForSelector("#eProblem:not(:empty)");
    } },
  { name: "the add panel with a lot chosen", open: { stored: { ...everyStatus,
    lots: [{ id: "l1", name: "Estate box", date: "2026-05-01", source: "", total: 30, allocation: "equal" }] } },
    reach: (page) => page.selectOption("#fLot", "l1") },
  { name: "the import view", open: { stored: everyStatus },
    reach: async (page) => {
      await page.click("#importButton");
      await page.waitForSelector("#importOverlay.open");
    } },
  { name: "the import preview with its choices", open: { stored: everyStatus },
    reach: async (page) => {
      await page.click("#importButton");
      await page.setInputFiles("#importFile", path.resolve(import.meta.dirname, "fixtures/import/ebay-orders-summary.csv"));
      await page.waitForSelector("#importPreview:not([hidden])");
    } },
  { name: "the edit dialog of an item in a lot spread equally", open: { stored: {
    ...inventory([item(1, { cost: 15, lot: "l1" }), ...everyStatus.items.slice(0, 3)]),
    lots: [{ id: "l1", name: "Estate box", date: "2026-05-01", source: "", total: 15, allocation: "equal" }] } },
    reach: async (page) => {
      await page.click("#list .item:has-text('ITM-0001') .card-edit");
      await page.waitForSelector("#eCostNote:not([hidden])");
    } },
];

// The colours the light look keeps exactly as they are given, though the contrast rule flags
// them: each by its selector, with the contrast measured against its background. The dark look
// has none.
const LIGHT_EXEMPTIONS = {
  ".badge.sold": 4.31,
  ".sticker:not(.sold-st, .loss-st) > .lbl": 4.36,
  ".sticker.sold-st > .lbl": 4.14,
};

// axe's findings in the page as it is, each node with the exemption that covers it, if any.
async function violations(page, exemptions) {
  await page.addScriptTag({ path: AXE });
  return page.evaluate(async ([tags, exempt]) => {
    const result = await axe.run(document, { runOnly: { type: "tag", values: tags }, resultTypes: ["violations"] });
    return result.violations.flatMap((rule) => rule.nodes.map((node) => {
      const ratio = node.any.map((check) => check.data && check.data.contrastRatio).find(Boolean);
      const element = document.querySelector(node.target.join(" "));
      const exemption = Object.keys(exempt).find((selector) => rule.id === "color-contrast" &&
        element.matches(selector) && exempt[selector] === ratio);
      return { rule: rule.id, impact: rule.impact, target: node.target.join(" "), ratio, exemption };
    }));
  }, [RULES, exemptions]);
}

for (const [colorScheme, exemptions] of [["light", LIGHT_EXEMPTIONS], ["dark", {}]]) {
  test(`no accessibility violations in any view in the ${colorScheme} look`, async (t) => {
    const used = new Set();
    for (const view of VIEWS) {
      const page = await openPage(t, env, { time, ...view.open, context: { colorScheme, reducedMotion: "reduce" } });
      if (view.reach) await view.reach(page);
      const found = await violations(page, exemptions);
      for (const finding of found) if (finding.exemption) used.add(finding.exemption);
      assert.deepEqual(found.filter((finding) => !finding.exemption), [], view.name);
      assert.deepEqual(page.errors, [], view.name);
    }
    assert.deepEqual([...used].sort(), Object.keys(exemptions).sort(), "every exemption is still needed");
  });
}

test("the list reads each card as number, name, status and amounts, and the toast is announced", async (t) => {
  const page = await openPage(t, env, { time, stored: everyStatus });
  assert.equal(await page.locator("#list").ariaSnapshot(), [
    '- list "Items":',
    "  - listitem:",
    "    - text: ITM-0004, Item 4, Sold, loss $19.00, cost $30.00, sold $12.00, ship +$0.00 / −$0.00, fees $1.00, Facebook Marketplace",
    '    - button "Refund"',
    '    - button "Return to stock"',
    '    - button "Edit"',
    '    - button "Undo sale"',
    '    - button "Delete"',
    "  - listitem:",
    "    - text: ITM-0003, Item 3, Sold, profit $18.50, cost $5.00, sold $25.00, ship +$4.00 / −$3.00, fees $2.50, eBay",
    '    - button "Refund"',
    '    - button "Return to stock"',
    '    - button "Edit"',
    '    - button "Undo sale"',
    '    - button "Delete"',
    "  - listitem:",
    "    - text: ITM-0002, Item 2, Listed, cost $8.00, asking $19.50, eBay, added 2026-01-01",
    '    - button "Edit"',
    '    - button "Mark sold"',
    '    - button "Delete"',
    "  - listitem:",
    "    - text: ITM-0001, Item 1, In stock, cost $3.00, asking $12.00, Not listed yet, added 2026-01-01",
    '    - button "Edit"',
    '    - button "Mark listed"',
    '    - button "Mark sold"',
    '    - button "Delete"',
  ].join("\n"));
  await page.fill("#fName", "Desk lamp");
  await page.click("text=Add item");
  const status = page.getByRole("status");
  await status.filter({ hasText: "ITM-0005 added" }).waitFor();
  assert.equal(await status.getAttribute("aria-live"), "polite");
});

test("the add panel's chevron folds and unfolds the panel from the keyboard", async (t) => {
  const page = await openPage(t, env, { time });
  const chevron = page.getByRole("button", { name: "Add new item" });
  await chevron.focus();
  for (const [key, collapsed] of [["Enter", true], [" ", false]]) {
    await page.keyboard.press(key);
    assert.equal(await page.evaluate(() => document.getElementById("addPanel").classList.contains("collapsed")), collapsed);
    assert.equal(await chevron.getAttribute("aria-expanded"), String(!collapsed));
  }
});

test("the report view takes the focus, keeps Tab inside, and gives the focus back on Escape", async (t) => {
  const page = await openPage(t, env, { time, stored: everyStatus });
  await page.focus("#reportsButton");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#reportOverlay.open");
  const focused = () => page.evaluate(() => {
    const el = document.activeElement;
    return [el.closest("#reportOverlay") !== null, el.id || el.getAttribute("aria-label") || el.getAttribute("role") || el.textContent.trim()];
  });
  assert.deepEqual(await focused(), [true, "dialog"]);
  // A date field takes one Tab for each of its parts, so repeats in a row count once.
  const forward = [];
  while (forward.filter(([, name]) => name === "Close").length < 2 && forward.length < 60) {
    await page.keyboard.press("Tab");
    const now = await focused();
    if (JSON.stringify(now) !== JSON.stringify(forward.at(-1))) forward.push(now);
  }
  assert.ok(forward.every(([inside]) => inside), "Tab stays inside the view");
  const names = forward.map(([, name]) => name);
  assert.deepEqual(names.slice(0, 10), ["reportExportButton", "Close", "reportPreset", "reportFrom", "reportTo",
    "Report", "taxYearPick", "taxExportButton", "expensesButton", "tripsButton"]);
  assert.ok(names.slice(10, -2).length > 0 && names.slice(10, -2).every((name) => /^\d/.test(name)),
    "then each line of the tax year, by its line number");
  assert.deepEqual(names.slice(-2), ["reportExportButton", "Close"], "and round to the top again");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Shift+Tab");
  assert.deepEqual(await focused(), forward.at(-3));
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => document.activeElement.id), "reportsButton");
});
