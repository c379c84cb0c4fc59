// Shared set-up of the page tests: one Chromium per test file, a loopback server for the page,
// a fresh browser context per test, and helpers to seed storage, stand in for the desktop
// host's bridge and read what the page showed.
import { after, before } from "node:test";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { chromium } from "playwright-core";

export const KEY = "inventory-data";
export const PAGE_FILE = path.resolve(import.meta.dirname, "../../src/index.html");

// Debian's headless build of Chromium: the same engine as the browser, without the browser's own
// windows and pages (an omnibox popup page for each context), which cost more than the test's page.
export const CHROMIUM = {
  executablePath: "/usr/bin/chromium-headless-shell",
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
};

const PAGE_DIR = path.dirname(PAGE_FILE);
const PAGE_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

// The file under src/ that a request names ("/" is the entry), or null for anything else.
function pageFileOf(pathname) {
  let file;
  try {
    file = path.resolve(PAGE_DIR, "." + decodeURIComponent(pathname === "/" ? "/index.html" : pathname));
  } catch {
    return null;  // a malformed escape
  }
  if (!file.startsWith(PAGE_DIR + path.sep) || !PAGE_TYPES[path.extname(file)]) return null;
  return fs.existsSync(file) && fs.statSync(file).isFile() ? file : null;
}

export async function startPageServer() {
  const server = http.createServer((req, res) => {
    const { pathname } = new URL(req.url, "http://127.0.0.1");
    const file = pageFileOf(pathname);
    if (file) {
      res.writeHead(200, { "content-type": PAGE_TYPES[path.extname(file)] });
      res.end(fs.readFileSync(file));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Starts the server and the browser before the file's tests and stops them after.
export function pageSuite() {
  const env = {};
  before(async () => {
    env.server = await startPageServer();
    env.origin = env.server.origin;
    env.browser = await chromium.launch(CHROMIUM);
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

// Keeps every text the toast shows, in order, in window.__toasts.
function recordToasts() {
  window.__toasts = [];
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.target.id !== "toast") continue;
      for (const node of record.addedNodes) window.__toasts.push(node.textContent);
    }
  }).observe(document, { childList: true, subtree: true });
}

// A scripted stand-in for the host's bridge. `cfg.store` seeds the store's entries; `cfg.fail`
// maps an operation ("store.load", "store.get", "store.set", "store.save", "dialog.saveFile",
// "dialog.confirm", "fs.writeText", "updater.check", "updater.install", "process.restart") to
// the error it rejects with; `cfg.savePath`, `cfg.confirmAnswer` and `cfg.update` ({version})
// are the answers. `cfg.openPath` is the file the Open dialog picks, and `cfg.files` maps a path
// to what fs.readText answers ({text, encoding}); like the host, it reads only picked paths. Tests may change window.__host.cfg while the page runs. Every call is kept in
// window.__host.calls as [operation, ...arguments], arguments copied at the moment of the call.
function installFakeHost(cfg) {
  const host = { cfg, calls: [], store: new Map(Object.entries(cfg.store || {})), buttonSeen: [], picked: new Set() };
  window.__host = host;
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const call = (operation, args, answer) => {
    host.calls.push([operation, ...args.map(copy)]);
    return new Promise((resolve, reject) => {
      setTimeout(() => {
        const failure = (host.cfg.fail || {})[operation];
        if (failure) reject(failure);
        else {
          try {
            resolve(answer());
          } catch (err) {
            reject(err);
          }
        }
      }, 0);
    });
  };
  const handle = {
    handle: 1,
    get: (key) => call("store.get", [key], () => copy(host.store.get(key))),
    set: (key, value, ...options) => {
      const held = copy(value);
      return call("store.set", [key, value, ...options], () => void host.store.set(key, held));
    },
    save: () => call("store.save", [], () => void (host.file = copy(Object.fromEntries(host.store)))),
  };
  const looksOfButton = () => {
    const button = document.getElementById("updateInstallBtn");
    host.buttonSeen.push(button.textContent + (button.disabled ? " (disabled)" : ""));
  };
  const updateInfo = (version) => ({
    version,
    install: (onEvent) => call("updater.install", [], () => {
      looksOfButton();
      const events = [{ event: "Started", data: { contentLength: 100 } }, { event: "Progress", data: { chunkLength: 60 } },
        { event: "Progress", data: { chunkLength: 40 } }, { event: "Finished" }];
      for (const event of events) {
        onEvent(event);
        looksOfButton();
      }
    }),
  });
  // Host events: the page's listeners by event name; tests send one with window.__host.emit.
  host.listeners = new Map();
  host.emit = (event, payload) => {
    for (const handler of host.listeners.get(event) || []) handler({ event, id: 0, payload });
  };
  window.hostBridge = {
    event: {
      listen: (event, handler) => {
        if (!host.listeners.has(event)) host.listeners.set(event, []);
        host.listeners.get(event).push(handler);
        return Promise.resolve(() => {});
      },
    },
    store: { load: (fileName, options) => call("store.load", [fileName, options], () => handle) },
    dialog: {
      saveFile: (options) => call("dialog.saveFile", [options], () => host.cfg.savePath ?? null),
      confirm: (text) => call("dialog.confirm", [text], () => host.cfg.confirmAnswer === true),
      open: (options) => call("dialog.open", [options], () => {
        if (host.cfg.openPath) host.picked.add(host.cfg.openPath);
        return host.cfg.openPath ?? null;
      }),
    },
    fs: {
      writeText: (path, text) => call("fs.writeText", [path, text], () => undefined),
      readText: (path) => call("fs.readText", [path], () => {
        if (!host.picked.has(path)) throw "forbidden path: " + path;
        return copy(host.cfg.files[path]);
      }),
    },
    updater: { check: () => call("updater.check", [], () => (host.cfg.update ? updateInfo(host.cfg.update.version) : null)) },
    process: { restart: () => call("process.restart", [], () => new Promise(() => {})) },
  };
  // The backup facility when the test names copies: `backups` is what `list` answers, and
  // `backupValues` what `restore` gives for a date.
  if (cfg.backups) {
    window.hostBridge.backup = {
      list: () => call("backup.list", [], () => copy(host.cfg.backups)),
      restore: (date) => call("backup.restore", [date], () => copy(host.cfg.backupValues[date])),
      keep: (inventory, reason) => call("backup.keep",
        reason !== undefined ? [inventory ?? null, reason] : inventory === undefined ? [] : [inventory], () => "2026-05-01-120000"),
    };
  }
  window.confirm = (text) => window.hostBridge.dialog.confirm(String(text));
}

// Opens the page in a new context that the test closes when it ends.
//   stored:  text (or a value, stored as its JSON) put under KEY in local storage first
//   host:    configuration of the stand-in bridge; without it the page runs as in a browser
//   context: options of the browser context (viewport, timezoneId, reducedMotion, …)
//   time:    a fixed moment for the page's clock
export async function openPage(t, env, { stored, host, context: contextOptions = {}, time } = {}) {
  const context = await env.browser.newContext(contextOptions);
  t.after(() => context.close());
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (err) => page.errors.push(err));
  page.logs = [];
  page.on("console", (msg) => page.logs.push({ type: msg.type(), text: msg.text() }));
  await page.addInitScript(recordToasts);
  if (host) await page.addInitScript(installFakeHost, host);
  if (time !== undefined) await page.clock.setFixedTime(time);
  // Storage is seeded in the first document, before the page's scripts run, and not again on a reload.
  const seeding = stored === undefined ? null : await page.addInitScript(([key, value]) => localStorage.setItem(key, value),
    [KEY, typeof stored === "string" ? stored : JSON.stringify(stored)]);
  await page.goto(env.origin + "/");
  await seeding?.dispose();
  await waitForFirstDrawing(page);
  return page;
}

// A second tab of the page beside `page`, sharing its storage, as a user opens one.
export async function openAnotherTab(page, env) {
  const tab = await page.context().newPage();
  tab.errors = [];
  tab.on("pageerror", (err) => tab.errors.push(err));
  await tab.addInitScript(recordToasts);
  await tab.goto(env.origin + "/");
  await waitForFirstDrawing(tab);
  return tab;
}

export function waitForFirstDrawing(page) {
  return page.waitForFunction(() => !document.querySelector("#list .loading"));
}

export function storedText(page, key = KEY) {
  return page.evaluate((k) => localStorage.getItem(k), key);
}

export function toasts(page) {
  return page.evaluate(() => window.__toasts);
}

// Runs `action`, waits for the toast it shows and gives that toast's text.
export async function untilToast(page, action) {
  const before = (await toasts(page)).length;
  await action();
  await page.waitForFunction((n) => window.__toasts.length > n, before);
  return (await toasts(page)).at(-1);
}

// The list's card of the item with this number.
export function cardOf(page, number) {
  return page.locator("#list .item", { hasText: number });
}

// The stand-in answers each call on a zero-delay timer set when the call comes in, so once a
// zero-delay timer set now has run, the page has had and handled the answers to every call
// made so far. A call made while handling one is answered later.
export function hostAnswered(page) {
  return page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

export function hostCalls(page) {
  return page.evaluate(() => window.__host.calls);
}

// The visible state of every card in the list.
export function cards(page) {
  return page.$$eval("#list .item", (items) => items.map((item) => ({
    sticker: item.querySelector(".sticker").className,
    amt: item.querySelector(".amt").textContent,
    lbl: item.querySelector(".lbl").textContent,
    num: item.querySelector(".num").textContent,
    badge: item.querySelector(".badge").className,
    name: item.querySelector(".name").textContent,
    meta: [...item.querySelectorAll(".meta > *")].map((entry) => entry.textContent),
    buttons: [...item.querySelectorAll(".item-actions button")].map((b) => `${b.className}: ${b.textContent}`),
  })));
}

export function stats(page) {
  return page.$$eval("#stats .stat", (cardsOfStats) => cardsOfStats.map((card) => [
    card.querySelector(".label").textContent,
    card.querySelector(".value").textContent,
    card.querySelector(".value").className,
  ]));
}

// Fills the add panel and presses "Add item", waiting until the toast names the result.
export async function addItem(page, { name, cost = "", price = "", platform, status }) {
  await page.fill("#fName", name);
  await page.fill("#fCost", String(cost));
  await page.fill("#fPrice", String(price));
  if (platform) await page.selectOption("#fPlatform", platform);
  if (status) await page.selectOption("#fStatus", status);
  const before = (await toasts(page)).length;
  await page.click("text=Add item");
  await page.waitForFunction((n) => window.__toasts.length > n, before);
}

// An item as the page makes it, with the given members changed.
export function item(number, fields = {}) {
  return {
    id: "i" + (1700000000000 + number),
    number: "ITM-" + String(number).padStart(4, "0"),
    name: "Item " + number,
    cost: 0,
    askPrice: 0,
    platform: "eBay",
    status: "instock",
    soldPrice: 0,
    shipCharged: 0,
    shipCost: 0,
    fees: 0,
    added: "2026-01-01",
    ...fields,
  };
}

export function inventory(items, nextNumber = items.length + 1) {
  return { items, nextNumber };
}
