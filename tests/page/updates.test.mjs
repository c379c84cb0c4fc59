// The update check and the update dialog, in a browser and against a scripted hostBridge.
import { test } from "node:test";
import assert from "node:assert/strict";
import { hostAnswered, hostCalls, openPage, pageSuite, toasts } from "./harness.mjs";

const env = pageSuite();

const OFFER = "Version 1.0.2 is available. Install now? The app will restart.";
// The start is over once its update check, the last thing it asks a host, has been answered.
async function started(page) {
  await page.waitForFunction(() => !window.__host || window.__host.calls.some(([op]) => op === "updater.check"));
  await hostAnswered(page);
}
const dialogOpen = (page) => page.$eval("#updateOverlay", (overlay) => overlay.classList.contains("open"));
const installButton = (page) => page.$eval("#updateInstallBtn", (b) => b.textContent + (b.disabled ? " (disabled)" : ""));

test("in a browser the start shows nothing and the link says updates need the desktop app", async (t) => {
  const page = await openPage(t, env);
  await started(page);
  assert.deepEqual(await toasts(page), []);
  assert.equal(await dialogOpen(page), false);
  const address = page.url();
  await page.click("#checkUpdateLink");
  assert.deepEqual(await toasts(page), ["Updates are only available in the desktop app"]);
  assert.equal(page.url(), address);
});

test("only the user's own check reports no update or a failed check", async (t) => {
  const cases = [
    { name: "no update", host: {}, toast: "You're on the latest version", logged: false },
    { name: "check fails", host: { fail: { "updater.check": "error sending request" } },
      toast: "Could not check for updates", logged: true },
  ];
  for (const c of cases) {
    const page = await openPage(t, env, { host: c.host });
    await started(page);
    assert.deepEqual(await toasts(page), [], c.name);
    assert.equal(page.logs.some((log) => log.type === "error" && log.text.includes("error sending request")), c.logged,
      c.name);
    const address = page.url();
    await page.click("#checkUpdateLink");
    await page.waitForFunction(() => window.__toasts.length === 1);
    assert.deepEqual(await toasts(page), [c.toast], c.name);
    assert.equal(page.url(), address, c.name);
    assert.equal(await dialogOpen(page), false, c.name);
  }
});

test("an update found at start is offered; Later hides it and the link offers it again", async (t) => {
  const page = await openPage(t, env, { host: { update: { version: "1.0.2" } } });
  await page.waitForSelector("#updateOverlay.open");
  assert.equal(await page.textContent("#updateMsg"), OFFER);
  assert.equal(await installButton(page), "Install & restart");
  await page.click("text=Later");
  assert.equal(await dialogOpen(page), false);

  await page.evaluate(() => { window.__host.cfg.update = { version: "1.0.3" }; });
  await page.click("#checkUpdateLink");
  await page.waitForSelector("#updateOverlay.open");
  assert.equal(await page.textContent("#updateMsg"), "Version 1.0.3 is available. Install now? The app will restart.");
  assert.deepEqual(await toasts(page), []);
});

test("installing shows its progress on the button, then restarts", async (t) => {
  const page = await openPage(t, env, { host: { update: { version: "1.0.2" } } });
  await page.waitForSelector("#updateOverlay.open");
  await page.click("#updateInstallBtn");
  await page.waitForFunction(() => window.__host.calls.some(([op]) => op === "process.restart"));
  // Before any event, then after Started, Progress, Progress and Finished.
  assert.deepEqual(await page.evaluate(() => window.__host.buttonSeen), [
    "Downloading… (disabled)", "Downloading… (disabled)", "Downloading… (disabled)", "Downloading… (disabled)",
    "Installing… (disabled)",
  ]);
  assert.deepEqual((await hostCalls(page)).slice(-2), [["updater.install"], ["process.restart"]]);
  assert.equal(await installButton(page), "Installing… (disabled)");
  assert.deepEqual(await toasts(page), []);
});

test("a failed install or restart leaves the dialog ready for another try", async (t) => {
  for (const failing of ["updater.install", "process.restart"]) {
    const page = await openPage(t, env, { host: { update: { version: "1.0.2" }, fail: { [failing]: "signature mismatch" } } });
    await page.waitForSelector("#updateOverlay.open");
    await page.click("#updateInstallBtn");
    await page.waitForFunction(() => window.__toasts.length === 1);
    assert.deepEqual(await toasts(page), ["Update failed — try again"], failing);
    assert.equal(await installButton(page), "Install & restart", failing);
    assert.equal(await dialogOpen(page), true, failing);
    assert.ok(page.logs.some((log) => log.type === "error" && log.text.includes("signature mismatch")), failing);

    await page.evaluate(() => { window.__host.cfg.fail = {}; });
    await page.click("#updateInstallBtn");
    const count = (op) => page.evaluate((o) => window.__host.calls.filter(([name]) => name === o).length, op);
    await page.waitForFunction((restarts) => window.__host.calls.filter(([op]) => op === "process.restart").length === restarts,
      failing === "process.restart" ? 2 : 1);
    assert.equal(await count("updater.install"), 2, failing);
  }
});
