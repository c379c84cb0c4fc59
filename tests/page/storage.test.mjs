// How the page keeps its state in a browser's local storage.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pathToFileURL } from "node:url";
import {
  KEY, PAGE_FILE, addItem, cards, inventory, item, openPage, pageSuite, storedText, waitForFirstDrawing,
} from "./harness.mjs";

const env = pageSuite();

test("the whole state survives a reload, stored as compact JSON", async (t) => {
  const page = await openPage(t, env);
  await addItem(page, { name: "Pyrex bowl", cost: "4", price: "25" });
  await addItem(page, { name: "Lamp", cost: "3", price: "12" });
  await page.click("text=Mark listed >> nth=0");
  await page.waitForSelector("#list .badge.listed");
  await page.click("#list .item:nth-child(2) .mini.sell");
  await page.click("text=Confirm sale");
  await page.waitForSelector("#list .badge.sold");

  const drawn = await cards(page);
  const text = await storedText(page);
  assert.equal(text, JSON.stringify(JSON.parse(text)));
  await page.reload();
  await waitForFirstDrawing(page);
  assert.deepEqual(await cards(page), drawn);
  assert.equal(await page.textContent("#nextNum"), "ITM-0003");
  assert.equal(await storedText(page), text);
});

test("members the page does not know are written back unchanged", async (t) => {
  const start = {
    owner: "me",
    items: [{ ...item(1), extra: { nested: [1, "x", null] }, "z-note": "keep" }],
    nextNumber: 2,
    version: 3,
  };
  const page = await openPage(t, env, { stored: start });
  await page.click("text=Mark listed");
  await page.waitForSelector("#list .badge.listed");
  const want = structuredClone(start);
  want.items[0].status = "listed";
  assert.equal(await storedText(page), JSON.stringify(want));
});

test("a stored value that cannot be read is kept aside before the first save", async (t) => {
  const moment = new Date("2026-05-06T07:08:09.010Z");
  const asideKey = KEY + "-unreadable-2026-05-06T07:08:09.010Z";
  const unreadable = [
    '{"items": [{"id": "i1", "name": "Bowl"',
    "[1, 2]",
    '"just text"',
    "null",
    '{"items": "none", "nextNumber": 1}',
    '{"items": [], "nextNumber": 0}',
    '{"items": [null], "nextNumber": 2}',
  ];
  for (const raw of unreadable) {
    const page = await openPage(t, env, { stored: raw, time: moment });
    assert.equal(await page.textContent("#list .empty"),
      "🏷️No items yet — add your first one above and it gets item number ITM-0001.", raw);
    assert.ok(page.logs.some((log) => log.type === "error"), raw);
    assert.deepEqual(page.errors, [], raw);
    assert.equal(await storedText(page), raw, `${raw}: nothing written at start`);

    await addItem(page, { name: "First" });
    await addItem(page, { name: "Second" });
    const keys = await page.evaluate(() => Object.keys(localStorage).sort());
    assert.deepEqual(keys, [KEY, asideKey], raw);
    assert.equal(await storedText(page, asideKey), raw);
    assert.equal(JSON.parse(await storedText(page)).items.length, 2, raw);
    assert.ok(page.logs.some((log) => log.type === "warning" && log.text.includes(asideKey)), raw);
    assert.deepEqual(await page.evaluate(() => window.__toasts), ["ITM-0001 added", "ITM-0002 added"], raw);
  }
});

test("the page works from a file address", async (t) => {
  const context = await env.browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(pathToFileURL(PAGE_FILE).href);
  await waitForFirstDrawing(page);
  await page.fill("#fName", "Offline lamp");
  await page.click("text=Add item");
  await page.waitForSelector("#list .item");
  assert.equal(await page.textContent("#list .item .name"), "Offline lamp");
  assert.equal(JSON.parse(await storedText(page)).items[0].name, "Offline lamp");
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("text=Export CSV")]);
  assert.match(download.suggestedFilename(), /^inventory-\d{4}-\d\d-\d\d\.csv$/);
});
