// The real program's native dialogs under Xvfb, answered with keys and clicks as a user would:
// the Save As dialog of the CSV export, its title and starting folder, the question before a
// deletion, the sale dialog's amounts as they reach the inventory file, and the question before
// restoring a backup.

import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { mkdirSync, writeFileSync, readFileSync, readdirSync } from "node:fs";
import {
  displayPerTest, tempHome, waitForDrawnPage, waitForQuietPage, differingPixels, screenshot,
  waitForToast, addItemByKeyboard, waitForFile, kToastStrip, sleep, fileOrNull, kStats, kList, kBoundMs,
} from "./desktop.mjs";
import { storeFileBytes } from "./store_layout.mjs";
import { userOf, until, inventoryOf, seed } from "./user.mjs";

const program = process.env.FLIPLEDGER_BIN;
const session = displayPerTest();

// Each test ends within this time even when a dialog never answers, so the ones after it run.
const kTestTime = { timeout: 600000 };

const { xdo, start, close, waitForChange, click, key, type, windowsOf, newWindow, answer, answerNewest } = userOf(session, program);
const todayUtc = () => new Date().toISOString().slice(0, 10);

// Places in the window's fixed 1100×780 layout: the toolbar's "Export CSV", the buttons of the
// first item card and the sale dialog's first field.
const kExportButton = [928, 438];
const kFirstCardMarkSold = [940, 518];
const kFirstCardDelete = [1020, 518];
const kSoldForField = [441, 261];
// The toolbar's "Reports"; the strip above the report view, which its backdrop dims; in the
// report view, its Close button, a point over its scrolling body, and, scrolled to the end, the
// Restore button of the first backup listed.
const kReportsButton = [820, 438];
const kAboveReport = { x: 0, y: 0, width: 1100, height: 20 };
const kReportClose = [973, 48];
const kReportBody = [550, 500];
const kFirstBackupRestore = [650, 724];
// Bare page below the sale dialog, which its backdrop dims.
const kBelowSaleDialog = { x: 20, y: 700, width: 200, height: 60 };

function seededItem(n, name, cost, askPrice) {
  return {
    id: "i" + n, number: "ITM-000" + n, name, cost, askPrice, platform: "Both", status: "instock",
    soldPrice: 0, shipCharged: 0, shipCost: 0, fees: 0, added: "2026-01-0" + n,
  };
}


const csvFilesIn = (dir) => readdirSync(dir).filter((name) => /\.csv$/i.test(name)).sort();

test("export: the offered name, the exact bytes, cancel, the added extension, and the question before replacing", kTestTime, async () => {
  const home = tempHome();
  try {
    const app = await start(home);
    const file = join(home.appData, "inventory.json");
    const date = todayUtc();
    for (const [n, [name, cost, price]] of [["Bowl, blue café", "12", "30.5"], ['12" record', "45.25", "120"]].entries()) {
      addItemByKeyboard(session.display, app.id, { name, cost, price });
      await waitForFile(file, (b) => JSON.parse(b)["inventory-data"].items.length === n + 1);
      // The page has handled the add to the end (and moved the focus) once its message shows.
      await waitForToast(session.display, app.id, join(home.dir, "added.png"));
    }
    const expected = Buffer.from([
      "Item Number,Name,Status,Platform,Date Added,Date Sold,Cost,Asking Price,Sold Price,Shipping Charged,Shipping Paid,Fees,Profit",
      `ITM-0002,"12"" record",instock,eBay,${date},,45.25,120.00,0.00,0.00,0.00,0.00,`,
      `ITM-0001,"Bowl, blue café",instock,eBay,${date},,12.00,30.50,0.00,0.00,0.00,0.00,`,
    ].join("\n"), "utf8");

    const quiet = join(home.dir, "quiet.png");
    await waitForQuietPage(session.display, app.id, quiet);
    // Clicks Export and waits for the Save As dialog, which covers the window. Until it is up,
    // each screenshot of the page is given to `look`.
    const chooserOpened = async (look = () => {}) => {
      click(app, kExportButton);
      const deadline = Date.now() + kBoundMs;
      for (let n = 0; ; n++) {
        const shot = join(home.dir, `until-chooser-${n}.png`);
        screenshot(session.display, app.id, shot);
        const chooser = windowsOf(app).find((w) => w !== app.id);
        if (chooser) return chooser;
        look(shot);  // taken before the dialog was up
        if (Date.now() > deadline) throw new Error("the Save As dialog did not open");
        await sleep(100);
      }
    };
    const noMessageIn = (shot) => assert.ok(differingPixels(quiet, shot, kToastStrip) < 40, `no message in ${shot}`);

    // Escape: nothing written, nothing shown. Once the page is drawn again where the dialog was,
    // it is watched until the next Save As dialog is up: the page handles the dialog's answer
    // before the next click, and a message about it would stay up for two seconds.
    let chooser = await chooserOpened();
    await answer(app, chooser, () => key("Escape"));
    const redrawn = join(home.dir, "cancelled.png");
    await until(() => (screenshot(session.display, app.id, redrawn), differingPixels(quiet, redrawn, kToastStrip) < 40),
      "the page drawn again where the Save As dialog was, with no message");
    chooser = await chooserOpened(noMessageIn);
    assert.deepEqual(csvFilesIn(home.dir), []);

    // Return takes the offered name; the chooser starts in the home folder.
    const offered = join(home.dir, `inventory-${date}.csv`);
    await answer(app, chooser, () => key("Return"));
    assert.deepEqual(await waitForFile(offered, (b) => b.length > 0), expected);
    // The check after cancelling sees a message where there is one: the export's.
    const exported = join(home.dir, "exported.png");
    await waitForToast(session.display, app.id, exported);
    assert.ok(differingPixels(quiet, exported, kToastStrip) > 400, "the strip shows the message after an export");
    assert.deepEqual(csvFilesIn(home.dir), [`inventory-${date}.csv`]);

    // A name typed without an extension gets ".csv".
    chooser = await chooserOpened();
    await answer(app, chooser, () => {
      key("ctrl+a");
      type("mylist");
      key("Return");
    });
    assert.deepEqual(await waitForFile(join(home.dir, "mylist.csv"), (b) => b.length > 0), expected);
    assert.equal(fileOrNull(join(home.dir, "mylist")), null);

    // An existing file: a question comes first, and the file is untouched until it is answered.
    const kept = join(home.dir, "kept.csv");
    writeFileSync(kept, "old");
    chooser = await chooserOpened();
    await answer(app, chooser, () => {
      key("ctrl+a");
      type("kept");
      key("Return");
    }, () => windowsOf(app).some((w) => w !== app.id && w !== chooser));
    assert.equal(readFileSync(kept, "utf8"), "old", "nothing written before the answer");
    // The chooser may have completed the typed name to "kept.csv" itself and asked its own
    // question first; whichever question is up, Return replaces.
    await answerNewest(app, () => key("Return"), () => readFileSync(kept, "utf8") !== "old");
    assert.deepEqual(await waitForFile(kept, (b) => b.toString() !== "old"), expected);

    assert.equal(await close(app), 0);
  } finally {
    home.remove();
  }
});

test("the Save As dialog bears the program's name and starts in the user's documents folder", kTestTime, async () => {
  const home = tempHome();
  seed(home, { items: [seededItem(1, "Brass lamp", 10, 30)], nextNumber: 2 });
  // The desktop's documents folder, named as the desktop names it, away from the home folder
  // and from the folder the program starts in.
  const documents = join(home.dir, "Papers");
  mkdirSync(documents);
  writeFileSync(join(home.dir, "config", "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Papers"\n');
  try {
    const app = await start(home);
    await waitForQuietPage(session.display, app.id, join(home.dir, "quiet.png"));
    click(app, kExportButton);
    const chooser = await newWindow(app, [app.id], "the Save As dialog");
    assert.equal(xdo("getwindowname", chooser).trim(), "Flipledger");
    await answer(app, chooser, () => key("Return"));
    const name = `inventory-${todayUtc()}.csv`;
    await waitForFile(join(documents, name), (b) => b.length > 0);
    assert.deepEqual(csvFilesIn(home.dir), []);
    assert.equal(await close(app), 0);
  } finally {
    home.remove();
  }
});

test("delete asks in a native box titled Flipledger: Escape and Cancel keep the item, OK removes it", kTestTime, async () => {
  const home = tempHome();
  const state = { items: [seededItem(2, "Brass lamp", 10, 30), seededItem(1, "Old radio", 5, 0)], nextNumber: 3 };
  seed(home, state);
  try {
    const app = await start(home);
    const numbers = () => inventoryOf(home).items.map((i) => i.number);
    const cases = [
      { how: "Escape", keys: ["Escape"], kept: true },
      { how: "Cancel", keys: ["alt+c"], kept: true },
      { how: "OK", keys: ["Return"], kept: false },
    ];
    // The page handles each answer before the next click: while a question is up, the answers
    // before it have been handled, and the file holds what they left.
    for (const c of cases) {
      click(app, kFirstCardDelete);
      const box = await newWindow(app, [app.id], `the question before deleting (${c.how})`);
      assert.equal(xdo("getwindowname", box).trim(), "Flipledger", c.how);
      assert.deepEqual(numbers(), ["ITM-0002", "ITM-0001"], `both items kept before ${c.how}`);
      await answer(app, box, () => key(...c.keys));
      if (!c.kept) {
        await until(() => numbers().length === 1, "the deletion to be saved");
        assert.deepEqual(numbers(), ["ITM-0001"]);
        assert.equal(inventoryOf(home).nextNumber, 3);
      }
    }
    assert.equal(await close(app), 0);
  } finally {
    home.remove();
  }
});

test("a sale confirmed in the sale dialog is stored with its amounts, platform and date", kTestTime, async () => {
  const home = tempHome();
  seed(home, { items: [seededItem(1, "Brass lamp", 10, 30)], nextNumber: 2 });
  try {
    const app = await start(home);
    const page = join(home.dir, "shot.png");
    click(app, kFirstCardMarkSold);
    // The sale dialog is open once its backdrop dims the page around it.
    await waitForChange(app, page, join(home.dir, "sale.png"), kBelowSaleDialog, "the sale dialog");
    click(app, kSoldForField);
    // Sold for, shipping charged, shipping paid, fees; then "Sold on", the sale date's month,
    // day and year (left as they are) and "Confirm sale".
    for (const amount of ["25", "5", "4", "3.2"]) {
      key("ctrl+a");
      type(amount);
      key("Tab");
    }
    key("Down", "Tab", "Tab", "Tab", "Tab", "Return");
    const sold = await until(() => {
      const item = inventoryOf(home).items[0];
      return item.status === "sold" ? item : null;
    }, "the sale to be saved");
    assert.deepEqual(
      [sold.number, sold.soldPrice, sold.shipCharged, sold.shipCost, sold.fees, sold.platform, sold.soldDate, sold.cost],
      ["ITM-0001", 25, 5, 4, 3.2, "Facebook Marketplace", todayUtc(), 10]);
    assert.equal(await close(app), 0);
  } finally {
    home.remove();
  }
});

test("restoring yesterday's backup asks first, keeps today's state and shows yesterday's", { timeout: 200000 }, async () => {
  const home = tempHome();
  const fresh = tempHome();
  const dayMs = 24 * 60 * 60 * 1000;
  const yesterday = new Date(Date.now() - dayMs).toISOString().slice(0, 10);
  const todays = { items: [seededItem(1, "Brass lamp", 10, 30)], nextNumber: 2 };
  const yesterdays = {
    items: [seededItem(3, "Film camera", 25, 80), seededItem(2, "Old radio", 5, 15), seededItem(1, "Brass lamp", 10, 30)],
    nextNumber: 4,
  };
  seed(home, todays);
  const backups = join(home.appData, "backups");
  mkdirSync(backups);
  const yesterdaysCopy = storeFileBytes({ "inventory-data": yesterdays });
  writeFileSync(join(backups, `inventory-${yesterday}.json`), yesterdaysCopy);
  try {
    const app = await start(home);
    click(app, kReportsButton);
    await waitForChange(app, join(home.dir, "shot.png"), join(home.dir, "report.png"), kAboveReport, "the report view");
    xdo("mousemove", "--window", app.id, String(kReportBody[0]), String(kReportBody[1]));
    for (let i = 0; i < 15; i++) xdo("click", "5");  // wheel down to the end of the view
    await waitForDrawnPage(session.display, app.id, join(home.dir, "shot.png"));
    click(app, kFirstBackupRestore);
    const box = await newWindow(app, [app.id], "the question before restoring");
    assert.equal(xdo("getwindowname", box).trim(), "Flipledger");
    // The message about the restore shows once it is saved, and stays up for two seconds: it is
    // watched for from now on, beside the checks of the files.
    const restoreMessage = waitForToast(session.display, app.id, join(home.dir, "restore-message.png"));
    restoreMessage.catch(() => {});  // awaited below, after the checks of the files
    await answer(app, box, () => key("Return"));
    const restored = await waitForFile(join(home.appData, "inventory.json"),
      (b) => JSON.parse(b)["inventory-data"].items.length === 3);
    assert.equal(restored.toString(), yesterdaysCopy);

    // Today's state was kept twice: as the day's copy before the first write, and as the copy
    // the page asked for before loading yesterday's.
    // The hidden records of item counts beside the copies are not copies.
    const names = readdirSync(backups).filter((name) => !name.startsWith(".")).sort();
    const today = todayUtc();
    const kept = names.find((name) => new RegExp(`^inventory-${today}-\\d{6}\\.json$`).test(name));
    assert.deepEqual(names, [`inventory-${yesterday}.json`, kept, `inventory-${today}.json`].sort());
    assert.equal(readFileSync(join(backups, `inventory-${yesterday}.json`), "utf8"), yesterdaysCopy);
    for (const name of [kept, `inventory-${today}.json`])
      assert.deepEqual(JSON.parse(readFileSync(join(backups, name)))["inventory-data"], todays, name);

    // The window shows what a program started on yesterday's inventory shows.
    click(app, kReportClose);
    await restoreMessage;
    const shown = join(home.dir, "restored.png");
    await waitForQuietPage(session.display, app.id, shown);
    assert.equal(await close(app), 0);

    seed(fresh, yesterdays);
    const other = await start(fresh);
    const expected = join(fresh.dir, "shot.png");
    assert.ok(differingPixels(shown, expected, kStats) < 40, "the same summary");
    assert.ok(differingPixels(shown, expected, kList) < 40, "the same list");
    assert.equal(await close(other), 0);
  } finally {
    home.remove();
    fresh.remove();
  }
});
