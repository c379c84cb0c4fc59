// scripts/release as a maintainer runs it: a package and a Windows setup program of the new
// version, signed with a minisign key made here (whose public half the builds compile in), and
// the manifest the updater reads.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const script = process.env.FLIPLEDGER_RELEASE_SCRIPT;
const launchers = (process.env.FLIPLEDGER_LAUNCHERS ?? "").split(" ").filter(Boolean);
const version = "9.8.7";
const url = "https://downloads.example/flipledger_9.8.7_amd64.deb";
const setupUrl = "https://downloads.example/Flipledger-9.8.7-setup.exe";

let dir;
const key = (name) => ({ pub: join(dir, `${name}.pub`), sec: join(dir, `${name}.key`) });
before(() => {
  dir = mkdtempSync(join(tmpdir(), "flipledger-release-"));
  for (const name of ["trusted", "other"]) {
    const { pub, sec } = key(name);
    execFileSync("minisign", ["-G", "-W", "-p", pub, "-s", sec], { stdio: "ignore" });
  }
});
after(() => rmSync(dir, { recursive: true, force: true }));

// The package build compiles in the trusted key's public half.
function release(secretKey, out) {
  const pubkey = Buffer.from(readFileSync(key("trusted").pub)).toString("base64");
  return spawnSync("bash", [script, version, url, secretKey, out, "--",
    `-DFLIPLEDGER_UPDATER_PUBKEY=${pubkey}`, ...launchers], { encoding: "utf8" });
}

test("a release is the package and the setup program of the version, their signatures and a manifest pointing at them", () => {
  const out = join(dir, "out");
  const result = release(key("trusted").sec, out);
  assert.equal(result.status, 0, result.stderr);
  const deb = join(out, `flipledger_${version}_amd64.deb`);
  const signature = readFileSync(`${deb}.minisig`);
  execFileSync("minisign", ["-V", "-q", "-p", key("trusted").pub, "-m", deb, "-x", `${deb}.minisig`]);

  const manifest = JSON.parse(readFileSync(join(out, "latest.json"), "utf8"));
  assert.deepEqual(Object.keys(manifest).sort(), ["platforms", "pub_date", "version"]);
  assert.equal(manifest.version, version);
  assert.match(manifest.pub_date, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/);
  assert.ok(Math.abs(Date.parse(manifest.pub_date) - Date.now()) < 3600e3, manifest.pub_date);
  assert.deepEqual(Object.keys(manifest.platforms), ["linux-x86_64-deb", "windows-x86_64-nsis"]);
  assert.equal(manifest.platforms["linux-x86_64-deb"].url, url);
  assert.deepEqual(Buffer.from(manifest.platforms["linux-x86_64-deb"].signature, "base64"), signature);

  const setup = join(out, `Flipledger-${version}-setup.exe`);
  execFileSync("minisign", ["-V", "-q", "-p", key("trusted").pub, "-m", setup, "-x", `${setup}.minisig`]);
  assert.equal(readFileSync(setup).subarray(0, 2).toString("latin1"), "MZ");
  assert.equal(manifest.platforms["windows-x86_64-nsis"].url, setupUrl);
  assert.deepEqual(Buffer.from(manifest.platforms["windows-x86_64-nsis"].signature, "base64"),
    readFileSync(`${setup}.minisig`));

  const tree = join(dir, "tree");
  execFileSync("dpkg-deb", ["-x", deb, tree]);
  assert.equal(execFileSync(join(tree, "usr/bin/flipledger"), ["--version"], { encoding: "utf8" }),
    `Flipledger ${version}\n`);
});

test("a key the program does not trust publishes nothing", () => {
  const out = join(dir, "refused");
  const result = release(key("other").sec, out);
  assert.equal(result.status, 1);
  assert.match(result.stderr, /is not the key the program trusts; nothing published/);
  assert.equal(existsSync(join(out, "latest.json")), false);
  assert.equal(existsSync(join(out, `flipledger_${version}_amd64.deb.minisig`)), false);
  assert.equal(existsSync(join(out, `Flipledger-${version}-setup.exe.minisig`)), false);
});

test("wrong arguments: the usage and status 2, nothing built", () => {
  const cases = [
    [],
    [version, url],
    [version, "ftp://downloads.example/x.deb", key("trusted").sec],
    [version, url, join(dir, "missing.key")],
    [version, url, key("trusted").sec, join(dir, "x"), "not-a-separator"],
  ];
  for (const args of cases) {
    const result = spawnSync("bash", [script, ...args], { encoding: "utf8" });
    assert.equal(result.status, 2, JSON.stringify(args));
    assert.match(result.stderr, /usage: scripts\/release|DOWNLOAD_URL must be|cannot read the secret key/);
  }
  assert.equal(existsSync(join(dir, "x")), false);
});
