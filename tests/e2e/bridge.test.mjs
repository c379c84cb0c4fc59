// hostBridge in the real web view, with the program's own start-up, services and call path;
// only the page is a test page (tests/e2e/pages).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startDisplay, tempHome, launch } from "./desktop.mjs";

const harness = process.env.FLIPLEDGER_E2E_HARNESS;
const pages = join(import.meta.dirname, "pages");
let display;

before(async () => (display = await startDisplay()));
after(() => display.stop());

// Runs a test page to its "done" report and returns the reports by check name.
async function runPage(page, args = []) {
  const home = tempHome();
  const program = launch(harness, { display: display.display, home, args: [join(pages, page), ...args] });
  try {
    await program.waitForLine(/^TEST \{"check":"(done|error)"/);
    const reports = {};
    for (const line of program.lines) {
      if (!line.startsWith("TEST {")) continue;
      const { check, value } = JSON.parse(line.slice(5));
      reports[check] = value;
    }
    assert.equal(reports.error, undefined, reports.error);
    return { reports, lines: program.lines };
  } finally {
    program.kill();
    await program.exited;
    home.remove();
  }
}

test("bridge checks in the page", async (t) => {
  const { reports } = await runPage("bridge.html");

  await t.test("hostBridge is complete at the first line of the page's script, with fixed members", () => {
    const r = reports["first-line"];
    assert.deepEqual(r.facilities, ["dialog", "fs", "process", "store", "updater"]);
    assert.equal(r.stillThere, true);
    assert.equal(r.deleted, false);
  });

  await t.test("a call travels to the store and back; get turns [value, exists] into a value", () => {
    assert.deepEqual(reports["round-trip"], {
      isHandle: true,
      value: { a: [1, 2.5, "é"], b: 1 },
      storedNull: null,
      missingIsUndefined: true,
      found: true,
      notFound: null,
    });
  });

  await t.test("reads sent right behind writes, without waiting for them, see the writes", () => {
    assert.deepEqual(reports["read-behind-write"], []);
  });

  await t.test("arguments: a Map goes as an object, bytes inside JSON as arrays, bytes alone as the body", () => {
    assert.deepEqual(reports.serialisation, {
      map: { x: 1, y: [true] },
      bytes: { buffer: [7], view: [1, 2, 255] },
      rawBody: {
        ok: false,
        value: "invalid args `handle` for command `store.get`: command store.get expected a value for key handle " +
          "but the IPC call used a bytes payload",
      },
    });
  });

  await t.test("an operation outside the permission list is refused", () => {
    assert.deepEqual(reports.acl, { ok: false, value: "Command process.exit not allowed by ACL" });
  });

  await t.test("a file never picked in the Open dialog cannot be read", () => {
    assert.deepEqual(reports["read-unpicked"], { ok: false, value: "forbidden path: /etc/passwd" });
  });

  await t.test("a call with an altered key never settles, while a proper one does", () => {
    assert.deepEqual(reports["altered-key"], { settled: false, valid: { ok: true, value: 4 } });
  });

  await t.test("channel messages arriving out of order are delivered in index order", () => {
    const r = reports["channel-order"];
    assert.deepEqual(r.got, ["a", "b", "c"]);
    assert.equal(r.asArgument, JSON.stringify({ onEvent: `__CHANNEL__:${r.id}` }));
  });

  await t.test("a large channel message is fetched through the internal operation, in order", () => {
    const r = reports["large-message"];
    assert.deepEqual(r.sizes, [20000, 0]);
    assert.deepEqual(r.small, { small: true });
    assert.equal(r.fetches.length, 1);
    assert.match(r.fetches[0].channelId, /^\d+$/);
  });

  await t.test("the window never leaves the page's origin, nor opens another", () => {
    assert.deepEqual(reports.navigation, { href: "flipledger://localhost/", popup: true });
  });
});

test("when the web view refuses the call origin, calls complete through the message channel", async () => {
  const { reports, lines } = await runPage("fallback.html", ["--refuse-calls"]);
  const r = reports.fallback;
  assert.ok(lines.some((l) => l.startsWith("REFUSED ")), "the call request was tried first");
  assert.deepEqual(r.value, [1, "two", { three: 3 }]);
  assert.equal(r.refused, "Command process.exit not allowed by ACL");
  assert.equal(r.write, "forbidden path: /nowhere/picked.txt");
  assert.equal(r.warnings.length, 1, "one warning when switching");
});

test("a frame inside the page cannot call the host by message, even with the key", async () => {
  const { reports } = await runPage("frames.html", ["--refuse-calls"]);
  const r = reports.frames;
  assert.equal(r.keyKnown, true, "the frame was handed the real key");
  assert.equal(r.topWorks, true, "the top page's calls by message work");
  assert.equal(r.found, null, `the frame opened a store (${JSON.stringify(r.attempts)})`);
  assert.equal(r.frameAnswer, null, "the host answered the frame's call");
});
