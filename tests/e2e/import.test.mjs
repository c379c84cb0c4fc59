// Importing in the real program under Xvfb: the import view's "Choose file…" opens the native Open
// dialog, the file typed there is read through the host's reader, the preview shows, and
// "Import N" lands the sales in the inventory file, with a backup copy kept just before.

import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { displayPerTest, tempHome, waitForFile } from "./desktop.mjs";
import { userOf, inventoryOf, seed } from "./user.mjs";

const session = displayPerTest();
const { start, close, waitForChange, click, key, type, newWindow, answer } = userOf(session, process.env.FLIPLEDGER_BIN);
const todayUtc = () => new Date().toISOString().slice(0, 10);

// Places in the window's fixed 1100×780 layout: the toolbar's "Import"; in the import view while
// it is empty, "Choose file…"; once a preview fills it, its "Import N" button.
const kImportButton = [1031, 438];
const kChooseFile = [872, 367];
const kImportRun = { x: 910, y: 650, width: 95, height: 28 };
// A strip of the add panel that the import view's backdrop dims.
const kDimmed = { x: 40, y: 160, width: 300, height: 40 };

const kReport = join(import.meta.dirname, "..", "page", "fixtures", "import", "ebay-transactions-us.csv");

function listedItem(n, name) {
  return {
    id: "i" + n, number: "ITM-000" + n, name, cost: 10 * n, askPrice: 50, platform: "eBay", status: "listed",
    soldPrice: 0, shipCharged: 0, shipCost: 0, fees: 0, added: "2026-01-0" + n,
  };
}

test("the Open dialog starts in the user's downloads folder as the desktop names it, else in the home folder", { timeout: 600000 }, async () => {
  const cases = [
    { name: "a downloads folder", dirs: 'XDG_DOWNLOAD_DIR="$HOME/Inbox"\n', folder: "Inbox" },
    { name: "one that does not exist", dirs: 'XDG_DOWNLOAD_DIR="$HOME/Gone"\n', folder: "." },
  ];
  for (const c of cases) {
    const home = tempHome();
    seed(home, { items: [listedItem(1, "Pyrex mixing bowl set")], nextNumber: 2 });
    writeFileSync(join(home.dir, "config", "user-dirs.dirs"), c.dirs);
    mkdirSync(join(home.dir, c.folder), { recursive: true });
    // Only there: a bare name finds it only in the folder the dialog shows.
    copyFileSync(kReport, join(home.dir, c.folder, "report.csv"));
    try {
      const app = await start(home);
      click(app, kImportButton);
      const empty = join(home.dir, "import-view.png");
      await waitForChange(app, join(home.dir, "shot.png"), empty, kDimmed, `${c.name}: the import view`);
      click(app, kChooseFile);
      const chooser = await newWindow(app, [app.id], `${c.name}: the Open dialog`);
      await answer(app, chooser, () => {
        key("ctrl+l");
        key("ctrl+a");
        type("report.csv");
        key("Return");
      });
      await waitForChange(app, empty, join(home.dir, "preview.png"), kImportRun, `${c.name}: the preview`);
      assert.equal(await close(app), 0);
    } finally {
      home.remove();
    }
  }
});

test("a Transaction report chosen in the Open dialog is previewed, then imported into the inventory file", { timeout: 600000 }, async () => {
  const home = tempHome();
  // The report's custom labels name items 1 and 3; item 2 only shares a title, which the user
  // would have to confirm, and stays as it is.
  const ledger = {
    items: [listedItem(3, "Lamp"), listedItem(2, "Brass Candle  holder"), listedItem(1, "Pyrex mixing bowl set")],
    nextNumber: 4,
  };
  seed(home, ledger);
  // A path with a space and an accent, as the Open dialog hands it to the page and the page to
  // the reader.
  const folder = join(home.dir, "eBay reports");
  mkdirSync(folder);
  const report = join(folder, "transactions août.csv");
  copyFileSync(kReport, report);
  try {
    const app = await start(home);
    const page = join(home.dir, "shot.png");
    click(app, kImportButton);
    const empty = join(home.dir, "import-view.png");
    await waitForChange(app, page, empty, kDimmed, "the import view");
    click(app, kChooseFile);
    const chooser = await newWindow(app, [app.id], "the Open dialog");
    await answer(app, chooser, () => {
      key("ctrl+l");
      key("ctrl+a");
      type(report);
      key("Return");
    });
    await waitForChange(app, empty, join(home.dir, "preview.png"), kImportRun, "the preview's Import button");
    assert.deepEqual(inventoryOf(home), ledger, "nothing changes before Import N");

    click(app, [kImportRun.x + kImportRun.width / 2, kImportRun.y + kImportRun.height / 2]);
    const saved = JSON.parse(await waitForFile(join(home.appData, "inventory.json"),
      (bytes) => JSON.parse(bytes)["inventory-data"].imports !== undefined))["inventory-data"];
    const [lamp, candle, bowl] = saved.items;
    const sale = { status: "sold", platform: "eBay" };
    // The bowl's fees: both final value fees, the regulatory fee and the order's promoted-listing
    // fee; the lamp's label is its share of the order's one label, by subtotal.
    // Each cost and refund carries a key of its own (a label's or fee's is its row's content).
    const keyed = ({ importCostKeys, refunds, ...rest }) => ({ ...rest,
      importCostKeys: importCostKeys.map((key) => key.replace(/:(label|fee):[0-9a-f]{14}$/, ":$1:#")),
      ...(refunds ? { refunds: refunds.map(({ id, ...refund }) => (assert.match(id, /^r\d+$/), refund)) } : {}) });
    assert.deepEqual(keyed(bowl), {
      ...ledger.items[2], ...sale, soldPrice: 40, shipCharged: 8, shipCost: 7.5, fees: 7.92, soldDate: "2026-08-25",
      importKey: "ebay:12-11111-11111:1001",
      importCostKeys: ["ebay:12-11111-11111:1001:fees", "ebay:12-11111-11111:label:#", "ebay:12-11111-11111:fee:#"],
      refunds: [{ date: "2026-09-09", amount: 48, note: "eBay refund R1", importKey: "ebay:12-11111-11111:refund:R1" }],
    });
    assert.deepEqual(keyed(lamp), {
      ...ledger.items[0], ...sale, soldPrice: 10, shipCharged: 0, shipCost: 2.25, fees: 1.65, soldDate: "2026-08-26",
      importKey: "ebay:12-22222-22222:1003", importCostKeys: ["ebay:12-22222-22222:1003:fees", "ebay:12-22222-22222:label:#"],
    });
    assert.deepEqual(candle, ledger.items[1]);
    assert.equal(saved.nextNumber, 4);
    assert.equal(saved.imports.length, 1);
    const { id, ...record } = saved.imports[0];
    assert.match(id, /^m\d+$/);
    assert.deepEqual(record, { date: todayUtc(), fileName: "transactions août.csv", kind: "ebayTransactions", count: 3 });

    // The state before the import was kept: as the day's copy before the first write, and as the
    // copy the page asked for just before importing.
    const backups = join(home.appData, "backups");
    const names = readdirSync(backups).filter((name) => !name.startsWith(".")).sort();
    const kept = names.find((name) => new RegExp(`^inventory-${todayUtc()}-\\d{6}\\.json$`).test(name));
    assert.ok(kept, `a copy kept before the import among ${names}`);
    assert.deepEqual(names, [kept, `inventory-${todayUtc()}.json`].sort());
    for (const name of names) assert.deepEqual(JSON.parse(readFileSync(join(backups, name)))["inventory-data"], ledger, name);

    assert.equal(await close(app), 0);
  } finally {
    home.remove();
  }
});
