// The update prompt in the real program: a test build whose update endpoint is a loopback
// server of this test and whose public key was made when it was built. The update is a real
// Debian package, which the program's own install mode checks again before it installs it; the
// system's package tool, the package database (and the administrator prompt, when not root) are
// stand-ins at the absolute paths the test build names, so this machine's packages stay as they
// are.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import {
  mkdirSync, writeFileSync, readFileSync, readdirSync, copyFileSync, chmodSync, existsSync, realpathSync, rmSync,
} from "node:fs";
import { startDisplay, tempHome, launch, waitForWindow, waitForDrawnPage, differingPixels } from "./desktop.mjs";
import {
  startUpdateServer, signature, kDialog, dialogOpen, waitFor, waitForOffer, pressInstall, waitForFailureMessage,
  processesRunning, endAll,
} from "./update_prompt.mjs";

const program = process.env.FLIPLEDGER_UPDATE_BIN;
const port = Number(process.env.FLIPLEDGER_UPDATE_PORT);
const buildKey = process.env.FLIPLEDGER_UPDATE_KEY;
const standIns = process.env.FLIPLEDGER_UPDATE_STAND_INS;
const rootWork = join(standIns, "root-work");
let display;
let server;
let work;
let debPackage;

// A real Debian package "flipledger" of version 1.0.2, made with dpkg-deb; the stand-in package
// tool never installs it.
function makeDebPackage() {
  const root = join(work.dir, "deb-root");
  mkdirSync(join(root, "DEBIAN"), { recursive: true });
  mkdirSync(join(root, "usr/share/flipledger-e2e"), { recursive: true });
  writeFileSync(join(root, "DEBIAN/control"), "Package: flipledger\nVersion: 1.0.2\nArchitecture: all\n" +
    "Maintainer: Tests <tests@localhost>\nDescription: the end-to-end update test's package\n");
  writeFileSync(join(root, "usr/share/flipledger-e2e/version"), "1.0.2\n");
  const file = join(work.dir, "flipledger-1.0.2.deb");
  execFileSync("dpkg-deb", ["--root-owner-group", "--build", root, file], { stdio: "ignore" });
  return readFileSync(file);
}

before(async () => {
  display = await startDisplay();
  work = tempHome();
  debPackage = makeDebPackage();
  server = await startUpdateServer(port);
});
after(async () => {
  server?.close();
  await display?.stop();
  work?.remove();
});

// What the server offers: version 1.0.2 for this platform, signed with `keyFile`.
function publish(installer, keyFile) {
  server.served = {
    "/latest.json": JSON.stringify({
      version: "1.0.2",
      notes: "Fixes",
      pub_date: "2026-12-01T00:00:00Z",
      platforms: {
        "linux-x86_64-deb": { url: `http://127.0.0.1:${port}/flipledger-1.0.2.deb`, signature: signature(installer, keyFile, work.dir) },
      },
    }),
    "/flipledger-1.0.2.deb": installer,
  };
}

// Starts a copy of the program where the test build's package would have put it, with its own
// temporary folder. The stand-in `apt-get` records its arguments, one per line, and the package
// it was given, and ends with `toolStatus`; when that is 0 it first replaces the copy by a new
// file, as a package upgrade does. `dpkg-query` says the package owns the copy and that version
// 1.0.1 is installed; `pkexec` (for a run that is not root) runs what it is given. Waits until the update offer is on screen.
async function start({ toolStatus = 0 } = {}) {
  const home = tempHome();
  const tmp = join(home.dir, "tmp");
  const installed = join(standIns, "flipledger");
  const record = join(home.dir, "apt-get-args");
  mkdirSync(tmp);
  rmSync(standIns, { recursive: true, force: true });
  mkdirSync(rootWork, { recursive: true, mode: 0o755 });
  chmodSync(rootWork, 0o755);
  copyFileSync(program, installed);
  chmodSync(installed, 0o755);
  const upgrade = toolStatus === 0 ? `cp '${program}' '${installed}.new' && mv '${installed}.new' '${installed}'\n` : "";
  writeFileSync(join(standIns, "apt-get"),
    `#!/bin/sh\nfor a; do last="$a"; done\ncp "$last" '${record}.deb'\n` +
    `printf '%s\\n' "$@" > '${record}.part' && mv '${record}.part' '${record}'\n${upgrade}exit ${toolStatus}\n`);
  writeFileSync(join(standIns, "dpkg-query"),
    `#!/bin/sh\nif [ "$1" = -S ]; then echo "flipledger: $2"; else printf 'installed 1.0.1'; fi\n`);
  writeFileSync(join(standIns, "pkexec"), `#!/bin/sh\nexec "$@"\n`);
  for (const tool of ["apt-get", "dpkg-query", "pkexec"]) chmodSync(join(standIns, tool), 0o755);
  server.requests.length = 0;
  const run = launch(installed, { display: display.display, home, loopback: true, env: { TMPDIR: tmp } });
  const id = await waitForWindow(display.display, "Flipledger", { run });
  const shot = join(home.dir, "shot.png");
  await waitForDrawnPage(display.display, id, shot);
  return { home, tmp, installed, record, run, id, shot };
}

// Ends a run and removes its home.
async function dispose(run, home) {
  run.kill();
  await run.exited;
  home.remove();
}

test("Install & restart downloads and verifies the package, the install mode installs its own checked copy with the package tool, and the program starts again", async () => {
  publish(debPackage, buildKey);
  const app = await start();
  // The program starts the file at its own path again, which the package replaced.
  const again = [realpathSync(app.installed)];
  try {
    await waitForOffer(display.display, server, app);
    pressInstall(display.display, app);
    const { code, signal } = await app.run.endsWithin();
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.run.stderr);
    assert.ok(server.requests.includes("/flipledger-1.0.2.deb"));

    // The package sits in a fresh folder of the temporary folder, exactly as served.
    const folders = readdirSync(app.tmp);
    assert.equal(folders.length, 1);
    assert.match(folders[0], /-updater-[A-Za-z0-9]{6}$/);
    const files = readdirSync(join(app.tmp, folders[0]));
    assert.deepEqual(files.length, 1);
    assert.match(files[0], /-installer\.deb$/);
    const packagePath = join(app.tmp, folders[0], files[0]);
    assert.deepEqual(readFileSync(packagePath), debPackage);

    // The install mode gave the package tool its own copy, in a folder of the administrator's,
    // before the program ended: each argument whole, no downgrade, the bytes as served. The
    // folder is gone with the install.
    const toolArgs = readFileSync(app.record, "utf8").split("\n").slice(0, -1);
    assert.deepEqual(toolArgs.slice(0, 2), ["install", "-y"]);
    assert.equal(toolArgs.length, 3);
    assert.match(toolArgs[2], new RegExp(`^${rootWork}/flipledger-update-[A-Za-z0-9]{6}/update\\.deb$`));
    assert.deepEqual(readFileSync(`${app.record}.deb`), debPackage);
    assert.deepEqual(readdirSync(rootWork), []);

    // A new process of the program, with the same (empty) arguments, shows its window.
    await waitFor("the new instance", () => processesRunning(again).length === 1);
    await waitForWindow(display.display, "Flipledger");
  } finally {
    await endAll(again);
    await dispose(app.run, app.home);
  }
});

test("a package signed with another key, or one the package tool fails to install, leaves the offer open and ready with a message, and this version running", async () => {
  const otherKey = join(work.dir, "other.key");
  execFileSync("minisign", ["-G", "-W", "-f", "-p", join(work.dir, "other.pub"), "-s", otherKey], { stdio: "ignore" });
  const cases = [
    { name: "another key", key: otherKey, toolStatus: 0, toolRuns: false },
    { name: "a failed install", key: buildKey, toolStatus: 100, toolRuns: true },
  ];
  for (const c of cases) {
    publish(debPackage, c.key);
    const app = await start({ toolStatus: c.toolStatus });
    try {
      const offered = await waitForOffer(display.display, server, app);
      for (const attempt of [1, 2]) {
        pressInstall(display.display, app);
        await waitFor(`${c.name}: download ${attempt}`,
          () => server.requests.filter((r) => r === "/flipledger-1.0.2.deb").length === attempt);
        const failed = await waitForFailureMessage(display.display, app, offered, c.name);
        assert.ok(dialogOpen(failed), c.name);
        assert.ok(differingPixels(offered, failed, kDialog) < 40, c.name);
      }
      // The button worked twice: it was enabled again after the first failure. The program runs
      // on; with the wrong key nothing was written or started.
      assert.equal(app.run.child.exitCode, null, c.name);
      assert.equal(existsSync(app.record), c.toolRuns, c.name);
      assert.equal(readdirSync(app.tmp).length, c.toolRuns ? 2 : 0, c.name);
    } finally {
      await dispose(app.run, app.home);
    }
  }
});

test("hostBridge.process.restart starts the program again with the same arguments and ends with 0", async () => {
  const home = tempHome();
  const page = join(home.dir, "restart page.html");
  copyFileSync(new URL("./pages/restart.html", import.meta.url), page);
  const harness = process.env.FLIPLEDGER_E2E_HARNESS;
  const args = [page, "--keep", "two words", ""];
  const run = launch(harness, { display: display.display, home, args });
  try {
    await run.waitForLine(/^TEST run 1$/);
    const { code, signal } = await run.endsWithin();
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, run.stderr);
    // The new instance writes to the same output: it ran the same page, from the same store.
    await run.waitForLine(/^TEST run 2$/);
    assert.equal(processesRunning([harness, ...args]).length, 1, "one new instance with the same command line");
    assert.equal(run.lines.filter((l) => l.startsWith("TEST ")).join("\n"), "TEST run 1\nTEST run 2");
  } finally {
    await endAll([harness, ...args]);
    await dispose(run, home);
  }
});
