// The update prompt in the real program: a test build whose update endpoint is a loopback
// server of this test and whose public key was made when it was built. The installer it starts
// is observed through a stand-in `msiexec` on PATH that records its command line.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { mkdirSync, writeFileSync, readFileSync, readdirSync, copyFileSync, chmodSync, existsSync } from "node:fs";
import {
  startDisplay, tempHome, launch, waitForWindow, waitForDrawnPage, differingPixels, x, sleep, screenshot,
} from "./desktop.mjs";

const program = process.env.FLIPLEDGER_UPDATE_BIN;
const port = Number(process.env.FLIPLEDGER_UPDATE_PORT);
const buildKey = process.env.FLIPLEDGER_UPDATE_KEY;
let display;
let server;
let work;
const requests = [];
let served = {};

before(async () => {
  display = await startDisplay();
  work = tempHome();
  server = createServer((req, res) => {
    requests.push(req.url);
    const body = served[req.url];
    if (body === undefined) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": req.url.endsWith(".json") ? "application/json" : "application/octet-stream" });
    res.end(body);
  });
  await new Promise((resolve, reject) => {
    server.once("error", (e) => reject(new Error(`the update test port ${port} is not free: ${e.message}`)));
    server.listen(port, "127.0.0.1", resolve);
  });
});
after(async () => {
  server?.close();
  await display?.stop();
  work?.remove();
});

// A Windows Installer package as far as the program can tell: its first eight bytes.
const kMsiPackage = Buffer.concat([Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]),
  Buffer.from("the package of Flipledger 1.0.2")]);

// The base64 of a real minisign signature of `bytes` made with the secret key in `keyFile`.
function signature(bytes, keyFile) {
  const file = join(work.dir, `signed-${requests.length}-${Date.now()}`);
  writeFileSync(file, bytes);
  execFileSync("minisign", ["-S", "-s", keyFile, "-m", file, "-x", `${file}.minisig`, "-t", "Flipledger 1.0.2"],
    { stdio: "ignore" });
  return readFileSync(`${file}.minisig`).toString("base64");
}

// What the server offers: version 1.0.2 for this platform, signed with `keyFile`.
function publish(installer, keyFile) {
  served = {
    "/latest.json": JSON.stringify({
      version: "1.0.2",
      notes: "Fixes",
      pub_date: "2026-12-01T00:00:00Z",
      platforms: {
        "linux-x86_64": { url: `http://127.0.0.1:${port}/flipledger-1.0.2.msi`, signature: signature(installer, keyFile) },
      },
    }),
    "/flipledger-1.0.2.msi": installer,
  };
}

// Starts the program with its own temporary folder and a PATH whose `msiexec` records its
// arguments, one per line, and waits until the update offer is on screen.
async function start() {
  const home = tempHome();
  const tmp = join(home.dir, "tmp");
  const bin = join(home.dir, "bin");
  const record = join(home.dir, "msiexec-args");
  mkdirSync(tmp);
  mkdirSync(bin);
  writeFileSync(join(bin, "msiexec"), `#!/bin/sh\nprintf '%s\\n' "$@" > '${record}.part' && mv '${record}.part' '${record}'\n`);
  chmodSync(join(bin, "msiexec"), 0o755);
  requests.length = 0;
  const run = launch(program, {
    display: display.display, home, loopback: true,
    env: { TMPDIR: tmp, PATH: `${bin}:${process.env.PATH}` },
  });
  const id = await waitForWindow(display.display, "Flipledger", { run });
  const shot = join(home.dir, "shot.png");
  await waitForDrawnPage(display.display, id, shot);
  return { home, tmp, record, run, id, shot };
}

// Regions of the 1100 x 780 window: the update dialog, its button and the message line at
// the bottom.
const kDialog = { x: 345, y: 325, width: 410, height: 130 };
const kButton = { x: 360, y: 405, width: 162, height: 35 };
const kToast = { x: 300, y: 715, width: 500, height: 55 };

// The colour of one pixel as [r, g, b].
function pixel(file, px, py) {
  const text = execFileSync("/usr/bin/convert", [file, "-crop", `1x1+${px}+${py}`, "-depth", "8", "txt:-"],
    { encoding: "utf8" });
  const hex = /#([0-9A-F]{6})/i.exec(text)[1];
  return [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16));
}
const isWhite = (rgb) => rgb.every((c) => c > 245);

// The dialog is open when its card is white while the page around it lies under the
// overlay's shade (without the overlay, the add panel there is white as well).
function dialogOpen(file) {
  return isWhite(pixel(file, 745, 335)) && !isWhite(pixel(file, 745, 300)) && !isWhite(pixel(file, 20, 20));
}

async function waitFor(what, condition, timeoutMs = 20000, everyMs = 100) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await condition()) return;
    await sleep(everyMs);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Ends a run and removes its home.
async function dispose(run, home) {
  run.kill();
  await run.exited;
  home.remove();
}

// Waits for the offer: the manifest was asked for and the dialog is on screen, drawn.
async function waitForOffer(app) {
  await waitFor("the manifest request", () => requests.includes("/latest.json"));
  await waitFor("the update dialog", async () => {
    await waitForDrawnPage(display.display, app.id, app.shot);
    return dialogOpen(app.shot);
  }, 20000, 250);
  const offered = join(app.home.dir, "offered.png");
  copyFileSync(app.shot, offered);
  return offered;
}

function pressInstall(app) {
  x(display.display, "xdotool", ["mousemove", "--window", app.id, "440", "422", "click", "1"]);
}

test("Install & restart downloads and verifies the update, starts its package through msiexec and ends with 0", async () => {
  publish(kMsiPackage, buildKey);
  const app = await start();
  try {
    await waitForOffer(app);
    pressInstall(app);
    let ended = false;
    app.run.exited.then(() => (ended = true));
    await waitFor("the end of the program", () => ended, 30000);
    const { code, signal } = await app.run.endsWithin();
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.run.stderr);
    assert.ok(requests.includes("/flipledger-1.0.2.msi"));

    // The package sits in a fresh folder of the temporary folder, exactly as served.
    const folders = readdirSync(app.tmp);
    assert.equal(folders.length, 1);
    assert.match(folders[0], /-updater-[A-Za-z0-9]{6}$/);
    const files = readdirSync(join(app.tmp, folders[0]));
    assert.equal(files.length, 1);
    assert.match(files[0], /-installer\.msi$/);
    const packagePath = join(app.tmp, folders[0], files[0]);
    assert.deepEqual(readFileSync(packagePath), kMsiPackage);

    // msiexec was started with the in-place update's command line (no arguments handed on).
    await waitFor("msiexec's record", () => existsSync(app.record), 10000);
    assert.deepEqual(readFileSync(app.record, "utf8").split("\n").slice(0, -1),
      ["/i", `"${packagePath}"`, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", 'LAUNCHAPPARGS=""']);
  } finally {
    await dispose(app.run, app.home);
  }
});

test("a package signed with another key leaves the offer open and ready, shows a message and starts nothing", async () => {
  const otherKey = join(work.dir, "other.key");
  execFileSync("minisign", ["-G", "-W", "-f", "-p", join(work.dir, "other.pub"), "-s", otherKey], { stdio: "ignore" });
  publish(kMsiPackage, otherKey);
  const app = await start();
  try {
    const offered = await waitForOffer(app);
    for (const attempt of [1, 2]) {
      pressInstall(app);
      await waitFor(`download ${attempt}`, () => requests.filter((r) => r === "/flipledger-1.0.2.msi").length === attempt);
      // The failure's message appears at the bottom while the dialog again shows the enabled
      // "Install & restart" of the offer.
      const failed = join(app.home.dir, "failed.png");
      await waitFor("the failure message", () => {
        screenshot(display.display, app.id, failed);
        return differingPixels(offered, failed, kToast) > 500 && differingPixels(offered, failed, kButton) < 20;
      }, 10000, 50);
      assert.ok(dialogOpen(failed));
      assert.ok(differingPixels(offered, failed, kDialog) < 40);
    }
    // The button worked twice: it was enabled again after the first failure. Nothing was
    // started or written, and the program runs on.
    assert.equal(app.run.child.exitCode, null);
    assert.equal(existsSync(app.record), false);
    assert.deepEqual(readdirSync(app.tmp), []);
  } finally {
    await dispose(app.run, app.home);
  }
});

// The processes whose command line is exactly `args`.
function processesRunning(args) {
  const wanted = args.join("\0") + "\0";
  return readdirSync("/proc").filter((entry) => /^\d+$/.test(entry)).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8") === wanted;
    } catch {
      return false;  // ended meanwhile
    }
  }).map(Number);
}

test("hostBridge.process.restart starts the program again with the same arguments and ends with 0", async () => {
  const home = tempHome();
  const page = join(home.dir, "restart page.html");
  copyFileSync(new URL("./pages/restart.html", import.meta.url), page);
  const harness = process.env.FLIPLEDGER_E2E_HARNESS;
  const args = [page, "--keep", "two words", ""];
  const run = launch(harness, { display: display.display, home, args });
  try {
    await run.waitForLine(/^TEST run 1$/, 30000);
    const { code, signal } = await run.endsWithin(30000);
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, run.stderr);
    // The new instance writes to the same output: it ran the same page, from the same store.
    await run.waitForLine(/^TEST run 2$/, 30000);
    assert.equal(processesRunning([harness, ...args]).length, 1, "one new instance with the same command line");
    assert.equal(run.lines.filter((l) => l.startsWith("TEST ")).join("\n"), "TEST run 1\nTEST run 2");
  } finally {
    await waitFor("the end of the new instance", () => {
      const running = processesRunning([harness, ...args]);
      for (const pid of running) process.kill(pid, "SIGKILL");
      return running.length === 0;
    }, 10000);
    await dispose(run, home);
  }
});
