// What lies behind an open dialog or view, in Chromium: the keyboard reaches only the overlay on
// top, and the page behind it comes back when it closes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { KEY, hostAnswered, hostCalls, inventory, item, openPage, pageSuite } from "./harness.mjs";

const env = pageSuite();

const ledger = inventory([item(2, { askPrice: 30 }), item(1, { status: "sold", soldPrice: 9, soldDate: "2026-01-02" })]);

// Where each of `count` presses of Tab leaves the focus: the id of the overlay holding it, or
// "page" for anything outside the overlays (the body counts as nowhere and is left out).
async function tabStops(page, count) {
  const stops = [];
  for (let i = 0; i < count; i++) {
    await page.keyboard.press("Tab");
    stops.push(await page.evaluate(() => {
      const focused = document.activeElement;
      if (!focused || focused === document.body) return null;
      return focused.closest(".overlay")?.id ?? "page";
    }));
  }
  return stops.filter(Boolean);
}

// Presses Tab round the dialog and on: every stop is in `overlay`, and there is one.
async function assertKeyboardOnlyIn(page, overlay, what) {
  const stops = await tabStops(page, 20);
  assert.ok(stops.length > 0, what);
  assert.deepEqual([...new Set(stops)], [overlay], what);
}

test("while a dialog or view is open, Tab reaches only it; closed, the page is back", async (t) => {
  // Each opened from the keyboard: the focus stays on the control that opened it.
  const overlays = [
    { name: "the sale dialog", overlay: "sellOverlay", opener: "#list .item:nth-child(1) .mini.sell",
      closer: "#sellOverlay >> text=Cancel" },
    { name: "the update dialog", overlay: "updateOverlay", opener: "#checkUpdateLink", closer: "text=Later" },
    { name: "the report view", overlay: "reportOverlay", opener: "#reportsButton", closer: "#reportOverlay >> text=Close" },
  ];
  for (const { name, overlay, opener, closer } of overlays) {
    const page = await openPage(t, env, { host: { store: { [KEY]: ledger } } });
    await page.waitForFunction(() => window.__host.calls.some(([op]) => op === "updater.check"));
    await page.evaluate(() => { window.__host.cfg.update = { version: "9.9.9" }; });
    await page.focus(opener);
    await page.keyboard.press("Enter");
    await page.waitForSelector(`#${overlay}.open`);
    await assertKeyboardOnlyIn(page, overlay, name);
    await page.click(closer);
    await page.waitForSelector(`#${overlay}:not(.open)`, { state: "attached" });
    const stops = await tabStops(page, 4);
    assert.ok(stops.length > 0 && stops.every((stop) => stop === "page"), `${name}: the page is back (${stops})`);
    assert.deepEqual(page.errors, [], name);
  }
});

test("the sale dialog opened from the keyboard: the focus stays put, and Tab and Enter delete nothing", async (t) => {
  const page = await openPage(t, env, { host: { store: { [KEY]: ledger }, confirmAnswer: true } });
  await page.waitForFunction(() => window.__host.calls.some(([op]) => op === "updater.check"));
  await page.focus("#list .item:nth-child(1) .mini.sell");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#sellOverlay.open");
  assert.equal(await page.evaluate(() => Boolean(document.activeElement.closest("#sellOverlay"))), false,
    "opening moves no focus into the dialog");
  const calls = (await hostCalls(page)).length;
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await hostAnswered(page);
  assert.equal(await page.evaluate(() => document.activeElement.id), "sPrice");
  assert.deepEqual((await hostCalls(page)).slice(calls), []);
  assert.equal(await page.isVisible("#sellOverlay"), true);
  assert.deepEqual(await page.evaluate(() => state.items.map((it) => it.number)), ["ITM-0002", "ITM-0001"]);
});

test("a dialog opened above the report view takes the keyboard; closed, it gives it back to the view", async (t) => {
  const page = await openPage(t, env, { host: { store: { [KEY]: ledger } } });
  await page.waitForFunction(() => window.__host.calls.some(([op]) => op === "updater.check"));
  await page.click("#reportsButton");
  await page.waitForSelector("#reportOverlay.open");
  await page.evaluate(() => { window.__host.cfg.update = { version: "9.9.9" }; });
  await page.evaluate(() => checkForUpdates({ silent: true }));
  await page.waitForSelector("#updateOverlay.open");
  await assertKeyboardOnlyIn(page, "updateOverlay", "above the view");

  await page.click("text=Later");
  await assertKeyboardOnlyIn(page, "reportOverlay", "the view again");
  await page.click("#reportOverlay >> text=Close");
  assert.equal(await page.evaluate(() => document.activeElement.id), "reportsButton");
  assert.deepEqual(page.errors, []);
});
