// Updating for real: version A's Debian package installed with apt, then "Install & restart" in
// its window fetches version B's package from a loopback server, and the installed program's
// install mode checks it again as root and has the system's package tool install its copy. Both packages are built here by scripts/package with the loopback endpoint and a
// minisign key made for this run. It changes this machine's packages, so it runs only as root
// and only when no flipledger package is installed, and removes what it installed at the end.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { join } from "node:path";
import { mkdirSync, readFileSync, readdirSync } from "node:fs";
import { startDisplay, tempHome, launch, waitForWindow, waitForDrawnPage, differingPixels } from "./desktop.mjs";
import {
  startUpdateServer, signature, kDialog, dialogOpen, waitFor, waitForOffer, pressInstall, waitForFailureMessage,
  processesRunning, endAll,
} from "./update_prompt.mjs";

const packageScript = process.env.FLIPLEDGER_PACKAGE_SCRIPT;
const launchers = (process.env.FLIPLEDGER_LAUNCHERS ?? "").split(" ").filter(Boolean);
const port = Number(process.env.FLIPLEDGER_APT_UPDATE_PORT);
const [versionA, versionB] = process.env.FLIPLEDGER_APT_UPDATE_VERSIONS.split(",");
const installedProgram = "/usr/bin/flipledger";

// Why this machine cannot take the test, or null.
function refusal() {
  if (process.getuid() !== 0) return "installing packages needs root";
  const status = spawnSync("dpkg-query", ["-W", "-f", "${Status}", "flipledger"], { encoding: "utf8" });
  if (status.status === 0 && status.stdout.includes(" installed"))
    return "a flipledger package that this test did not install is installed; it is left alone";
  return null;
}
const skip = refusal();

let display;
let server;
let work;
let installedByUs = false;
const packages = {};
const keys = {};

function installedVersion() {
  const query = spawnSync("dpkg-query", ["-W", "-f", "${Status} ${Version}", "flipledger"], { encoding: "utf8" });
  const m = / installed (\S+)$/.exec(query.stdout);
  return m ? m[1] : null;
}

function apt(args) {
  execFileSync("apt-get", args, { stdio: ["ignore", "ignore", "pipe"], env: { ...process.env, DEBIAN_FRONTEND: "noninteractive" } });
}

before(async () => {
  if (skip) return;
  work = tempHome();
  for (const name of ["release", "other"]) {
    keys[name] = join(work.dir, `${name}.key`);
    execFileSync("minisign", ["-G", "-W", "-f", "-p", join(work.dir, `${name}.pub`), "-s", keys[name]], { stdio: "ignore" });
  }
  const pubkey = readFileSync(join(work.dir, "release.pub")).toString("base64");
  for (const version of [versionA, versionB]) {
    const built = spawnSync("bash", [packageScript, join(work.dir, "packages"), `-DFLIPLEDGER_VERSION=${version}`,
      `-DFLIPLEDGER_UPDATER_ENDPOINT=http://127.0.0.1:${port}/latest.json`, `-DFLIPLEDGER_UPDATER_PUBKEY=${pubkey}`,
      "-DFLIPLEDGER_UPDATER_INSECURE_TRANSPORT=ON", ...launchers], { encoding: "utf8" });
    assert.equal(built.status, 0, built.stderr);
    packages[version] = built.stdout.trim();
  }
  display = await startDisplay();
  server = await startUpdateServer(port);
});
after(async () => {
  await endAll([installedProgram]).catch(() => {});
  if (installedByUs) apt(["purge", "-y", "flipledger"]);
  server?.close();
  display?.stop();
  work?.remove();
});

// Offers version B, its package signed with `keyFile`.
function publish(keyFile) {
  const bytes = readFileSync(packages[versionB]);
  server.served = {
    "/latest.json": JSON.stringify({
      version: versionB,
      platforms: {
        "linux-x86_64-deb": { url: `http://127.0.0.1:${port}/b.deb`, signature: signature(bytes, keyFile, work.dir) },
      },
    }),
    "/b.deb": bytes,
  };
  server.requests.length = 0;
}

// Installs version A with apt and starts it from where the package put it.
async function startInstalledA() {
  installedByUs = true;
  apt(["install", "-y", "--allow-downgrades", packages[versionA]]);
  assert.equal(installedVersion(), versionA);
  const home = tempHome();
  // Its temporary folder, where the downloaded package is put, goes with its home.
  const tmp = join(home.dir, "tmp");
  mkdirSync(tmp);
  const run = launch(installedProgram, { display: display.display, home, loopback: true, env: { TMPDIR: tmp } });
  const id = await waitForWindow(display.display, "Flipledger", { run });
  const shot = join(home.dir, "shot.png");
  await waitForDrawnPage(display.display, id, shot);
  return { home, run, id, shot };
}

async function dispose(app) {
  app.run.kill();
  await app.run.exited;
  app.home.remove();
}

test("a package signed with another key leaves version A installed and running", { skip: skip ?? false }, async () => {
  publish(keys.other);
  const app = await startInstalledA();
  try {
    const offered = await waitForOffer(display.display, server, app);
    pressInstall(display.display, app);
    const failed = await waitForFailureMessage(display.display, app, offered, "another key");
    assert.ok(dialogOpen(failed));
    assert.ok(differingPixels(offered, failed, kDialog) < 40);
    assert.ok(server.requests.includes("/b.deb"));
    assert.equal(app.run.child.exitCode, null);
    assert.equal(installedVersion(), versionA);
  } finally {
    await dispose(app);
  }
});

test("Install & restart installs version B through the install mode and the package tool, and the installed program starts again", { skip: skip ?? false }, async () => {
  publish(keys.release);
  const app = await startInstalledA();
  try {
    await waitForOffer(display.display, server, app);
    pressInstall(display.display, app);
    // The package tool runs while the program waits; a real install takes a while.
    const { code, signal } = await app.run.endsWithin(240000);
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.run.stderr);
    assert.equal(installedVersion(), versionB);
    // The install mode's checked copy went with the install.
    assert.deepEqual(readdirSync("/var/cache").filter((name) => name.startsWith("flipledger-update-")), []);
    // A new process of the installed program shows its window.
    await waitFor("the new process", () => processesRunning([installedProgram]).length === 1);
    await waitForWindow(display.display, "Flipledger");
    assert.equal(execFileSync(installedProgram, ["--version"], { encoding: "utf8" }).trim(), `Flipledger ${versionB}`);
  } finally {
    await endAll([installedProgram]);
    await dispose(app);
  }
});
