// Lots in Chromium: one purchase spread over its items in whole cents (equally, by asking price,
// by hand), the remainder on the first item added, sold items keeping their cost, the lot's
// figures, and refusing bad input.
import { test } from "node:test";
import assert from "node:assert/strict";
import { addItem, inventory, item, openPage, pageSuite, storedText, toasts } from "./harness.mjs";

const env = pageSuite();
const spring = { time: new Date("2026-03-01T12:00:00Z") };

const costs = async (page) => Object.fromEntries(JSON.parse(await storedText(page)).items.map((it) => [it.number, it.cost]));
const lotFigures = (page) => page.textContent("#lotList .lot-figures");

async function applySplit(page, method) {
  await page.selectOption("#lotList .lot-method", method);
  await page.click("#lotList >> text=Apply split");
}

test("a lot split three ways gives the remainder cent to the first item added, spreading again on each addition", async (t) => {
  const page = await openPage(t, env, { stored: inventory([]), ...spring });
  await page.click("#lotsButton");
  await page.fill("#lName", "Estate box");
  await page.fill("#lDate", "2026-02-14");
  await page.fill("#lSource", "Elm St. estate sale");
  await page.fill("#lTotal", "10");
  await page.click("#lSave");
  await page.waitForFunction(() => window.__toasts.includes('Lot "Estate box" added'));
  await page.click("#lotsOverlay >> text=Done");
  assert.equal(await page.$eval("#fLot option:checked", (option) => option.textContent), "Estate box");

  const steps = [{ "ITM-0001": 10 }, { "ITM-0001": 5, "ITM-0002": 5 }, { "ITM-0001": 3.34, "ITM-0002": 3.33, "ITM-0003": 3.33 }];
  for (const [n, expected] of steps.entries()) {
    await addItem(page, { name: "Piece " + (n + 1), cost: "99", price: "5" });
    assert.deepEqual(await costs(page), expected, `after item ${n + 1}`);
  }
  const [stored] = JSON.parse(await storedText(page)).lots;
  const items = JSON.parse(await storedText(page)).items;
  assert.deepEqual({ ...stored, id: undefined }, { id: undefined, name: "Estate box", date: "2026-02-14",
    source: "Elm St. estate sale", total: 10, allocation: "equal" });
  assert.ok(items.every((it) => it.lot === stored.id && it.purchaseDate === "2026-02-14" && it.source === "Elm St. estate sale"));
  await page.click("#lotsButton");
  assert.equal(await lotFigures(page),
    "3 items · cost recovered $0.00 · break-even left $10.00 · profit $-10.00 · return -100.0%");
  assert.deepEqual(page.errors, []);
});

test("spreading equally or by asking price leaves no cent unallocated and puts the remainder first", async (t) => {
  const cases = [
    { method: "asking", total: 10, asks: [3, 3, 1], expected: [4.3, 4.28, 1.42] },
    { method: "asking", total: 100, asks: [1, 2, 0], expected: [33.34, 66.66, 0] },
    { method: "equal", total: 0.01, asks: [0, 0, 0], expected: [0.01, 0, 0] },
    { method: "equal", total: 100, asks: [0, 0, 0], expected: [33.34, 33.33, 33.33] },
    { method: "asking", total: 10, asks: [0, 0, 0], problem: "None of the unsold items has an asking price to split by." },
  ];
  for (const c of cases) {
    const name = `${c.method} ${c.total} over ${c.asks}`;
    const lot = { id: "l1", name: "Box", date: "2026-01-05", source: "", total: c.total, allocation: "equal" };
    // The list shows the newest first, so item 1 was added first.
    const items = [3, 2, 1].map((n) => item(n, { lot: "l1", cost: 1, askPrice: c.asks[n - 1] }));
    const page = await openPage(t, env, { stored: { ...inventory(items), lots: [lot] }, ...spring });
    const before = await storedText(page);
    await page.click("#lotsButton");
    await applySplit(page, c.method);
    if (c.problem) {
      assert.equal(await page.textContent("#lProblem"), c.problem, name);
      assert.equal(await storedText(page), before, name);
      continue;
    }
    await page.waitForFunction(() => window.__toasts.length > 0);
    assert.deepEqual(Object.values(await costs(page)).reverse(), c.expected, name);
    assert.equal(JSON.parse(await storedText(page)).lots[0].allocation, c.method, name);
  }
});

test("a lot with a sold item spreads only over the unsold ones, says so, and reckons what the sales recovered", async (t) => {
  const lot = { id: "l1", name: "Box", date: "2026-01-05", source: "", total: 20, allocation: "equal" };
  const items = [
    item(3, { lot: "l1", cost: 1 }),
    item(2, { lot: "l1", cost: 1 }),
    item(1, { lot: "l1", cost: 8, status: "sold", soldPrice: 15, fees: 1, shipCost: 2, soldDate: "2026-02-01" }),
  ];
  const page = await openPage(t, env, { stored: { ...inventory(items), lots: [lot] }, ...spring });
  await page.click("#lotsButton");
  await applySplit(page, "equal");
  await page.waitForFunction(() => window.__toasts.length > 0);
  assert.deepEqual(await costs(page), { "ITM-0003": 6, "ITM-0002": 6, "ITM-0001": 8 });
  assert.deepEqual(await toasts(page), ["Cost spread over 2 items; 1 sold kept theirs"]);
  assert.equal(await page.textContent("#lotList .ledger-note"), "The cost is spread over the unsold items; the 1 sold keeps theirs.");
  assert.equal(await lotFigures(page), "3 items · cost recovered $12.00 · break-even left $8.00 · profit $-8.00 · return -40.0%");

  // A sold cost above the lot's total leaves nothing to spread.
  await page.evaluate(() => { state.lots[0].total = 7; renderLots(); });
  const before = await storedText(page);
  await applySplit(page, "equal");
  assert.equal(await page.textContent("#lProblem"), "The sold items' cost is more than the lot's total; nothing was changed.");
  assert.equal(await storedText(page), before);
});

test("by hand, the live amount left must reach zero before the shares apply", async (t) => {
  const lot = { id: "l1", name: "Box", date: "2026-01-05", source: "", total: 10, allocation: "manual" };
  const items = [item(2, { lot: "l1" }), item(1, { lot: "l1" })];
  const page = await openPage(t, env, { stored: { ...inventory(items), lots: [lot] }, ...spring });
  const before = await storedText(page);
  await page.click("#lotsButton");
  const shares = page.locator("#lotList .lot-share");
  assert.equal(await page.textContent("#lotList .lot-left"), "$10.00 left to allocate");
  const steps = [
    [["6", "0"], "$4.00 left to allocate", "Allocate every cent before applying: $4.00 left to allocate."],
    [["6", "4.01"], "$-0.01 left to allocate", "Allocate every cent before applying: $-0.01 left to allocate."],
    [["11", "-1"], "$0.00 left to allocate", "Give every item's share as an amount of 0 or more."],
    [["6", ""], "$4.00 left to allocate", "Give every item's share as an amount of 0 or more."],
  ];
  for (const [[first, second], left, problem] of steps) {
    await shares.nth(0).fill(first);
    await shares.nth(1).fill(second);
    assert.equal(await page.textContent("#lotList .lot-left"), left);
    await page.click("#lotList >> text=Apply split");
    assert.equal(await page.textContent("#lProblem"), problem);
    assert.equal(await storedText(page), before);
  }
  await shares.nth(1).fill("4");
  await page.click("#lotList >> text=Apply split");
  await page.waitForFunction(() => window.__toasts.length > 0);
  assert.deepEqual(await costs(page), { "ITM-0002": 4, "ITM-0001": 6 });
});

test("an item assigned from the list joins the lot and takes its share", async (t) => {
  const lot = { id: "l1", name: "Box", date: "2026-01-05", source: "", total: 9, allocation: "equal" };
  const items = [item(3, { cost: 2, status: "sold", soldDate: "2026-02-01" }), item(2, { cost: 2 }), item(1, { lot: "l1", cost: 9 })];
  const page = await openPage(t, env, { stored: { ...inventory(items), lots: [lot] }, ...spring });
  await page.click("#lotsButton");
  assert.deepEqual(await page.$$eval("#lotList .lot-assign option", (options) => options.map((o) => o.textContent)),
    ["ITM-0002 Item 2"], "sold items and items of a lot are not offered");
  await page.click("#lotList >> text=Add to lot");
  await page.waitForFunction(() => window.__toasts.length > 0);
  const stored = JSON.parse(await storedText(page)).items;
  assert.deepEqual(stored.map((it) => [it.number, it.cost, it.lot, it.purchaseDate]),
    [["ITM-0003", 2, undefined, undefined], ["ITM-0002", 4.5, "l1", "2026-01-05"], ["ITM-0001", 4.5, "l1", undefined]]);
});

test("a new lot with bad input gets a clear message and changes nothing", async (t) => {
  const page = await openPage(t, env, { stored: inventory([]), ...spring });
  const before = await storedText(page);
  await page.click("#lotsButton");
  const cases = [
    [{ "#lName": "", "#lDate": "2026-01-01", "#lTotal": "5" }, "Give the lot a name."],
    [{ "#lName": "Box", "#lDate": "", "#lTotal": "5" }, "Give the lot the date it was bought."],
    [{ "#lName": "Box", "#lDate": "2026-01-01", "#lTotal": "-5" }, "Give the total paid as a number above zero."],
    [{ "#lName": "Box", "#lDate": "2026-01-01", "#lTotal": "" }, "Give the total paid as a number above zero."],
  ];
  for (const [fields, message] of cases) {
    for (const [selector, value] of Object.entries(fields)) await page.fill(selector, value);
    await page.click("#lSave");
    assert.equal(await page.textContent("#lProblem"), message);
    assert.equal(await storedText(page), before, message);
  }
  assert.deepEqual(page.errors, []);
});
