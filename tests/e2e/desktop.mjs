// Helpers for driving the real program under Xvfb: a private display, a private set of XDG
// folders, the program's process, and X tools (xdotool, xwininfo, xprop, our window shot).

import { beforeEach, afterEach } from "node:test";
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, readFileSync, readdirSync, writeFileSync, existsSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createHash } from "node:crypto";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The bound of every wait for the program, its windows and the X tools. The waits end at the
// event itself; the bound is only there so that a program that never gets there fails the test,
// and it is far beyond what a machine running the whole suite on two cores takes.
export const kBoundMs = 120000;

// The letters beyond ASCII that the tests type get keys of their own on every display (see
// map_keys.cpp); the server has spare key codes for 19 of them.
const kTypedLetters = "àâäçèéêëîïôöùûüñ";

// A private X display. The program runs in a network namespace of its own, where it reaches
// the server only through the socket file /tmp/.X11-unix/XN. Beside other tests that start X
// servers on the lowest free number, the program was seen failing to open such a display
// while the X tools (outside the namespace) still reached it. A number drawn at random from a
// wide range (drawn again when taken) keeps clear of theirs, and stop() waits until the server
// has ended, so no two displays of these tests overlap. Without -noreset the server resets
// when its last client leaves, and a program started in that moment (the next launch of a
// test, or the program an update restarts as the old one ends) cannot open the display.
// `typing: false` (the benchmark, which types nothing) leaves the keyboard map as it is.
export async function startDisplay({ typing = true } = {}) {
  for (;;) {
    const number = 100 + Math.floor(Math.random() * 30000);
    const xvfb = spawn("Xvfb", [`:${number}`, "-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    const exited = new Promise((resolve) => xvfb.on("exit", resolve));
    const ready = await new Promise((resolve) => {
      let text = "";
      xvfb.stdio[3].on("data", (d) => {
        text += d;
        if (text.includes("\n")) resolve(true);
      });
      exited.then(() => resolve(false));  // the number was taken
    });
    if (!ready) continue;
    if (!existsSync(`/tmp/.X11-unix/X${number}`)) throw new Error(`Xvfb :${number} has no socket file`);
    if (typing) execFileSync(process.env.FLIPLEDGER_E2E_MAP_KEYS, [kTypedLetters], { env: { ...process.env, DISPLAY: `:${number}` }, timeout: kBoundMs });
    return {
      display: `:${number}`,
      stop() {
        xvfb.kill("SIGTERM");
        return exited;
      },
    };
  }
}

// Gives each test of a file a display of its own (`session.display`, such as ":3") and, when
// the test ends, kills what it started through `session.launch`. A test that failed half-way
// thus leaves nothing behind for the next one, and says what was still on screen (a screenshot
// in the current folder) and what the program printed.
export function displayPerTest() {
  let xvfb;
  const running = new Set();
  const session = {
    display: null,
    launch(binary, options) {
      const run = launch(binary, { display: session.display, ...options });
      running.add(run);
      return run;
    },
  };
  beforeEach(async () => {
    xvfb = await startDisplay();
    session.display = xvfb.display;
  });
  afterEach(async () => {
    for (const run of running) {
      if (run.child.exitCode === null && run.child.signalCode === null) reportLeftRunning(session.display, run);
      run.kill();
      await run.exited;
    }
    running.clear();
    await xvfb.stop();
  });
  return session;
}

function reportLeftRunning(display, run) {
  const windows = visibleWindows(display, ["--pid", String(run.child.pid)]).map((id) => {
    try {
      return `${id} "${x(display, "xdotool", ["getwindowname", id]).trim()}"`;
    } catch {
      return `${id} (gone)`;
    }
  });
  const shot = join(process.cwd(), `e2e-left-running-${process.pid}-${Date.now()}.png`);
  try {
    screenshot(display, "root", shot);
  } catch {
    // the text below is what matters
  }
  console.error(`left running with windows [${windows.join(", ")}] (screen in ${shot}); stderr:\n${run.stderr}`);
}

// The ids of the mapped windows that xdotool finds with these search options; none when it
// finds none or a window went away while it looked.
export function visibleWindows(display, searchOptions) {
  try {
    return x(display, "xdotool", ["search", "--onlyvisible", ...searchOptions]).trim().split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

// GTK's settings for the program's windows: the text caret does not blink and nothing is
// animated (the web view then tells the page that reduced motion is preferred, which turns its
// transitions off), so two screenshots of a page at rest are the same picture.
const kStillSettings = "[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n";

// Whether a process runs with `dir` as its home: the program and the web view's own processes,
// which go on writing into the home for a moment after the program has ended. A zombie's
// environment reads empty: it writes nothing.
function runsInHome(dir) {
  const home = Buffer.from(`HOME=${dir}\0`);
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (readFileSync(`/proc/${pid}/environ`).includes(home)) return true;
    } catch {
      // Ended while we looked, or not ours to read.
    }
  }
  return false;
}

// A temporary home whose XDG folders the program uses.
export function tempHome() {
  const dir = mkdtempSync(join(tmpdir(), "flipledger-e2e-"));
  mkdirSync(join(dir, "config", "gtk-3.0"), { recursive: true });
  writeFileSync(join(dir, "config", "gtk-3.0", "settings.ini"), kStillSettings);
  return {
    dir,
    env: {
      HOME: dir,
      XDG_DATA_HOME: join(dir, "data"),
      XDG_CACHE_HOME: join(dir, "cache"),
      XDG_CONFIG_HOME: join(dir, "config"),
      XDG_RUNTIME_DIR: dir,
    },
    appData: join(dir, "data", "com.quorvex.flipledger"),
    // Removed once no process runs in it any more (bounded, for a test that failed with the
    // program still running), so nothing writes into a folder being removed.
    remove() {
      const pause = new Int32Array(new SharedArrayBuffer(4));
      for (const end = Date.now() + kBoundMs; runsInHome(dir) && Date.now() < end;) Atomics.wait(pause, 0, 0, 50);
      rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    },
  };
}

// Sanitizer builds: GTK, GLib and WebKit keep allocations for the life of the process, which
// LeakSanitizer would report as leaks of the system libraries; leak checking is off here.
const sanitizerEnv = { ASAN_OPTIONS: "detect_leaks=0", UBSAN_OPTIONS: "print_stacktrace=1" };

// The program runs in a network namespace of its own with no way out, so nothing it does
// (the page's update check) reaches beyond this machine. Where namespaces are not available
// it runs as it is.
const isolated = spawnSync("unshare", ["--net", "true"]).status === 0;

// Starts a program; collects its stdout lines and its exit. With `loopback`, the program shares
// this machine's loopback network (to reach a test server) instead of having none.
export function launch(binary, { display, home, args = [], env = {}, loopback = false }) {
  const childEnv = { ...process.env, ...sanitizerEnv, ...home.env, ...env };
  // Nothing of the desktop the tests run from: no Wayland display, and no session bus, where
  // the programs of tests running side by side would meet (and write the user's settings).
  for (const name of ["WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"]) delete childEnv[name];
  if (display) childEnv.DISPLAY = display;
  else delete childEnv.DISPLAY;
  const command = isolated && !loopback ? ["unshare", ["--net", binary, ...args]] : [binary, args];
  const child = spawn(...command, { env: childEnv, stdio: ["ignore", "pipe", "pipe"] });
  const lines = [];
  const waiters = [];
  let stderr = "";
  let buffered = "";
  child.stdout.on("data", (d) => {
    buffered += d;
    let at;
    while ((at = buffered.indexOf("\n")) >= 0) {
      lines.push(buffered.slice(0, at));
      buffered = buffered.slice(at + 1);
      for (const w of [...waiters]) w();
    }
  });
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return {
    child,
    lines,
    exited,
    get stderr() {
      return stderr;
    },
    // Resolves with the first stdout line matching re (already seen or still to come).
    waitForLine(re, timeoutMs = kBoundMs) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const hit = lines.find((l) => re.test(l));
          if (hit === undefined) return false;
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(check), 1);
          resolve(hit);
          return true;
        };
        const timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(check), 1);
          reject(new Error(`no line matching ${re} within ${timeoutMs} ms; stderr:\n${stderr}`));
        }, timeoutMs);
        waiters.push(check);
        check();
      });
    },
    // Resolves with the exit once the program has ended; a program still running after
    // timeoutMs is killed and the wait fails with what it printed, so a hang fails the test.
    endsWithin(timeoutMs = kBoundMs) {
      let timer;
      const late = new Promise((_, reject) => {
        timer = setTimeout(() => {
          this.kill();
          reject(new Error(`the program did not end within ${timeoutMs} ms; stderr:\n${stderr}`));
        }, timeoutMs);
      });
      return Promise.race([exited, late]).finally(() => clearTimeout(timer));
    },
    kill() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    },
  };
}

// Runs an X tool against the display. Every call has a time limit, so a tool that waits for
// something that never comes fails the test instead of holding it up.
export function x(display, tool, args, timeoutMs = kBoundMs) {
  return execFileSync(tool, args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: timeoutMs });
}

// The id of the program's top-level window with this exact title. A loaded machine can take
// tens of seconds to start the program and its web view. Given the program's `run`, the wait
// ends as soon as the program does, and a failure says what it printed.
export async function waitForWindow(display, title, { run = null, timeoutMs = kBoundMs } = {}) {
  const deadline = Date.now() + timeoutMs;
  const printed = () => (run ? `; the program's stderr:\n${run.stderr}` : "");
  while (Date.now() < deadline) {
    const ids = visibleWindows(display, ["--name", `^${title}$`]);
    if (ids[0]) return ids[0];
    if (run && (run.child.exitCode !== null || run.child.signalCode !== null))
      throw new Error(`the program ended (${run.child.exitCode ?? run.child.signalCode}) before a window titled ${title} showed${printed()}`);
    await sleep(100);
  }
  throw new Error(`no window titled ${title}${printed()}`);
}

export function windowSize(display, id) {
  const info = x(display, "xwininfo", ["-id", id]);
  return {
    width: Number(/Width: (\d+)/.exec(info)[1]),
    height: Number(/Height: (\d+)/.exec(info)[1]),
  };
}

export function minimumSize(display, id) {
  const hints = x(display, "xprop", ["-id", id, "WM_NORMAL_HINTS"]);
  const m = /minimum size: (\d+) by (\d+)/.exec(hints);
  return m ? { width: Number(m[1]), height: Number(m[2]) } : null;
}

// Saves what a window (or "root", the whole screen) shows as a PNG file; returns the pixels
// as a PPM image. (Two PNG files of the same picture can differ: ImageMagick stamps them with
// the time they were written.)
export function screenshot(display, id, file) {
  const pixels = windowPixels(display, id);
  savePng(pixels, file);
  return pixels;
}

function savePng(pixels, file) {
  execFileSync("/usr/bin/convert", ["ppm:-", file], { input: pixels, timeout: kBoundMs });
}

// What a window shows, as a binary PPM image.
function windowPixels(display, id) {
  return execFileSync(process.env.FLIPLEDGER_E2E_SHOT, [id],
    { env: { ...process.env, DISPLAY: display }, timeout: kBoundMs, maxBuffer: 64 << 20, stdio: ["ignore", "pipe", "pipe"] });
}

// Waits until the window shows a drawn page: more than a handful of colours (text and
// controls, not an empty view) and the same picture twice in a row (the caret does not blink
// and nothing animates, see kStillSettings). With `quiet`, also no message on show.
export async function waitForDrawnPage(display, id, file, timeoutMs = kBoundMs, { quiet = false } = {}) {
  const deadline = Date.now() + timeoutMs;
  let previous = "";
  let last = "nothing seen";
  while (Date.now() < deadline) {
    try {
      const pixels = screenshot(display, id, file);
      const colours = Number(execFileSync("/usr/bin/convert", [file, "-format", "%k", "info:"], { encoding: "utf8" }));
      const digest = createHash("sha256").update(pixels).digest("hex");
      const message = quiet ? messagePixels(pixels) : 0;
      if (colours > 50 && digest === previous && message < kMessagePixels) return;
      previous = digest;
      last = `${colours} colours, ${message} pixels of a message`;
    } catch (e) {
      last = e.message;  // the window may not be mapped yet
    }
    await sleep(250);
  }
  throw new Error(`the page was not drawn in time (last: ${last})`);
}

// Waits until the window shows a drawn page with no message on show: a message stays up for a
// little over two seconds after the page's last action.
export function waitForQuietPage(display, id, file, timeoutMs = kBoundMs) {
  return waitForDrawnPage(display, id, file, timeoutMs, { quiet: true });
}

// Waits until the file exists with content that `accept` takes; returns its bytes.
export async function waitForFile(path, accept, timeoutMs = kBoundMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const bytes = fileOrNull(path);
    if (bytes && accept(bytes)) return bytes;
    if (Date.now() > deadline) throw new Error(`${path} did not reach the expected content`);
    await sleep(100);
  }
}

// Closes the window as its close button does (our WM_DELETE_WINDOW sender) and returns the
// program's exit status; a program ended by a signal fails the test with what it printed.
export async function closeWindow(display, { run, id }) {
  x(display, process.env.FLIPLEDGER_E2E_CLOSE, [id]);
  const { code, signal } = await run.endsWithin();
  if (signal !== null) throw new Error(`the program ended with ${signal}; stderr:\n${run.stderr}`);
  return code;
}

// Fills the add panel from the keyboard, as a user clicking into the window and tabbing through
// the panel would, and adds the item.
export function addItemByKeyboard(display, id, { name, cost, price }) {
  const xdo = (...args) => x(display, "xdotool", args);
  // On top first: another window of the program may cover this one.
  xdo("windowraise", id);
  xdo("windowfocus", "--sync", id);
  xdo("mousemove", "--window", id, "300", "8", "click", "1");
  // The link to check for updates and the add panel's fold come before the name.
  xdo("key", "--delay", "30", "Tab", "Tab", "Tab");
  xdo("type", "--delay", "20", name);
  xdo("key", "--delay", "30", "Tab");
  xdo("type", "--delay", "20", cost);
  xdo("key", "--delay", "30", "Tab");
  xdo("type", "--delay", "20", price);
  // Platform, status and lot; the purchase date's month, day and year; then "Add item".
  xdo("key", "--delay", "30", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return");
}

// Where the page's messages pop up in the window's 1100×780 layout.
export const kToastStrip = { x: 350, y: 700, width: 400, height: 80 };
// The summary at the top, and the list below the add panel (whose fields may hold the focus).
export const kStats = { x: 0, y: 50, width: 1100, height: 90 };
export const kList = { x: 0, y: 400, width: 1100, height: 380 };

// A message is a pill filled with the page's ink colour; text in that colour under the strip
// (the list's rows) fills far fewer of the strip's pixels than the smallest message does.
const kMessageInk = [0x1b, 0x2a, 0x41];
const kMessagePixels = 1500;

// How many pixels of the message strip have the message's fill colour, in a window's pixels
// as `screenshot` returns them (a binary PPM image).
function messagePixels(pixels) {
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(pixels.subarray(0, 64).toString("latin1"));
  if (!header) throw new Error("the window shot is not a PPM image");
  const width = Number(header[1]);
  const rgb = pixels.subarray(header[0].length);
  const strip = kToastStrip;
  let count = 0;
  for (let row = strip.y; row < strip.y + strip.height; row++) {
    for (let column = strip.x; column < strip.x + strip.width; column++) {
      const at = (row * width + column) * 3;
      if (kMessageInk.every((c, k) => Math.abs(rgb[at + k] - c) <= 6)) count++;
    }
  }
  return count;
}

// Waits until a message shows in the window, and saves that screenshot as `file`. The page
// shows its message after it has handled an action to the end (an added item: saved, the name
// field focused again), so this is when the next keys are safe. A message stays up for a
// little over two seconds: each look is one window shot, with no image tools in between.
export async function waitForToast(display, id, file, timeoutMs = kBoundMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const pixels = windowPixels(display, id);
    if (messagePixels(pixels) >= kMessagePixels) return savePng(pixels, file);
    if (Date.now() > deadline) throw new Error("no message showed in time");
    await sleep(50);
  }
}

// How many pixels of one region differ between two screenshots, ignoring the faint
// anti-aliasing differences that two drawings of the same page can have.
export function differingPixels(fileA, fileB, { x, y, width, height }) {
  const region = `[${width}x${height}+${x}+${y}]`;
  const result = spawnSync("/usr/bin/compare", ["-metric", "AE", "-fuzz", "12%", fileA + region, fileB + region, "null:"],
    { encoding: "utf8" });
  if (result.status === 2) throw new Error(`compare failed: ${result.stderr}`);
  return Number(result.stderr.trim());
}

export function isFile(path) {
  return existsSync(path) && statSync(path).isFile();
}

export function fileOrNull(path) {
  return existsSync(path) ? readFileSync(path) : null;
}
