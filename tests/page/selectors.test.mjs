// Every id and class that the page gives to one element alone finds that element and no other,
// with every view drawn: a later view that reused one would take the place of the element that
// scripts, styles and assistive tools look for.
import { test } from "node:test";
import assert from "node:assert/strict";
import { KEY, inventory, item, openPage, pageSuite } from "./harness.mjs";

const env = pageSuite();

// [selector, tag of the one element, start of its text]
const SINGLE = [
  ["#checkUpdateLink", "A", "Check for updates"],
  ["#stats", "DIV", "Items on hand"],
  ["#addPanel", "SECTION", "Add new item"],
  ["#fName", "INPUT", ""],
  ["#fCost", "INPUT", ""],
  ["#fPrice", "INPUT", ""],
  ["#fPlatform", "SELECT", "eBay"],
  ["#fStatus", "SELECT", "In stock"],
  ["#fPurchase", "INPUT", ""],
  ["#nextNum", "B", "ITM-0003"],
  ["#search", "INPUT", ""],
  ["#filterStatus", "SELECT", "All statuses"],
  ["#list", "DIV", ""],
  ["#sellOverlay", "DIV", "Mark as sold"],
  ["#dlgName", "H3", "Mark as sold"],
  ["#dlgNum", "DIV", ""],
  ["#sPrice", "INPUT", ""],
  ["#sShipCharged", "INPUT", ""],
  ["#sShipCost", "INPUT", ""],
  ["#sFees", "INPUT", ""],
  ["#sPlatform", "SELECT", "eBay"],
  ["#sDate", "INPUT", ""],
  ["#profitPreview", "DIV", "Profit: —"],
  ["#updateOverlay", "DIV", "Update available"],
  ["#updateMsg", "DIV", "Version 1.0.2 is available."],
  ["#updateInstallBtn", "BUTTON", "Install & restart"],
  ["#toast", "DIV", ""],
  [".btn-export", "BUTTON", "Export CSV"],
  [".dot", "SPAN", ""],
  [".sub", "SPAN", "eBay & Facebook Marketplace"],
  [".chev", "SPAN", "▼"],
  [".stats", "DIV", "Items on hand"],
  [".panel", "SECTION", "Add new item"],
  [".form-body", "DIV", "Item name"],
  [".next-num", "SPAN", "Next item #:"],
  [".toolbar", "DIV", "All statuses"],
  [".toast", "DIV", ""],
  [".preview", "DIV", "Profit: —"],
];

test("each selector given to one element finds exactly that element in every view", async (t) => {
  const ledger = inventory([item(2, { status: "sold", soldPrice: 9, soldDate: "2026-05-01" }), item(1)]);
  const page = await openPage(t, env, {
    time: new Date("2026-05-20T12:00:00Z"),
    host: { store: { [KEY]: ledger }, update: { version: "1.0.2" }, backups: [{ date: "2026-05-20", items: 2, size: 900, readable: true }] },
  });
  // Every view drawn at once; a view a later feature adds is opened here too.
  await page.waitForSelector("#updateOverlay.open");
  await page.click("text=Later");
  await page.click("#reportsButton");
  await page.waitForSelector("#reportBackups table");
  const found = await page.evaluate((rows) => rows.map(([selector]) => {
    const all = document.querySelectorAll(selector);
    return [selector, all.length, all[0]?.tagName, all[0]?.textContent.trim()];
  }), SINGLE);
  for (const [[selector, tag, text], [, count, foundTag, foundText]] of SINGLE.map((row, i) => [row, found[i]])) {
    assert.equal(count, 1, `${selector} selects ${count} elements`);
    assert.equal(foundTag, tag, selector);
    assert.ok(foundText.startsWith(text), `${selector} found "${foundText.slice(0, 40)}"`);
  }
  assert.deepEqual(page.errors, []);
});
