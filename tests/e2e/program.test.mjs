// The real program under Xvfb: its window, its exit statuses and the inventory file as a user
// leaves it after typing into the real window.

import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { mkdirSync, writeFileSync, readFileSync, readdirSync, copyFileSync, renameSync } from "node:fs";
import {
  displayPerTest, tempHome, visibleWindows, waitForWindow, windowSize, minimumSize, waitForDrawnPage,
  waitForQuietPage, differingPixels, isFile, waitForToast, addItemByKeyboard, waitForFile, closeWindow, x, sleep, fileOrNull,
  screenshot, kStats, kList, kBoundMs,
} from "./desktop.mjs";
import { storeFileBytes } from "./store_layout.mjs";

const program = process.env.FLIPLEDGER_BIN;
const version = process.env.FLIPLEDGER_VERSION;
const desktopEntry = readFileSync(process.env.FLIPLEDGER_DESKTOP_ENTRY, "utf8");
const session = displayPerTest();

// Starts the program and waits until its page has been drawn.
async function start(home) {
  const run = session.launch(program, { home });
  const id = await waitForWindow(session.display, "Flipledger", { run });
  await waitForDrawnPage(session.display, id, join(home.dir, "shot.png"));
  return { run, id };
}

// A screenshot of the window once no message is on screen, saved as `name`.
async function shownInventory(app, home, name) {
  const file = join(home.dir, "shot.png");
  await waitForQuietPage(session.display, app.id, file);
  const kept = join(home.dir, name);
  copyFileSync(file, kept);
  return kept;
}

function showSameInventory(shotA, shotB) {
  assert.ok(differingPixels(shotA, shotB, kStats) < 40, "the same summary");
  assert.ok(differingPixels(shotA, shotB, kList) < 40, "the same list");
}

const close = (app) => closeWindow(session.display, app);

// Launches the program once more beside `first` and finds the second window.
async function startSecond(home, first) {
  const run = session.launch(program, { home });
  let ids = [];
  for (const deadline = Date.now() + kBoundMs; ids.length < 2 && Date.now() < deadline;) {
    await sleep(100);
    ids = visibleWindows(session.display, ["--name", "^Flipledger$"]);
  }
  return { run, id: ids.find((id) => id !== first.id) };
}

test("the window: title, content size, minimum size; a close ends with 0 and writes the empty store", async () => {
  const home = tempHome();
  try {
    const app = await start(home);
    assert.equal(x(session.display, "xdotool", ["getwindowname", app.id]).trim(), "Flipledger");
    assert.deepEqual(windowSize(session.display, app.id), { width: 1100, height: 780 });
    assert.deepEqual(minimumSize(session.display, app.id), { width: 700, height: 500 });
    // The desktop matches the window with its menu entry (name and icon) by the window's class.
    const wmClass = /StartupWMClass=(.*)/.exec(desktopEntry)[1];
    assert.equal(x(session.display, "xprop", ["-id", app.id, "WM_CLASS"]).trim(),
      `WM_CLASS(STRING) = "${wmClass}", "${wmClass}"`);
    assert.equal(await close(app), 0);
    assert.equal(readFileSync(join(home.appData, "inventory.json"), "utf8"), "{}");
  } finally {
    home.remove();
  }
});

test("Ctrl+W and Ctrl+Q, even while a field has the focus, end the program as its close button does, with the store's last write", async () => {
  for (const keys of ["ctrl+w", "ctrl+q"]) {
    const home = tempHome();
    try {
      const app = await start(home);
      const xdo = (...args) => x(session.display, "xdotool", args);
      xdo("windowfocus", "--sync", app.id);
      xdo("mousemove", "--window", app.id, "300", "8", "click", "1");
      // Into the add panel's name field, typing; the item is never added.
      xdo("key", "--delay", "30", "Tab", "Tab", "Tab");
      xdo("type", "--delay", "20", "Lamp");
      xdo("key", keys);
      const { code, signal } = await app.run.endsWithin();
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, keys);
      assert.equal(readFileSync(join(home.appData, "inventory.json"), "utf8"), "{}", keys);
    } finally {
      home.remove();
    }
  }
});

test("a second launch is a second process with its own window; each closes with 0", async () => {
  const home = tempHome();
  try {
    const first = await start(home);
    const second = await startSecond(home, first);
    assert.ok(second.id, "a second window");
    assert.equal(await close(second), 0);
    assert.equal(await close(first), 0);
  } finally {
    home.remove();
  }
});

test("without a display the program ends with 101 and shows nothing", async () => {
  const home = tempHome();
  try {
    const run = session.launch(program, { display: null, home });
    const { code } = await run.endsWithin();
    assert.equal(code, 101);
    assert.deepEqual(run.lines, []);
  } finally {
    home.remove();
  }
});

test("the options are answered without a display; other arguments start the program", async () => {
  const usage = "Usage: flipledger [OPTION]\n" +
    "Flipledger: Inventory tracker for eBay and Facebook Marketplace reselling.\n" +
    "Without an option it opens its window.\n\n" +
    "  -h, --help     show this help and end\n" +
    "      --version  show the version and end\n";
  const unknown = (option) =>
    `flipledger: unknown option '${option}'\nTry 'flipledger --help' for the options.\n`;
  // Without a display, a program that goes on to start ends with 101: nothing was answered.
  const cases = [
    { args: ["--version"], code: 0, out: `Flipledger ${version}\n`, err: "" },
    { args: ["--help"], code: 0, out: usage, err: "" },
    { args: ["-h"], code: 0, out: usage, err: "" },
    { args: ["inventory.csv", "--version"], code: 0, out: `Flipledger ${version}\n`, err: "" },
    { args: ["--verbose"], code: 2, out: "", err: unknown("--verbose") },
    { args: ["-x", "--help"], code: 2, out: "", err: unknown("-x") },
    { args: ["--version=2"], code: 2, out: "", err: unknown("--version=2") },
    { args: ["inventory.csv"], code: 101, out: "" },
    { args: ["-"], code: 101, out: "" },
    { args: ["--", "--help"], code: 101, out: "" },
  ];
  for (const c of cases) {
    const home = tempHome();
    try {
      const run = session.launch(program, { display: null, home, args: c.args });
      const { code } = await run.endsWithin();
      const what = JSON.stringify(c.args);
      assert.equal(code, c.code, what);
      assert.equal(run.lines.map((l) => l + "\n").join(""), c.out, what);
      if (c.err !== undefined) assert.equal(run.stderr, c.err, what);
      else assert.match(run.stderr, /cannot open the display/, what);
    } finally {
      home.remove();
    }
  }
});

test("two items typed into the window survive a restart, in the store file's exact layout", async () => {
  const home = tempHome();
  const file = join(home.appData, "inventory.json");
  try {
    const first = await start(home);
    addItemByKeyboard(session.display, first.id, { name: "Vintage Pyrex bowl", cost: "12", price: "30.5" });
    await waitForFile(file, (b) => JSON.parse(b)["inventory-data"].items.length === 1);
    // The page has handled the add to the end (and moved the focus) once its message shows.
    await waitForToast(session.display, first.id, join(home.dir, "added.png"));
    addItemByKeyboard(session.display, first.id, { name: "Canon AE-1 \"clean\"", cost: "45.25", price: "120" });
    await waitForFile(file, (b) => JSON.parse(b)["inventory-data"].items.length === 2);
    const shownBefore = await shownInventory(first, home, "before.png");
    assert.equal(await close(first), 0);

    const bytes = readFileSync(file);
    const stored = JSON.parse(bytes);
    assert.equal(bytes.toString("utf8"), storeFileBytes(stored));
    const state = stored["inventory-data"];
    assert.equal(state.nextNumber, 3);
    assert.deepEqual(
      state.items.map((i) => [i.number, i.name, i.cost, i.askPrice, i.status, i.platform]),
      [
        ["ITM-0002", "Canon AE-1 \"clean\"", 45.25, 120, "instock", "eBay"],
        ["ITM-0001", "Vintage Pyrex bowl", 12, 30.5, "instock", "eBay"],
      ]);

    const second = await start(home);
    showSameInventory(await shownInventory(second, home, "after.png"), shownBefore);
    assert.equal(await close(second), 0);
  } finally {
    home.remove();
  }
});

test("an unreadable inventory file is set aside and the page starts empty", async () => {
  const fresh = tempHome();
  const unreadable = [
    "{\"inventory-data\": {\"items\": [trailing garbage",
    "{\"inventory-data\": {\"items\": [], \"nextNumber\": 1e400}}",
    "{\"inventory-data\": " + "[".repeat(100000) + "]".repeat(100000) + "}",
  ];
  try {
    const empty = await start(fresh);
    const shownEmpty = await shownInventory(empty, fresh, "empty.png");
    assert.equal(await close(empty), 0);

    for (const garbage of unreadable) {
      const home = tempHome();
      try {
        mkdirSync(home.appData, { recursive: true });
        writeFileSync(join(home.appData, "inventory.json"), garbage);
        const app = await start(home);
        showSameInventory(await shownInventory(app, home, "after.png"), shownEmpty);
        assert.equal(await close(app), 0);
        assert.equal(readFileSync(join(home.appData, "inventory.json"), "utf8"), "{}");
        const kept = readdirSync(home.appData)
          .filter((name) => name !== "inventory.json" && isFile(join(home.appData, name)))
          .filter((name) => fileOrNull(join(home.appData, name))?.toString() === garbage);
        assert.equal(kept.length, 1, "the unreadable file's bytes are kept beside it");
      } finally {
        home.remove();
      }
    }
  } finally {
    fresh.remove();
  }
});

test("closing an idle second window leaves the first one's saved work in the file", async () => {
  const home = tempHome();
  const file = join(home.appData, "inventory.json");
  try {
    const first = await start(home);
    const second = await startSecond(home, first);
    assert.ok(second.id, "a second window");
    // With the focus back on the first window no caret blinks in the second one, whose drawn
    // page tells that it has read the store.
    x(session.display, "xdotool", ["windowfocus", "--sync", first.id]);
    await waitForDrawnPage(session.display, second.id, join(home.dir, "second.png"));

    addItemByKeyboard(session.display, first.id, { name: "Saved in the first", cost: "5", price: "9" });
    await waitForFile(file, (b) => JSON.parse(b)["inventory-data"]?.items.length === 1);
    const saved = readFileSync(file, "utf8");
    assert.equal(await close(second), 0);
    assert.equal(readFileSync(file, "utf8"), saved);
    assert.equal(await close(first), 0);
    assert.equal(readFileSync(file, "utf8"), saved);
  } finally {
    home.remove();
  }
});

// Two windows on one data folder, as a second launch or a sync tool's copy gives them.

const itemsIn = (file) => JSON.parse(readFileSync(file))["inventory-data"]?.items ?? [];

// A window's pixels are only its own while it is on top: the other window may cover it.
function raise(app) {
  x(session.display, "xdotool", ["windowraise", app.id]);
  x(session.display, "xdotool", ["windowfocus", "--sync", app.id]);
}

// Waits until the window, on top, shows something other than `shot` in its list.
async function waitForListChange(app, home, shot, timeoutMs = kBoundMs) {
  const now = join(home.dir, "changing.png");
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(200)) {
    raise(app);
    screenshot(session.display, app.id, now);
    if (differingPixels(shot, now, kList) >= 40) return;
  }
  throw new Error("the window's list did not change");
}

async function startTwo(home) {
  const first = await start(home);
  const second = await startSecond(home, first);
  assert.ok(second.id, "a second window");
  raise(second);
  await waitForDrawnPage(session.display, second.id, join(home.dir, "second.png"));
  return [first, second];
}

test("two windows each add an item and close: the file holds both, under numbers of their own", async () => {
  const home = tempHome();
  const file = join(home.appData, "inventory.json");
  try {
    const [first, second] = await startTwo(home);
    addItemByKeyboard(session.display, first.id, { name: "Added in the first", cost: "5", price: "9" });
    await waitForFile(file, (b) => JSON.parse(b)["inventory-data"]?.items.length === 1);
    addItemByKeyboard(session.display, second.id, { name: "Added in the second", cost: "7", price: "11" });
    await waitForFile(file, (b) => JSON.parse(b)["inventory-data"]?.items.length === 2);
    assert.equal(await close(second), 0);
    assert.equal(await close(first), 0);

    const items = itemsIn(file);
    assert.deepEqual(items.map((i) => i.name).sort(), ["Added in the first", "Added in the second"]);
    assert.deepEqual(items.map((i) => i.number).sort(), ["ITM-0001", "ITM-0002"]);
    assert.equal(JSON.parse(readFileSync(file))["inventory-data"].nextNumber, 3);
  } finally {
    home.remove();
  }
});

test("an item added in one window shows in the other, idle one without a restart", async () => {
  const home = tempHome();
  const file = join(home.appData, "inventory.json");
  try {
    const [first, second] = await startTwo(home);
    const before = await shownInventory(second, home, "second-before.png");
    addItemByKeyboard(session.display, first.id, { name: "Shown in both", cost: "3", price: "8" });
    await waitForFile(file, (b) => JSON.parse(b)["inventory-data"]?.items.length === 1);
    const inFirst = await shownInventory(first, home, "first.png");

    await waitForListChange(second, home, before);
    showSameInventory(await shownInventory(second, home, "second-after.png"), inFirst);
    assert.equal(await close(second), 0);
    assert.equal(await close(first), 0);
    assert.deepEqual(itemsIn(file).map((i) => i.name), ["Shown in both"]);
  } finally {
    home.remove();
  }
});

test("a file renamed over the store while the window is open shows in the window and is not written over", async () => {
  const home = tempHome();
  const file = join(home.appData, "inventory.json");
  const item = (n, name) => ({
    id: "i" + n, number: "ITM-000" + n, name, cost: 4, askPrice: 10, platform: "Both", status: "instock",
    soldPrice: 0, shipCharged: 0, shipCost: 0, fees: 0, added: "2026-03-0" + n,
  });
  const synced = storeFileBytes({ "inventory-data": { items: [item(2, "Synced lamp"), item(1, "Synced radio")], nextNumber: 3 } });
  try {
    const app = await start(home);
    const empty = await shownInventory(app, home, "empty.png");
    // A sync tool writes the other computer's copy beside the file, then renames it over.
    writeFileSync(join(home.appData, ".inventory.json.syncing"), synced);
    renameSync(join(home.appData, ".inventory.json.syncing"), file);

    await waitForListChange(app, home, empty);
    const shown = await shownInventory(app, home, "synced.png");
    assert.equal(await close(app), 0);
    assert.equal(readFileSync(file, "utf8"), synced);

    const fresh = await start(home);
    showSameInventory(await shownInventory(fresh, home, "fresh.png"), shown);
    assert.equal(await close(fresh), 0);
  } finally {
    home.remove();
  }
});
