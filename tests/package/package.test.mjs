// The Debian package as users get it: its control fields, the files it installs, and those
// files checked by the desktop's validators, by lintian and by running the packaged program.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const deb = process.env.FLIPLEDGER_PACKAGE;
const version = process.env.FLIPLEDGER_VERSION;
const appId = process.env.FLIPLEDGER_APP_ID;

// lintian's informational tags that stay, each for a reason given in README.md.
const kAcceptedLintianTags = new Set(["binary-has-unneeded-section", "spelling-error-in-binary"]);

let tree;
before(() => {
  tree = mkdtempSync(join(tmpdir(), "flipledger-package-"));
  execFileSync("dpkg-deb", ["-x", deb, tree]);
});
after(() => rmSync(tree, { recursive: true, force: true }));

const run = (command, args) => spawnSync(command, args, { encoding: "utf8" });
const field = (name) => execFileSync("dpkg-deb", ["-f", deb, name], { encoding: "utf8" }).trim();

// Width and height from a PNG file's header.
function pngSize(path) {
  const bytes = readFileSync(path);
  assert.equal(bytes.toString("latin1", 1, 4), "PNG", path);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test("the package is named and described for Debian, its dependencies read from the program", () => {
  assert.match(deb, new RegExp(`/flipledger_${version.replace(/[.+]/g, "\\$&")}_amd64\\.deb$`));
  assert.equal(field("Package"), "flipledger");
  assert.equal(field("Version"), version);
  assert.equal(field("Architecture"), "amd64");
  assert.match(field("Maintainer"), /^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$/);
  assert.equal(field("Section"), "misc");
  assert.match(field("Homepage"), /^https:\/\//);
  assert.match(field("Description"), /^inventory tracker for reselling second-hand goods\n \S/);
  // shlibdeps: the libraries the program links, with the versions it needs.
  const depends = field("Depends").split(/,\s*/).map((d) => d.split(" ")[0]);
  for (const library of ["libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4", "libgcrypt20", "zlib1g"])
    assert.ok(depends.includes(library), `${library} in ${depends.join(", ")}`);
});

test("it installs the program, its menu entry, icons at their sizes, metadata, manual, documents and the update's prompt action", () => {
  const files = execFileSync("dpkg-deb", ["-c", deb], { encoding: "utf8" }).split("\n")
    .filter((line) => line.startsWith("-")).map((line) => line.split(/\s+/).pop()).sort();
  const icons = "./usr/share/icons/hicolor";
  assert.deepEqual(files, [
    "./usr/bin/flipledger",
    `./usr/share/applications/${appId}.desktop`,
    "./usr/share/doc/flipledger/changelog.gz",
    "./usr/share/doc/flipledger/copyright",
    `${icons}/128x128/apps/${appId}.png`,
    `${icons}/256x256/apps/${appId}.png`,
    `${icons}/32x32/apps/${appId}.png`,
    `${icons}/scalable/apps/${appId}.svg`,
    "./usr/share/man/man1/flipledger.1.gz",
    `./usr/share/metainfo/${appId}.metainfo.xml`,
    `./usr/share/polkit-1/actions/${appId}.update.policy`,
  ]);
  // The prompt runs only the packaged program, only in its install mode; a downgrade has its own
  // action, whose message names it and shows the command line with both versions.
  const policy = readFileSync(join(tree, `usr/share/polkit-1/actions/${appId}.update.policy`), "utf8");
  const actions = Object.fromEntries([...policy.matchAll(/<action id="([^"]+)">([\s\S]*?)<\/action>/g)]
    .map((m) => [m[1], m[2]]));
  assert.deepEqual(Object.keys(actions), [`${appId}.update`, `${appId}.downgrade`]);
  for (const [id, option] of [["update", "--install-update"], ["downgrade", "--install-downgrade"]]) {
    const action = actions[`${appId}.${id}`];
    assert.match(action, /<annotate key="org\.freedesktop\.policykit\.exec\.path">\/usr\/bin\/flipledger<\/annotate>/);
    assert.match(action, new RegExp(`<annotate key="org\\.freedesktop\\.policykit\\.exec\\.argv1">${option}</annotate>`));
    for (const state of ["any", "inactive", "active"])
      assert.match(action, new RegExp(`<allow_${state}>auth_admin</allow_${state}>`));
  }
  assert.match(actions[`${appId}.downgrade`], /<message>[^<]*DOWNGRADE[^<]*\$\(command_line\)<\/message>/);
  for (const size of [32, 128, 256])
    assert.deepEqual(pngSize(join(tree, icons, `${size}x${size}/apps/${appId}.png`)), [size, size]);
  assert.match(readFileSync(join(tree, icons, `scalable/apps/${appId}.svg`), "utf8"), /<svg[\s>]/);
});

test("the packaged program is stripped and reports the package's version", () => {
  const program = join(tree, "usr/bin/flipledger");
  assert.match(execFileSync("file", ["-b", program], { encoding: "utf8" }), /ELF 64-bit .*, stripped/);
  const answer = run(program, ["--version"]);
  assert.equal(answer.status, 0, answer.stderr);
  assert.equal(answer.stdout, `Flipledger ${version}\n`);
});

test("the menu entry and the metadata pass their validators and name each other", () => {
  const entryPath = join(tree, `usr/share/applications/${appId}.desktop`);
  const entry = run("desktop-file-validate", [entryPath]);
  assert.equal(entry.status, 0, entry.stdout + entry.stderr);
  assert.equal(entry.stdout + entry.stderr, "");
  const metainfoPath = join(tree, `usr/share/metainfo/${appId}.metainfo.xml`);
  const metainfo = run("appstreamcli", ["validate", "--no-net", "--pedantic", metainfoPath]);
  assert.equal(metainfo.status, 0, metainfo.stdout + metainfo.stderr);
  assert.doesNotMatch(metainfo.stdout, /^[EWIP]: /m, "no remark, not even a pedantic one");

  const text = readFileSync(entryPath, "utf8");
  const key = (name) => new RegExp(`^${name}=(.*)$`, "m").exec(text)?.[1];
  assert.equal(key("Exec"), "flipledger");
  assert.equal(key("Icon"), appId);
  assert.equal(key("StartupWMClass"), appId);
  assert.equal(key("Categories"), "Office;Finance;");
  const xml = readFileSync(metainfoPath, "utf8");
  assert.match(xml, new RegExp(`<id>${appId}</id>`));
  assert.match(xml, new RegExp(`<launchable type="desktop-id">${appId}\\.desktop</launchable>`));
  assert.match(xml, new RegExp(`<release version="${version}" date="\\d{4}-\\d{2}-\\d{2}"/>`));
});

test("lintian finds nothing but the tags README.md explains", () => {
  const result = run("lintian", ["--tag-display-limit", "0", "--display-info", deb]);
  const tags = result.stdout.split("\n").filter(Boolean).map((line) => {
    const m = /^([EWIPXON]): flipledger[^:]*: (\S+)/.exec(line);
    return m ? { level: m[1], tag: m[2] } : { level: "?", tag: `unparsed: ${line}` };
  });
  const left = tags.filter(({ level, tag }) => !(level === "I" && kAcceptedLintianTags.has(tag)));
  assert.deepEqual(left, [], result.stdout + result.stderr);
});
