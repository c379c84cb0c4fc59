// Playing the user of the real program under Xvfb: starting it on a temporary home, clicks and
// keys in its window, and its native dialogs (found as new windows of its process) answered as a
// user would; the inventory file it writes, seeded before and read after.

import { join } from "node:path";
import { mkdirSync, writeFileSync, readFileSync } from "node:fs";
import {
  waitForWindow, waitForDrawnPage, closeWindow, visibleWindows, x, sleep, screenshot, differingPixels, kBoundMs,
} from "./desktop.mjs";
import { storeFileBytes } from "./store_layout.mjs";

// Polls `condition` until it gives a true value, which it returns.
export async function until(condition, what, timeoutMs = kBoundMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export const inventoryOf = (home) => JSON.parse(readFileSync(join(home.appData, "inventory.json")))["inventory-data"];

// Writes the inventory file the program will start on.
export function seed(home, state) {
  mkdirSync(home.appData, { recursive: true });
  writeFileSync(join(home.appData, "inventory.json"), storeFileBytes({ "inventory-data": state }));
}

// The user's actions in the program of `session` (see displayPerTest), started with `program`.
export function userOf(session, program) {
  const xdo = (...args) => x(session.display, "xdotool", args);

  async function start(home) {
    // The chooser starts in the home folder or in the program's current folder, as it sees fit:
    // both are the temporary home. Settings stay in memory: the chooser saves its own, and no
    // session bus runs here.
    const cwd = process.cwd();
    process.chdir(home.dir);
    let run;
    try {
      run = session.launch(program, { home, env: { GSETTINGS_BACKEND: "memory", NO_AT_BRIDGE: "1" } });
    } finally {
      process.chdir(cwd);
    }
    const id = await waitForWindow(session.display, "Flipledger", { run });
    await waitForDrawnPage(session.display, id, join(home.dir, "shot.png"));
    return { run, id };
  }

  const close = (app) => closeWindow(session.display, app);

  // Waits until a region of the window differs from the same region of an earlier shot in most
  // of its pixels, then until the page is at rest again, whose shot is left in `after`.
  async function waitForChange(app, before, after, region, what) {
    await until(() => {
      screenshot(session.display, app.id, after);
      return differingPixels(before, after, region) > region.width * region.height / 2;
    }, what);
    await waitForDrawnPage(session.display, app.id, after);
  }

  function click(app, [left, top]) {
    xdo("windowfocus", "--sync", app.id);
    xdo("mousemove", "--window", app.id, String(left), String(top), "click", "1");
  }

  function key(...keys) {
    xdo("key", "--delay", "30", ...keys);
  }

  function type(text) {
    xdo("type", "--delay", "20", text);
  }

  // The program's mapped windows that are its main window or dialogs, leaving out pop-ups such
  // as the chooser's name completion.
  function windowsOf(app) {
    return visibleWindows(session.display, ["--pid", String(app.run.child.pid)]).filter((id) => {
      try {
        return /_NET_WM_WINDOW_TYPE_(NORMAL|DIALOG)/.test(x(session.display, "xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"]));
      } catch {
        return false;  // gone meanwhile
      }
    });
  }

  // Waits for a window of the program that is not among `known`.
  function newWindow(app, known, what) {
    return until(() => windowsOf(app).find((w) => !known.includes(w)), what);
  }

  // Plays the user in a dialog: focuses it and does `act` there until `done` holds or the
  // window has gone. A dialog can map before it listens, so a dialog that has not taken the
  // answer after a while is given it again, after twice the while each time (an answer taken
  // slowly on a loaded machine is then seldom given twice).
  async function answer(app, id, act, done = () => false) {
    const finished = () => done() || !windowsOf(app).includes(id);
    const deadline = Date.now() + kBoundMs;
    for (let settleMs = 4000; !finished(); settleMs *= 2) {
      if (Date.now() > deadline) throw new Error(`window ${id} did not take the answer`);
      try {
        xdo("windowfocus", "--sync", id);
      } catch {
        continue;  // it closed meanwhile
      }
      act();
      const settle = Math.min(Date.now() + settleMs, deadline);
      while (!finished() && Date.now() < settle) await sleep(100);
    }
  }

  // Plays the user in whichever dialog of the program came up last, until `goal` holds: for
  // steps where one dialog may lead to another.
  async function answerNewest(app, act, goal) {
    const deadline = Date.now() + kBoundMs;
    while (!goal()) {
      if (Date.now() > deadline) throw new Error(`no answer reached the goal; windows ${windowsOf(app)}`);
      const dialogs = windowsOf(app).filter((w) => w !== app.id);
      if (dialogs.length === 0) {
        await sleep(100);
        continue;
      }
      const newest = dialogs.reduce((a, b) => (Number(b) > Number(a) ? b : a));
      await answer(app, newest, act, goal);
    }
  }

  return { xdo, start, close, waitForChange, click, key, type, windowsOf, newWindow, answer, answerNewest };
}
