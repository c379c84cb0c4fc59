// Whole-program benchmarks of the desktop program beside a bare WebKitGTK window, under one
// Xvfb, several runs each, medians:
//   start   exec to the page's first full drawing
//   memory  summed PSS of the program and its web view processes once idle
//   size    the program file, stripped
//   calls   sequential small calls from the page: p50, p99, calls per second; beside them the
//           floor, the same page fetching a one-byte answer from the bare window's scheme handler,
//           measured next to it in each run; the ratio is the median of the runs' own ratios
//   breakdown  where one call's time goes, from a further run of the program with the host's
//           call trace on (FLIPLEDGER_CALL_TRACE): the median of each step in the host, and
//           what is left of the call's p50 for the page and the web view's processes
//
//   node bench/desktop/desktop.bench.mjs BUILD_DIR [RUNS]
// BUILD_DIR: a release build with the targets flipledger, flipledger_e2e_harness and
// bench_bare_window.

import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, statSync, mkdtempSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startDisplay, tempHome, launch, sleep } from "../../tests/e2e/desktop.mjs";

const build = resolve(process.argv[2] ?? "build/bench");
const runs = Number(process.argv[3] ?? 5);
const program = join(build, "app/flipledger");
const harness = ["bench/desktop", "tests/e2e"].map((d) => join(build, d, "flipledger_e2e_harness")).find(existsSync);
const bare = join(build, "bench/desktop/bench_bare_window");
const roundtripPage = join(import.meta.dirname, "roundtrip.html");

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Summed proportional set size of a process and all of its descendants, in kB.
function treePss(root) {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // gone
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++)
    for (const [pid, ppid] of parents) if (ppid === tree[i]) tree.push(pid);
  let total = 0;
  for (const pid of tree) {
    try {
      total += Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
    } catch {
      // gone, or a kernel thread
    }
  }
  return total;
}

// One start: ms from exec to the drawn page, and the PSS (MB) once idle.
async function startOnce(display, binary, args, drawnLine) {
  const home = tempHome();
  const started = process.hrtime.bigint();
  const run = launch(binary, { display, home, args });
  try {
    const line = await run.waitForLine(drawnLine, 30000);
    const drawnAt = BigInt(line.split(" ")[1]);
    const startMs = Number(drawnAt - started) / 1e6;
    await sleep(4000);  // idle
    const pssMb = treePss(run.child.pid) / 1024;
    return { startMs, pssMb };
  } finally {
    run.kill();
    await run.exited;
    home.remove();
  }
}

// The round-trip page in the program (through hostBridge) or in the bare window (its floor).
// With the call trace on, `traces` holds the host's line of every call, in order.
async function roundTrip(display, binary, args, env = {}) {
  const home = tempHome();
  const run = launch(binary, { display, home, args, env });
  try {
    const line = await run.waitForLine(/^TEST \{"check":"roundtrip"/, 60000);
    const { value } = JSON.parse(line.slice(5));
    if (value.error) throw new Error(`${binary}: ${value.error}`);
    value.traces = run.lines.filter((l) => l.startsWith("CALL-TRACE ")).map((l) => l.split(" ").slice(1).map(Number));
    return value;
  } finally {
    run.kill();
    await run.exited;
    home.remove();
  }
}

// The host's steps of a call, as the trace line gives them (nanoseconds since arrival).
const steps = [
  ["request in: the web view's request read into a record (method, address, headers, body)", "read"],
  ["form, key and permission checks, the body parsed, the service found", "checked"],
  ["dispatch: to the service's work (a worker's queue, or none when answered where it arrives)", "started"],
  ["the service's work", "answered"],
  ["the answer made into a response", "replied"],
  ["the reply's way back to the main thread", "returned"],
  ["the response out to the web view", "out"],
];

// Median time of each step of the traced calls after the page's warm-up (its load and 300
// calls), in µs, and the host's whole part.
function breakdown(traces) {
  const calls = traces.slice(301);
  const rows = steps.map(([what], i) => [what, median(calls.map((t) => t[i] - (i ? t[i - 1] : 0))) / 1000]);
  return { rows, host: median(calls.map((t) => t[t.length - 1])) / 1000 };
}

function strippedSize(binary) {
  const dir = mkdtempSync(join(tmpdir(), "flipledger-size-"));
  try {
    execFileSync("strip", ["-o", join(dir, "stripped"), binary]);
    return statSync(join(dir, "stripped")).size;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const { display, stop } = await startDisplay({ typing: false });
try {
  const ours = [];
  const baseline = [];
  const trips = [];
  const floors = [];
  for (let i = 0; i < runs; i++) {
    baseline.push(await startOnce(display, bare, [], /^drawn \d+/));
    ours.push(await startOnce(display, harness, ["-"], /^DRAWN \d+/));
    // The two round trips of a run follow each other, first one then the other in turn, so
    // that each call figure has a floor beside it measured under the same load of the machine.
    const call = () => roundTrip(display, harness, [roundtripPage]);
    const floor = () => roundTrip(display, bare, ["--page", roundtripPage]);
    if (i % 2 === 0) {
      trips.push(await call());
      floors.push(await floor());
    } else {
      floors.push(await floor());
      trips.push(await call());
    }
  }
  const traced = await roundTrip(display, harness, [roundtripPage], { FLIPLEDGER_CALL_TRACE: "1" });
  const startBare = median(baseline.map((r) => r.startMs));
  const startOurs = median(ours.map((r) => r.startMs));
  const callP50 = median(trips.map((t) => t.p50));
  const floorP50 = median(floors.map((t) => t.p50));
  const rows = [
    ["start: exec to the page drawn (ms)", startOurs.toFixed(0), startBare.toFixed(0),
     `≤ 1.1 × bare (${(1.1 * startBare).toFixed(0)}) and ≤ 250`],
    ["memory once idle, summed PSS (MB)", median(ours.map((r) => r.pssMb)).toFixed(0),
     median(baseline.map((r) => r.pssMb)).toFixed(0), "≤ 200"],
    ["program size, stripped (MB)", (strippedSize(program) / 1048576).toFixed(2), "—", "≤ 1.5"],
    ["call round trip p50 (ms, per call in batches of 50)", callP50.toFixed(3), floorP50.toFixed(3), "≤ 0.3"],
    ["call round trip p50 as a ratio of the bare scheme round trip in the same run",
     median(trips.map((t, i) => t.p50 / floors[i].p50)).toFixed(2), "1", "≤ 1.15"],
    ["call round trip p99 (ms, per call in batches of 50)", median(trips.map((t) => t.p99)).toFixed(3),
     median(floors.map((t) => t.p99)).toFixed(3), "—"],
    ["sequential calls per second", median(trips.map((t) => (t.calls * 1000) / t.totalMs)).toFixed(0), "—", "≥ 3000"],
  ];
  console.log(`| measure (median of ${runs} runs) | Flipledger | bare WebKitGTK window | goal |`);
  console.log("|---|---|---|---|");
  for (const row of rows) console.log(`| ${row.join(" | ")} |`);
  console.log(`\nEach run's call p50 / floor p50 (ms): ` +
              trips.map((t, i) => `${(t.p50 / floors[i].p50).toFixed(2)} (${t.p50.toFixed(3)} / ${floors[i].p50.toFixed(3)})`).join(", "));

  const { rows: stepRows, host } = breakdown(traced.traces);
  console.log(`\nOne call's way (a further run with the call trace on: p50 ${traced.p50.toFixed(3)} ms; ` +
              `medians of ${traced.traces.length - 301} calls)\n`);
  console.log("| step | µs |");
  console.log("|---|---|");
  for (const [what, us] of stepRows) console.log(`| ${what} | ${us.toFixed(1)} |`);
  console.log(`| the host in all, from the request's arrival to the response out | ${host.toFixed(1)} |`);
  console.log(`| the rest of the p50: the page's script, WebKit's processes and their messages | ${(traced.p50 * 1000 - host).toFixed(0)} |`);
} finally {
  stop();
}
