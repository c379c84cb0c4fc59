// What the update end-to-end tests share: a loopback update server, real minisign signatures,
// and reading the update dialog of the program's 1100 x 780 window from screenshots.

import { createServer } from "node:http";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { writeFileSync, readFileSync, readdirSync, copyFileSync } from "node:fs";
import { waitForDrawnPage, x, sleep, screenshot, differingPixels, kBoundMs } from "./desktop.mjs";

// A server on 127.0.0.1:`port` answering the paths in `served` (path -> body), 404 otherwise;
// every requested path is recorded in `requests`.
export async function startUpdateServer(port) {
  const server = { served: {}, requests: [] };
  const http = createServer((req, res) => {
    server.requests.push(req.url);
    const body = server.served[req.url];
    if (body === undefined) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": req.url.endsWith(".json") ? "application/json" : "application/octet-stream" });
    res.end(body);
  });
  await new Promise((resolve, reject) => {
    http.once("error", (e) => reject(new Error(`the update test port ${port} is not free: ${e.message}`)));
    http.listen(port, "127.0.0.1", resolve);
  });
  server.close = () => http.close();
  return server;
}

// The base64 of a real minisign signature of `bytes` made with the secret key in `keyFile`;
// `scratch` is a folder for the signed copy.
export function signature(bytes, keyFile, scratch) {
  const file = join(scratch, `signed-${process.hrtime.bigint()}`);
  writeFileSync(file, bytes);
  execFileSync("minisign", ["-S", "-s", keyFile, "-m", file, "-x", `${file}.minisig`, "-t", "Flipledger update"],
    { stdio: "ignore" });
  return readFileSync(`${file}.minisig`).toString("base64");
}

// Regions of the window: the update dialog, its button and the message line at the bottom.
export const kDialog = { x: 345, y: 325, width: 410, height: 130 };
export const kButton = { x: 360, y: 405, width: 162, height: 35 };
export const kToast = { x: 300, y: 715, width: 500, height: 55 };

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
export function dialogOpen(file) {
  return isWhite(pixel(file, 745, 335)) && !isWhite(pixel(file, 745, 300)) && !isWhite(pixel(file, 20, 20));
}

export async function waitFor(what, condition, timeoutMs = kBoundMs, everyMs = 100) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await condition()) return;
    await sleep(everyMs);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Waits for the offer of a program window `app` ({home, id, shot}): the manifest was asked for
// and the dialog is on screen, drawn. Returns a screenshot of the offer.
export async function waitForOffer(display, server, app) {
  await waitFor("the manifest request", () => server.requests.includes("/latest.json"));
  await waitFor("the update dialog", async () => {
    await waitForDrawnPage(display, app.id, app.shot);
    return dialogOpen(app.shot);
  }, kBoundMs, 250);
  const offered = join(app.home.dir, "offered.png");
  copyFileSync(app.shot, offered);
  return offered;
}

export function pressInstall(display, app) {
  x(display, "xdotool", ["mousemove", "--window", app.id, "440", "422", "click", "1"]);
}

// Waits until the failure's message shows at the bottom while the dialog again shows the
// enabled "Install & restart" of the offer; gives that screenshot.
export async function waitForFailureMessage(display, app, offered, what) {
  const failed = join(app.home.dir, "failed.png");
  await waitFor(`${what}: the failure message`, () => {
    screenshot(display, app.id, failed);
    return differingPixels(offered, failed, kToast) > 500 && differingPixels(offered, failed, kButton) < 20;
  }, kBoundMs, 50);
  return failed;
}

// The processes whose command line is exactly `args`.
export function processesRunning(args) {
  const wanted = args.join("\0") + "\0";
  return readdirSync("/proc").filter((entry) => /^\d+$/.test(entry)).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8") === wanted;
    } catch {
      return false;  // ended meanwhile
    }
  }).map(Number);
}

// Ends every process whose command line is exactly `args`.
export async function endAll(args) {
  await waitFor(`the end of ${args.join(" ")}`, () => {
    const running = processesRunning(args);
    for (const pid of running) process.kill(pid, "SIGKILL");
    return running.length === 0;
  });
}
