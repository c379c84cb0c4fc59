// The real program under Xvfb follows the desktop's light or dark look: a dark GTK theme or the
// desktop's color-scheme setting turns the page dark, and nothing turns it dark by default.

import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { mkdirSync, writeFileSync } from "node:fs";
import { displayPerTest, tempHome, waitForWindow, waitForDrawnPage, screenshot, closeWindow } from "./desktop.mjs";

const program = process.env.FLIPLEDGER_BIN;
const session = displayPerTest();

const LIGHT_PAPER = [0xfa, 0xfa, 0xf7];
const DARK_PAPER = [0x14, 0x18, 0x1f];

// The colour of one pixel of a window shot (a binary PPM image).
function pixelAt(ppm, x, y) {
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 64).toString("latin1"));
  const at = header[0].length + (y * Number(header[1]) + x) * 3;
  return [...ppm.subarray(at, at + 3)];
}

// GNOME's color-scheme setting, read through GLib's key-file settings store in the test's home.
function preferDarkDesktop(home) {
  const folder = join(home.dir, "config", "glib-2.0", "settings");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "keyfile"), "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n");
  return { GSETTINGS_BACKEND: "keyfile" };
}

const CASES = [
  { name: "no preference", env: () => ({ GSETTINGS_BACKEND: "memory" }), paper: LIGHT_PAPER },
  { name: "a dark GTK theme", env: () => ({ GTK_THEME: "Adwaita:dark" }), paper: DARK_PAPER },
  { name: "the desktop's color-scheme set to dark", env: preferDarkDesktop, paper: DARK_PAPER },
];

for (const c of CASES) {
  test(`the page's background with ${c.name}`, async () => {
    const home = tempHome();
    try {
      const run = session.launch(program, { home, env: c.env(home) });
      const id = await waitForWindow(session.display, "Flipledger", { run });
      const shot = join(home.dir, "shot.png");
      await waitForDrawnPage(session.display, id, shot);
      // The top left corner, beside the header: the page's own background.
      assert.deepEqual(pixelAt(screenshot(session.display, id, shot), 4, 4), c.paper);
      assert.equal(await closeWindow(session.display, { run, id }), 0);
    } finally {
      home.remove();
    }
  });
}
