// What the page does when another window or computer saved the inventory: the host's store
// events in the program, the storage event between two tabs of a plain browser.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  KEY, addItem, cards, hostCalls, inventory, item, openAnotherTab, openPage, pageSuite, storedText, toasts,
} from "./harness.mjs";

const env = pageSuite();
const MERGED = "Changes made in another window were merged";
const REFUSED = "the file was changed by another program; that version was kept as /x/backups/c.json";

const names = async (page) => (await cards(page)).map((card) => card.name);
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__host.emit(e, { resourceId: 1, ...p }), [event, payload]);
const outsideChange = (page, value, version) =>
  emit(page, "store://change", { path: "/x/inventory.json", key: KEY, value, exists: true, outside: true, version });
const callsAfter = async (page, mark) => (await hostCalls(page)).slice(mark);

test("an idle window takes in the other window's state and redraws, leaving the add panel as it is", async (t) => {
  const page = await openPage(t, env, { host: { store: { [KEY]: inventory([item(1)]) } } });
  await page.fill("#fName", "Half-typed");
  const mark = (await hostCalls(page)).length;
  await outsideChange(page, inventory([item(2), item(1)]), 1);
  await page.waitForFunction(() => document.querySelectorAll("#list .item").length === 2);
  assert.deepEqual(await names(page), ["Item 2", "Item 1"]);
  assert.equal(await page.inputValue("#fName"), "Half-typed");
  assert.equal(await page.textContent("#nextNum"), "ITM-0003");
  assert.deepEqual(await callsAfter(page, mark), [], "nothing written back");

  // The next save says which outside version it was made from.
  await addItem(page, { name: "Third" });
  const set = (await callsAfter(page, mark)).find(([op]) => op === "store.set");
  assert.deepEqual(set[3], { seen: 1 });
  assert.deepEqual(set[2].items.map((it) => it.number), ["ITM-0003", "ITM-0002", "ITM-0001"]);
});

test("an open sale dialog whose item went closes with a toast; one whose item stays is left open", async (t) => {
  const page = await openPage(t, env, { host: { store: { [KEY]: inventory([item(2), item(1)]) } } });
  await page.click("#list .item:nth-child(2) .mini.sell");
  await outsideChange(page, inventory([item(3), item(2), item(1)], 4), 1);
  await page.waitForFunction(() => document.querySelectorAll("#list .item").length === 3);
  assert.ok(await page.isVisible("#sellOverlay.open"));
  await outsideChange(page, inventory([item(3), item(2)], 4), 2);
  await page.waitForFunction(() => !document.querySelector("#sellOverlay").classList.contains("open"));
  assert.ok((await toasts(page)).includes("The item you were selling was deleted in another window"));
});

test("a conflict merges against the state both started from, saves and says so once", async (t) => {
  // The store refuses this window's save: another version came in first.
  const page = await openPage(t, env, {
    host: { store: { [KEY]: inventory([item(1)]) }, fail: { "store.save": REFUSED } },
  });
  await addItem(page, { name: "Mine", cost: "1", price: "2" });
  await page.evaluate(() => { window.__host.cfg.fail = {}; });
  const mark = (await hostCalls(page)).length;
  const theirs = inventory([item(2, { id: "i1900000000000", name: "Theirs" }), item(1, { status: "listed" })], 3);
  await emit(page, "store://conflict", { copy: "/x/backups/inventory-conflict-2026-12-14-190000.json", entries: { [KEY]: theirs }, version: 4 });
  await page.waitForFunction((text) => window.__toasts.includes(text), MERGED);

  const calls = await callsAfter(page, mark);
  assert.deepEqual(calls.map(([op]) => op), ["store.set", "store.save"]);
  const merged = calls[0][2];
  assert.deepEqual(calls[0][3], { seen: 4 });
  assert.deepEqual(merged.items.map((it) => [it.name, it.number]),
    [["Mine", "ITM-0002"], ["Theirs", "ITM-0003"], ["Item 1", "ITM-0001"]]);
  assert.equal(merged.items[2].status, "listed");
  assert.equal(merged.nextNumber, 4);
  assert.match(await page.textContent("#mergeNotice"), /ITM-0002 was also given to an item in another window: the one added later is now ITM-0003\./);
  assert.deepEqual(await names(page), ["Mine", "Theirs", "Item 1"]);
  assert.equal((await toasts(page)).filter((text) => text === MERGED).length, 1);
});

test("a sale recorded differently in the other window: this window's stays whole and the other is named", async (t) => {
  const page = await openPage(t, env, {
    host: { store: { [KEY]: inventory([item(1, { status: "listed" })]) }, fail: { "store.save": REFUSED } },
  });
  await page.click("#list .item .mini.sell");
  await page.fill("#sPrice", "20");
  await page.fill("#sFees", "2");
  await page.click("text=Confirm sale");
  await page.waitForFunction(() => !document.querySelector("#sellOverlay").classList.contains("open"));
  await page.evaluate(() => { window.__host.cfg.fail = {}; });
  const mark = (await hostCalls(page)).length;
  const theirSale = { status: "sold", platform: "Facebook Marketplace", soldPrice: 25, shipCharged: 5, shipCost: 4, fees: 0, soldDate: "2026-03-02" };
  await emit(page, "store://conflict", { copy: "/x/backups/c.json", entries: { [KEY]: inventory([item(1, theirSale)]) }, version: 2 });
  await page.waitForFunction((text) => window.__toasts.includes(text), MERGED);
  const [, , merged] = (await callsAfter(page, mark)).find(([op]) => op === "store.set");
  const sale = merged.items[0];
  assert.deepEqual([sale.soldPrice, sale.shipCharged, sale.shipCost, sale.fees, sale.platform, sale.status],
    [20, 0, 0, 2, "eBay", "sold"]);
  assert.equal(await page.textContent("#mergeNotice"), "ITM-0001 was changed differently in another window (sold " +
    "2026-03-02 on Facebook Marketplace for $25.00, shipping charged $5.00, shipping paid $4.00, fees $0.00); " +
    "this window's sale and status were kept.");
});

test("a save refused because another version came first is not reported as a failure", async (t) => {
  const page = await openPage(t, env, {
    host: { store: {}, fail: { "store.save": REFUSED } },
  });
  await addItem(page, { name: "Lamp", cost: "1", price: "2" });
  assert.ok(!(await toasts(page)).includes("Could not save — try again"));
  await page.evaluate(() => { window.__host.cfg.fail = { "store.save": "No space left on device (os error 28)" }; });
  await addItem(page, { name: "Vase", cost: "1", price: "2" });
  assert.ok((await toasts(page)).includes("Could not save — try again"));
});

test("two tabs of a plain browser keep each other's items", async (t) => {
  const a = await openPage(t, env);
  const b = await openAnotherTab(a, env);
  await addItem(a, { name: "From A", cost: "1", price: "2" });
  await b.waitForFunction(() => document.querySelectorAll("#list .item").length === 1);
  await addItem(b, { name: "From B", cost: "1", price: "2" });
  await a.waitForFunction(() => document.querySelectorAll("#list .item").length === 2);
  assert.deepEqual(await names(a), ["From B", "From A"]);
  const stored = JSON.parse(await storedText(a));
  assert.deepEqual(stored.items.map((it) => [it.name, it.number]), [["From B", "ITM-0002"], ["From A", "ITM-0001"]]);
  assert.deepEqual([a.errors, b.errors], [[], []]);
});

// Both tabs show `expected` (names, newest first) and local storage holds it with these numbers.
async function settledOn(tabs, expected) {
  for (const tab of tabs) {
    await tab.waitForFunction(([key, want]) => {
      const shown = [...document.querySelectorAll("#list .item .name")].map((el) => el.textContent);
      const stored = JSON.parse(localStorage.getItem(key) || "null");
      return stored && JSON.stringify(shown) === JSON.stringify(want) &&
        JSON.stringify(stored.items.map((it) => it.name)) === JSON.stringify(want);
    }, [KEY, expected]);
  }
  return JSON.parse(await storedText(tabs[0]));
}

test("a delete confirmed while the other tab added an item keeps that item", async (t) => {
  const a = await openPage(t, env);
  const b = await openAnotherTab(a, env);
  await addItem(a, { name: "Old", cost: "1", price: "2" });
  await b.waitForFunction(() => document.querySelectorAll("#list .item").length === 1);
  // The other tab adds while this tab's confirmation is open.
  b.once("dialog", async (dialog) => {
    await addItem(a, { name: "New", cost: "1", price: "2" });
    await dialog.accept();
  });
  await b.click("#list .item .mini.del");
  const stored = await settledOn([a, b], ["New"]);
  assert.deepEqual(stored.items.map((it) => it.number), ["ITM-0002"]);
  assert.equal(stored.nextNumber, 3);
  assert.deepEqual([a.errors, b.errors], [[], []]);
});

test("two tabs adding at once keep both items, under two numbers", async (t) => {
  const a = await openPage(t, env);
  const b = await openAnotherTab(a, env);
  const add = (tab, name) => tab.evaluate((n) => {
    document.getElementById("fName").value = n;
    addItem();
  }, name);
  await Promise.all([add(a, "From A"), add(b, "From B")]);
  // Which one is newest depends on which tab's save the other merged, so both orders are right.
  const stored = await Promise.any([settledOn([a, b], ["From A", "From B"]), settledOn([a, b], ["From B", "From A"])]);
  assert.deepEqual(stored.items.map((it) => it.number).sort(), ["ITM-0001", "ITM-0002"]);
  assert.equal(stored.nextNumber, 3);
  for (const tab of [a, b]) {
    await tab.waitForFunction(() => document.querySelector("#nextNum").textContent === "ITM-0003");
  }
  assert.deepEqual([a.errors, b.errors], [[], []]);
});
