"use strict";
// The report view's Backups entry: the host's daily copies of the inventory file, restore.

// The Backups entry lists the host's daily copies of the inventory file; a browser keeps none,
// so there the entry stays hidden.
let backupsListing = 0;  // tells the latest listing from older ones still under way

async function renderBackups() {
  const section = $("reportBackups");
  section.hidden = !hasFacility("backup");
  if (section.hidden) return;
  const listing = ++backupsListing;
  let body;
  try {
    body = backupTable(await hostBridge.backup.list());
  } catch (err) {
    console.error("Could not list the backups:", err);
    body = `<p class="report-note">Could not list the backups.</p>`;
  }
  if (listing === backupsListing) section.innerHTML = "<h4>Backups</h4>" + body;
}

// The host tells when the day's copy of the inventory file could not be made (a full disk, a
// folder it cannot write); the save itself went ahead, so only the copy is missing.
function listenForBackupFailures() {
  if (!hasFacility("backup") || !hasFacility("event")) return;
  hostBridge.event.listen("backup://failed", ({ payload }) => {
    const why = payload && typeof payload.error === "string" ? payload.error : "";
    console.error("Could not make today's backup:", why);
    toast("Could not make today's backup" + (why ? ": " + why : ""));
  });
}

// "2026-12-14" for a day's copy, "2026-12-14 15:04:05 UTC" for one kept before a restore, and
// "2026-12-14 15:04:05 UTC (2)" for the second kept in that second.
function backupDateText(date) {
  const time = /^(\d{4}-\d{2}-\d{2})-(\d{2})(\d{2})(\d{2})(?:-(\d{2}))?$/.exec(date);
  if (!time) return date;
  return `${time[1]} ${time[2]}:${time[3]}:${time[4]} UTC` + (time[5] ? ` (${Number(time[5])})` : "");
}

// When a copy was made, in the local time zone: "2026-12-14 16:04:05".
function backupMadeText(made) {
  if (typeof made !== "number" || !Number.isFinite(made)) return "";
  const when = new Date(made);
  if (Number.isNaN(when.getTime())) return "";
  const two = (n) => String(n).padStart(2, "0");
  return `${when.getFullYear()}-${two(when.getMonth() + 1)}-${two(when.getDate())} ${two(when.getHours())}:${two(when.getMinutes())}:${two(when.getSeconds())}`;
}

const backupReasonTexts = {
  daily: "Daily, before the day's first save",
  import: "Before an import",
  restore: "Before a restore",
};

function backupReasonText(reason) {
  return Object.hasOwn(backupReasonTexts, reason) ? backupReasonTexts[reason] : "";
}

function sizeText(bytes) {
  if (bytes < 1024) return bytes + " B";
  if (bytes < 1024 * 1024) return fixed(bytes / 1024, 1) + " KB";
  return fixed(bytes / (1024 * 1024), 1) + " MB";
}

function backupTable(copies) {
  if (!copies.length) return `<p class="report-note">No backups yet: the first is kept before the first save of a day.</p>`;
  const rows = copies.map((copy) => {
    const date = backupDateText(copy.date);
    const action = copy.readable
      ? `<button class="btn-secondary" onclick="restoreBackup(${callArg(copy.date)})" ` +
        `aria-label="${escapeHtml("Restore the backup of " + date)}">Restore</button>`
      : `<span class="unreadable">Unreadable</span>`;
    return `<tr data-date="${escapeHtml(copy.date)}"><td>${escapeHtml(date)}</td>` +
      `<td>${escapeHtml(backupMadeText(copy.made))}</td><td>${escapeHtml(backupReasonText(copy.reason))}</td>` +
      `<td>${copy.readable ? escapeHtml(String(copy.items)) : "—"}</td>` +
      `<td>${escapeHtml(sizeText(copy.size))}</td><td>${action}</td></tr>`;
  }).join("");
  return `<table class="report-table backups"><thead><tr><th>Date</th><th>Made</th><th>Why</th><th>Items</th><th>Size</th><th><span class="sr-only">Restore</span></th></tr></thead>` +
    `<tbody>${rows}</tbody></table>`;
}

// Restoring asks first, keeps the inventory as it is now as a copy of its own, then loads the
// chosen copy, with the next number it would lower kept, and saves it. The copy is read before anything else, so one that cannot be
// restored leaves everything as it was.
async function restoreBackup(date) {
  const shown = backupDateText(date);
  let confirmed;
  try {
    confirmed = await confirm(`Restore the backup of ${shown}? The inventory as it is now is kept as a backup first.`);
  } catch (err) {
    console.error("Could not ask before restoring:", err);
    return;
  }
  if (!confirmed) return;
  let restored;
  try {
    restored = asInventory(await hostBridge.backup.restore(date));
    // What this window holds, which a failed save may have kept from the file.
    await hostBridge.backup.keep(state, "restore");
  } catch (err) {
    console.error("Could not restore the backup:", err);
    toast("Could not restore the backup");
    return;
  }
  state = keepNumbersUnused(restored, state);
  if (await save()) toast(`Backup of ${shown} restored`);
  render();
  renderReport();
}
