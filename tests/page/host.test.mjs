// The page's side of the desktop host's bridge, against a scripted hostBridge: the calls it
// makes, their arguments, and what the page does when a call fails.
import { test } from "node:test";
import assert from "node:assert/strict";
import { KEY, addItem, cards, hostAnswered, hostCalls, inventory, item, openPage, pageSuite, storedText, toasts } from "./harness.mjs";

const env = pageSuite();

const pageState = (page) => page.evaluate(() => state);
const setHost = (page, change) => page.evaluate((c) => Object.assign(window.__host.cfg, c), change);
const callsAfter = async (page, mark) => (await hostCalls(page)).slice(mark);
const callCount = async (page) => (await hostCalls(page)).length;
const waitForCalls = (page, n) => page.waitForFunction((count) => window.__host.calls.length >= count, n);

test("start-up opens the store, reads the state, checks for updates and writes nothing", async (t) => {
  const start = inventory([item(2, { status: "listed" }), item(1)], 3);
  const page = await openPage(t, env, { host: { store: { [KEY]: start } } });
  await waitForCalls(page, 3);
  assert.deepEqual(await hostCalls(page), [
    ["store.load", "inventory.json", { autosaveMs: 200 }],
    ["store.get", KEY],
    ["updater.check"],
  ]);
  assert.deepEqual((await cards(page)).map((card) => card.num), ["ITM-0002 Listed", "ITM-0001 In stock"]);
  assert.equal(await page.textContent("#nextNum"), "ITM-0003");
  assert.equal(await storedText(page), null);
});

test("every change sets the whole state in the store, then saves it", async (t) => {
  const start = { items: [{ ...item(1), extra: true }], nextNumber: 2, owner: "me" };
  const page = await openPage(t, env, { host: { store: { [KEY]: start } } });
  await waitForCalls(page, 3);

  let mark = await callCount(page);
  await addItem(page, { name: "Lamp", cost: "3" });
  assert.deepEqual(await callsAfter(page, mark), [["store.set", KEY, await pageState(page)], ["store.save"]]);

  mark = await callCount(page);
  await page.click("#list .item:nth-child(2) >> text=Mark listed");
  await waitForCalls(page, mark + 2);
  const [[, , written]] = await callsAfter(page, mark);
  assert.deepEqual(written, { ...start, nextNumber: 3, items: [(await pageState(page)).items[0], { ...start.items[0], status: "listed" }] });
  assert.equal(await storedText(page), null);
  assert.deepEqual(await page.evaluate(() => window.__host.file), { [KEY]: written });
});

test("a failed save says so and keeps the change on screen for the next save", async (t) => {
  for (const failing of ["store.set", "store.save"]) {
    const page = await openPage(t, env, { host: { store: { [KEY]: inventory([item(1)]) }, fail: { [failing]: "disk full" } } });
    await waitForCalls(page, 3);

    await page.click("text=Mark listed");
    await page.waitForFunction(() => window.__toasts.length === 1);
    assert.deepEqual(await toasts(page), ["Could not save — try again"], failing);
    assert.equal((await cards(page))[0].badge, "badge listed", failing);
    assert.ok(page.logs.some((log) => log.type === "error" && log.text.includes("disk full")), failing);

    // An action with a message of its own shows it right after the failure's.
    await page.fill("#fName", "Second");
    await page.click("text=Add item");
    await page.waitForFunction(() => window.__toasts.length === 3);
    assert.deepEqual(await toasts(page), ["Could not save — try again", "Could not save — try again", "ITM-0002 added"]);

    await setHost(page, { fail: {} });
    await page.click("text=Mark listed");
    await page.waitForFunction(() => window.__host.file);
    const file = await page.evaluate(() => window.__host.file[KEY]);
    assert.deepEqual(file.items.map((i) => [i.number, i.status]), [["ITM-0002", "listed"], ["ITM-0001", "listed"]]);
  }
});

test("when the store cannot be opened, the run uses local storage and keeps what was there", async (t) => {
  const earlier = JSON.stringify(inventory([item(1, { name: "From an earlier run" })]));
  const page = await openPage(t, env, { stored: earlier, time: new Date("2026-04-01T10:00:00Z"),
    host: { fail: { "store.load": "unknown path" } } });
  await waitForCalls(page, 2);
  assert.deepEqual(await hostCalls(page), [["store.load", "inventory.json", { autosaveMs: 200 }], ["updater.check"]]);
  assert.equal(await page.textContent("#list .empty"),
    "🏷️No items yet — add your first one above and it gets item number ITM-0001.");
  assert.ok(page.logs.some((log) => log.type === "error" && log.text.includes("unknown path")));

  await addItem(page, { name: "This run" });
  assert.equal(await storedText(page), JSON.stringify(await pageState(page)));
  assert.equal(await storedText(page, KEY + "-unreadable-2026-04-01T10:00:00.000Z"), earlier);
  assert.ok(!(await hostCalls(page)).some(([op]) => op.startsWith("store.") && op !== "store.load"));
});

test("a store that cannot be opened is named once on the page; an open one is not", async (t) => {
  const warning = "Changes are not reaching the inventory file — they are kept in this window's own storage only.";
  const banners = (page) => page.$$eval(".store-warning", (els) => els.map((el) => [el.getAttribute("role"), el.textContent]));
  for (const [host, want] of [
    [{ fail: { "store.load": "Permission denied (os error 13)" } }, [["alert", warning]]],
    [{ store: { [KEY]: inventory([item(1)]) } }, []],
    [undefined, []], // a plain browser: local storage is where its saves belong
  ]) {
    const page = await openPage(t, env, { host });
    if (host) await waitForCalls(page, 2);
    await addItem(page, { name: "After start" });
    await addItem(page, { name: "And another" });
    assert.deepEqual(await banners(page), want, JSON.stringify(host));
  }
});

test("a value the store cannot give or that is no inventory is kept in the store before the first save", async (t) => {
  const moment = new Date("2026-04-01T10:00:00Z");
  const asideKey = KEY + "-unreadable-2026-04-01T10:00:00.000Z";
  const cases = [
    { name: "get fails at start", stored: inventory([item(1)]), fail: { "store.get": "read error" }, heals: true },
    { name: "not an inventory", stored: "garbage", fail: {} },
    { name: "items missing", stored: { nextNumber: 4 }, fail: {} },
  ];
  for (const c of cases) {
    const page = await openPage(t, env, { time: moment, host: { store: { [KEY]: c.stored }, fail: c.fail } });
    await waitForCalls(page, 3);
    assert.equal((await cards(page)).length, 0, c.name);
    assert.ok(page.logs.some((log) => log.type === "error"), c.name);
    if (c.heals) await setHost(page, { fail: {} });

    const mark = await callCount(page);
    await addItem(page, { name: "New" });
    assert.deepEqual(await callsAfter(page, mark), [
      ["store.get", KEY],
      ["store.set", asideKey, c.stored],
      ["store.set", KEY, await pageState(page)],
      ["store.save"],
    ], c.name);
    assert.ok(page.logs.some((log) => log.type === "warning" && log.text.includes(asideKey)), c.name);

    // Only the first save keeps a copy.
    const next = await callCount(page);
    await addItem(page, { name: "Newer" });
    assert.deepEqual((await callsAfter(page, next)).map((call) => call.slice(0, 2)), [["store.set", KEY], ["store.save"]]);
  }
});

test("while the store still cannot give the old value, nothing is written over it", async (t) => {
  const page = await openPage(t, env, { host: { store: { [KEY]: inventory([item(1)]) }, fail: { "store.get": "read error" } } });
  await waitForCalls(page, 3);
  await page.fill("#fName", "New");
  await page.click("text=Add item");
  await page.waitForFunction(() => window.__toasts.length === 2);
  assert.deepEqual(await toasts(page), ["Could not save — try again", "ITM-0001 added"]);
  assert.equal((await cards(page))[0].name, "New");
  assert.ok(!(await hostCalls(page)).some(([op]) => op === "store.set"));
});

test("export asks where to save, then writes the CSV there", async (t) => {
  const moment = new Date("2026-08-31T21:15:00-07:00");
  const items = [item(2, { name: 'Bowl, "blue"', status: "sold", soldPrice: 3 }), item(1)];
  const csv = "Item Number,Name,Status,Platform,Date Added,Date Sold,Cost,Asking Price,Sold Price,Shipping Charged," +
    "Shipping Paid,Fees,Profit\n" +
    'ITM-0002,"Bowl, ""blue""",sold,eBay,2026-01-01,,0.00,0.00,3.00,0.00,0.00,0.00,3.00\n' +
    'ITM-0001,"Item 1",instock,eBay,2026-01-01,,0.00,0.00,0.00,0.00,0.00,0.00,';
  const dialogCall = ["dialog.saveFile", { suggestedPath: "inventory-2026-09-01.csv", filters: [{ name: "CSV", extensions: ["csv"] }] }];
  const cases = [
    { name: "chosen", host: { savePath: "/home/u/out.csv" }, calls: [dialogCall, ["fs.writeText", "/home/u/out.csv", csv]],
      toasts: ["CSV exported"] },
    { name: "cancelled", host: { savePath: null }, calls: [dialogCall], toasts: [] },
    { name: "dialog fails", host: { fail: { "dialog.saveFile": "no display" } }, calls: [dialogCall],
      toasts: ["Could not export — try again"] },
    { name: "write fails", host: { savePath: "/ro/out.csv", fail: { "fs.writeText": "Permission denied (os error 13)" } },
      calls: [dialogCall, ["fs.writeText", "/ro/out.csv", csv]], toasts: ["Could not export — try again"] },
  ];
  for (const c of cases) {
    const page = await openPage(t, env, { time: moment, context: { timezoneId: "America/Los_Angeles" },
      host: { store: { [KEY]: inventory(items) }, ...c.host, fail: { ...c.host.fail } } });
    await waitForCalls(page, 3);
    let downloaded = false;
    page.on("download", () => { downloaded = true; });
    await page.click("text=Export CSV");
    await waitForCalls(page, 3 + c.calls.length);
    await hostAnswered(page);
    assert.deepEqual(await callsAfter(page, 3), c.calls, c.name);
    assert.deepEqual(await toasts(page), c.toasts, c.name);
    assert.equal(downloaded, false, c.name);
  }
});

test("delete waits for the host's confirmation box", async (t) => {
  const start = inventory([item(2, { name: "Pyrex" }), item(1)], 3);
  const cases = [
    { name: "OK", host: { confirmAnswer: true }, left: ["ITM-0001 In stock"], toasts: ["Item deleted"], saved: true },
    { name: "Cancel", host: { confirmAnswer: false }, left: ["ITM-0002 In stock", "ITM-0001 In stock"], toasts: [] },
    { name: "box fails", host: { fail: { "dialog.confirm": "no display" } }, left: ["ITM-0002 In stock", "ITM-0001 In stock"],
      toasts: [] },
  ];
  for (const c of cases) {
    const page = await openPage(t, env, { host: { store: { [KEY]: start }, ...c.host } });
    await waitForCalls(page, 3);
    await page.click("#list .item:nth-child(1) .mini.del");
    await waitForCalls(page, c.saved ? 6 : 4);
    await hostAnswered(page);
    const calls = await callsAfter(page, 3);
    assert.deepEqual(calls[0], ["dialog.confirm", "Delete ITM-0002 — Pyrex?"], c.name);
    assert.deepEqual(calls.slice(1).map(([op]) => op), c.saved ? ["store.set", "store.save"] : [], c.name);
    assert.deepEqual((await cards(page)).map((card) => card.num), c.left, c.name);
    assert.deepEqual(await toasts(page), c.toasts, c.name);
    assert.equal(await page.textContent("#nextNum"), "ITM-0003", c.name);
  }
});
