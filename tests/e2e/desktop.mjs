// Helpers for driving the real program under Xvfb: a private display, a private set of XDG
// folders, the program's process, and X tools (xdotool, xwininfo, xprop, import).

import { spawn, spawnSync, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, readFileSync, existsSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createHash } from "node:crypto";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A private X display; Xvfb picks a free number and tells it through -displayfd.
export async function startDisplay() {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const number = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.trim());
    });
    xvfb.on("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return {
    display: `:${number}`,
    stop() {
      xvfb.kill("SIGTERM");
    },
  };
}

// A temporary home whose XDG folders the program uses.
export function tempHome() {
  const dir = mkdtempSync(join(tmpdir(), "flipledger-e2e-"));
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
    remove() {
      rmSync(dir, { recursive: true, force: true });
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
  delete childEnv.WAYLAND_DISPLAY;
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
    waitForLine(re, timeoutMs = 20000) {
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
    kill() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    },
  };
}

export function x(display, tool, args) {
  return execFileSync(tool, args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8" });
}

// The id of the program's top-level window with this exact title.
export async function waitForWindow(display, title, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      const ids = x(display, "xdotool", ["search", "--onlyvisible", "--name", `^${title}$`]).trim().split("\n");
      if (ids[0]) return ids[0];
    } catch {
      // not there yet
    }
    await sleep(100);
  }
  throw new Error(`no window titled ${title}`);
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

export function screenshot(display, id, file) {
  execFileSync("/usr/bin/import", ["-window", id, file], { env: { ...process.env, DISPLAY: display } });
}

// Waits until the window shows a drawn page: more than a handful of colours (text and
// controls, not an empty view) and the same picture twice in a row.
export async function waitForDrawnPage(display, id, file, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  let previous = "";
  while (Date.now() < deadline) {
    try {
      screenshot(display, id, file);
      const colours = Number(execFileSync("/usr/bin/convert", [file, "-format", "%k", "info:"], { encoding: "utf8" }));
      const digest = createHash("sha256").update(readFileSync(file)).digest("hex");
      if (colours > 50 && digest === previous) return;
      previous = digest;
    } catch {
      // the window may not be mapped yet
    }
    await sleep(250);
  }
  throw new Error("the page was not drawn in time");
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
