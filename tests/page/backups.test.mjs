// The report view's Backups entry against a scripted backup facility, in Chromium: the copies it
// lists, the question before a restore, and the order of keep, load and save.
import { test } from "node:test";
import assert from "node:assert/strict";
import { KEY, addItem, cards, hostAnswered, hostCalls, inventory, item, openPage, pageSuite, toasts } from "./harness.mjs";

const env = pageSuite();

const present = inventory([item(2, { name: "Today's lamp" }), item(1)], 3);
const yesterday = inventory([item(3, { name: "Camera" }), item(2, { name: "Lamp" }), item(1)], 4);
const copies = [
  { date: "2026-05-01", items: 2, size: 812, readable: true, made: Date.parse("2026-05-01T09:30:01.500Z"), reason: "daily" },
  { date: "2026-05-01-093000-02", items: 2, size: 815, readable: true, made: Date.parse("2026-05-01T09:30:00Z"), reason: "restore" },
  { date: "2026-05-01-093000", items: 2, size: 812, readable: true, made: Date.parse("2026-05-01T09:30:00Z"), reason: "import" },
  { date: "2026-04-30-230000", items: 3, size: 2048, readable: true, made: Date.parse("2026-04-30T23:00:00Z"), reason: null },
  { date: "2026-04-30", items: 3, size: 2048, readable: true, made: null, reason: "daily" },
  { date: "2026-04-29", items: null, size: 3 * 1024 * 1024 + 100, readable: false, error: "EOF while parsing", made: null, reason: "<b>daily</b>" },
];
const time = new Date("2026-05-01T12:00:00Z");

async function openBackups(t, host, context) {
  const page = await openPage(t, env, { time, context, host: { store: { [KEY]: present }, backups: copies,
    backupValues: { "2026-04-30": yesterday }, ...host } });
  await page.waitForFunction(() => window.__host.calls.length >= 3);  // start-up done
  await page.click("#reportsButton");
  await page.waitForSelector("#reportBackups table");
  return page;
}

const rows = (page) => page.$$eval("#reportBackups tbody tr", (all) => all.map((row) =>
  [...row.children].map((cell) => (cell.querySelector("button") ? "[" + cell.textContent + "]" : cell.textContent))));

const callsFrom = async (page, mark) => (await hostCalls(page)).slice(mark);

test("lists each copy with its date, when and why it was made, items and size; an unreadable one cannot be restored", async (t) => {
  // When, in the user's own time zone, so that two copies of one count are told apart.
  for (const [timezoneId, made] of [
    ["Europe/Berlin", ["2026-05-01 11:30:01", "2026-05-01 11:30:00", "2026-05-01 11:30:00", "2026-05-01 01:00:00"]],
    ["America/Los_Angeles", ["2026-05-01 02:30:01", "2026-05-01 02:30:00", "2026-05-01 02:30:00", "2026-04-30 16:00:00"]],
  ]) {
    const page = await openBackups(t, {}, { timezoneId });
    assert.deepEqual(await page.$$eval("#reportBackups thead th", (all) => all.map((th) => th.textContent)),
      ["Date", "Made", "Why", "Items", "Size", "Restore"]);
    assert.deepEqual(await rows(page), [
      ["2026-05-01", made[0], "Daily, before the day's first save", "2", "812 B", "[Restore]"],
      // The second copy kept in one second.
      ["2026-05-01 09:30:00 UTC (2)", made[1], "Before a restore", "2", "815 B", "[Restore]"],
      ["2026-05-01 09:30:00 UTC", made[2], "Before an import", "2", "812 B", "[Restore]"],
      // Older copies tell no reason, or no time.
      ["2026-04-30 23:00:00 UTC", made[3], "", "3", "2.0 KB", "[Restore]"],
      ["2026-04-30", "", "Daily, before the day's first save", "3", "2.0 KB", "[Restore]"],
      ["2026-04-29", "", "", "—", "3.0 MB", "Unreadable"],
    ], timezoneId);
    assert.deepEqual(page.errors, []);
  }
  const page = await openBackups(t);
  assert.equal(await page.getAttribute("#reportBackups tr[data-date='2026-04-30'] button", "aria-label"),
    "Restore the backup of 2026-04-30");
  assert.deepEqual(page.errors, []);
});

test("without copies the entry says so, and a failed listing says that", async (t) => {
  for (const [host, note] of [
    [{ backups: [] }, "No backups yet: the first is kept before the first save of a day."],
    [{ fail: { "backup.list": "Permission denied (os error 13)" } }, "Could not list the backups."],
  ]) {
    const page = await openPage(t, env, { time, host: { store: { [KEY]: present }, backups: copies, ...host } });
    await page.waitForFunction(() => window.__host.calls.length >= 3);
    await page.click("#reportsButton");
    await page.waitForSelector("#reportBackups .report-note");
    assert.equal(await page.textContent("#reportBackups .report-note"), note);
  }
});

test("restore asks first; OK keeps the state the page holds, then loads the copy and saves it", async (t) => {
  const page = await openBackups(t, { confirmAnswer: false });
  const question = "Restore the backup of 2026-04-30? The inventory as it is now is kept as a backup first.";

  let mark = (await hostCalls(page)).length;
  await page.click("#reportBackups tr[data-date='2026-04-30'] button");
  await page.waitForFunction((n) => window.__host.calls.length > n, mark);
  await hostAnswered(page);
  assert.deepEqual(await callsFrom(page, mark), [["dialog.confirm", question]]);
  assert.deepEqual(await page.evaluate(() => state), present);

  await page.evaluate(() => { window.__host.cfg.confirmAnswer = true; });
  mark = (await hostCalls(page)).length;
  await page.click("#reportBackups tr[data-date='2026-04-30'] button");
  await page.waitForFunction(() => window.__toasts.length > 0);
  const calls = await callsFrom(page, mark);
  assert.deepEqual(calls.slice(0, 5), [
    ["dialog.confirm", question],
    ["backup.restore", "2026-04-30"],
    // The page's own state, not the file: a save that failed may have left the file behind it.
    ["backup.keep", present, "restore"],
    ["store.set", KEY, yesterday],
    ["store.save"],
  ]);
  assert.deepEqual(await toasts(page), ["Backup of 2026-04-30 restored"]);
  assert.deepEqual(await page.evaluate(() => window.__host.file), { [KEY]: yesterday });
  assert.deepEqual((await cards(page)).map((card) => card.name), ["Camera", "Lamp", item(1).name]);
  // The list is asked for again, to show the copy just kept.
  await page.waitForFunction((n) => window.__host.calls.filter(([op]) => op === "backup.list").length >= n, 2);
  assert.deepEqual(page.errors, []);
});

test("an older copy restored gives out no number again: the next number stays the higher one", async (t) => {
  // ITM-0004 and ITM-0005 were given out after yesterday's copy, and deleted since.
  const page = await openBackups(t, { confirmAnswer: true, store: { [KEY]: inventory(present.items, 6) } });
  await page.click("#reportBackups tr[data-date='2026-04-30'] button");
  await page.waitForFunction(() => window.__toasts.length > 0);
  assert.deepEqual(await toasts(page), ["Backup of 2026-04-30 restored"]);
  assert.deepEqual(await page.evaluate(() => window.__host.file), { [KEY]: inventory(yesterday.items, 6) });

  await page.click("#reportOverlay >> text=Close");
  assert.equal(await page.textContent("#nextNum"), "ITM-0006");
  await addItem(page, { name: "Vase" });
  assert.equal((await toasts(page)).at(-1), "ITM-0006 added");
  assert.equal(await page.evaluate(() => state.nextNumber), 7);
  assert.deepEqual(page.errors, []);
});

test("a copy the host cannot restore, or that is no inventory, changes nothing", async (t) => {
  for (const host of [
    { fail: { "backup.restore": "the backup of 2026-04-30 cannot be restored: it holds no inventory" } },
    { backupValues: { "2026-04-30": { items: "many" } } },
    { fail: { "backup.keep": "No space left on device (os error 28)" } },
  ]) {
    const page = await openBackups(t, { confirmAnswer: true, ...host });
    const mark = (await hostCalls(page)).length;
    await page.click("#reportBackups tr[data-date='2026-04-30'] button");
    await page.waitForFunction(() => window.__toasts.length > 0);
    assert.deepEqual(await toasts(page), ["Could not restore the backup"]);
    const operations = (await callsFrom(page, mark)).map(([op]) => op);
    assert.ok(!operations.includes("store.set") && !operations.includes("store.save"), JSON.stringify(operations));
    assert.deepEqual(await page.evaluate(() => state), present);
    assert.equal(await page.evaluate(() => window.__host.file), undefined);
  }
});

test("a day's copy the host could not make is shown, not only logged", async (t) => {
  const page = await openPage(t, env, { time, host: { store: { [KEY]: present }, backups: copies } });
  await page.waitForFunction(() => window.__host.calls.length >= 3);
  await page.evaluate(() => window.__host.emit("backup://failed", { error: "No space left on device (os error 28)" }));
  await page.waitForFunction(() => window.__toasts.length > 0);
  assert.deepEqual(await toasts(page), ["Could not make today's backup: No space left on device (os error 28)"]);
  assert.equal(page.logs.filter((log) => log.type === "error" && log.text.includes("Could not make today's backup")).length, 1);
});
