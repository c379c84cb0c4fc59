"use strict";
// The import view: choosing a file (the host's Open dialog in the program, a file input in a
// browser), the preview, "Import N" as one change of state saved once, and "Undo import".

const IMPORT_MAPPINGS_KEY = "import-mappings";
// Rows drawn in the preview's table; the rest are counted below it and follow the bulk choices.
const IMPORT_PREVIEW_ROWS = 200;
const IMPORT_STATUS_TEXTS = {
  matched: "Matched by item number",
  suggested: "Same name: confirm",
  unmatched: "No item matches",
  already: "Already imported",
  duplicate: "Already in the ledger",
  conflict: "Number taken",
  new: "New item",
  refund: "Refund",
  cost: "Adds to the sale imported before",
  orphan: "Sale not found",
};

let importOpener = null;
let importFile = null;      // { text, encoding, fileName } of the file chosen
let importPlanShown = null; // the preview's plan, with the user's choices
let importUndo = null;      // takes back the last import made in this window

function importFileName(path) {
  return String(path).split(/[\\/]/).pop();
}

function rememberedMappings() {
  try {
    const value = JSON.parse(localStorage.getItem(IMPORT_MAPPINGS_KEY) || "{}");
    return value && typeof value === "object" ? value : {};
  } catch {
    return {};
  }
}

function mappingKeyOf(header) {
  return header.map(importHeaderKey).join("\u0001");
}

function rememberMapping(header, mapping) {
  const all = rememberedMappings();
  all[mappingKeyOf(header)] = mapping;
  try {
    localStorage.setItem(IMPORT_MAPPINGS_KEY, JSON.stringify(all));
  } catch (err) {
    console.warn("Could not remember the column mapping:", err);
  }
}

function openImport() {
  importOpener = document.activeElement;
  const inProgram = hasFacility("dialog") && hasFacility("fs");
  $("importChoose").hidden = !inProgram;
  $("importFileField").hidden = inProgram;
  renderImport();
  showOverlay($("importOverlay"), true);
  $("importOverlay").querySelector(".dialog").focus();
}

function closeImport() {
  showOverlay($("importOverlay"), false);
  if (importOpener && importOpener.isConnected) importOpener.focus();
  importOpener = null;
}

document.addEventListener("keydown", (event) => {
  if (event.key !== "Escape" || !$("importOverlay").classList.contains("open")) return;
  if (document.querySelectorAll(".overlay.open").length > 1) return;
  closeImport();
});

function showImportProblem(message) {
  importFile = null;
  importPlanShown = null;
  renderImport();
  $("importProblem").textContent = message;
  $("importProblem").hidden = false;
}

// In the program: the host's Open dialog, then its reader, which reads only the file picked.
async function chooseImportFile() {
  let path;
  try {
    path = await hostBridge.dialog.open({
      title: "Import",
      filters: [{ name: "CSV", extensions: ["csv", "txt", "tsv"] }, { name: "All files", extensions: ["*"] }],
    });
  } catch (err) {
    console.error("Could not show the Open dialog:", err);
    showImportProblem("Could not open the file dialog.");
    return;
  }
  if (!path) return;
  try {
    const read = await hostBridge.fs.readText(path);
    takeImportFile({ text: read.text, encoding: read.encoding, fileName: importFileName(path) });
  } catch (err) {
    console.error("Could not read the file:", err);
    showImportProblem(/larger than 50 MiB/.test(String(err)) ? "This file is larger than 50 MiB." : "Could not read the file: " + String(err));
  }
}

// In a browser: the file input.
async function pickImportFile(input) {
  const file = input.files && input.files[0];
  input.value = "";
  if (!file) return;
  if (file.size > IMPORT_MAX_BYTES) {
    showImportProblem("This file is larger than 50 MiB.");
    return;
  }
  try {
    const read = decodeImportBytes(new Uint8Array(await file.arrayBuffer()));
    takeImportFile({ ...read, fileName: file.name });
  } catch (err) {
    console.error("Could not read the file:", err);
    showImportProblem("Could not read the file.");
  }
}

function takeImportFile(file) {
  importFile = file;
  planChosenFile();
}

// The chosen file planned against the ledger as it is now, or null once its problem is shown.
function planOfChosenFile(mapping) {
  try {
    const remembered = rememberedMappings();
    const file = readImportFile(importFile.text, (header) => mapping ?? remembered[mappingKeyOf(header)] ?? null);
    return planImport(state, file, { fileName: importFile.fileName, encoding: importFile.encoding });
  } catch (err) {
    if (!(err instanceof ImportProblem)) console.error("Could not read the file:", err);
    showImportProblem(err instanceof ImportProblem ? err.message : "Could not read the file.");
    return null;
  }
}

// Reads and plans the chosen file against the ledger as it is now.
function planChosenFile(mapping) {
  if (!importFile) return;
  const plan = planOfChosenFile(mapping);
  if (!plan) return;
  importPlanShown = plan;
  renderImport();
}

function mapImportColumn(field, value) {
  const mapping = { ...importPlanShown.mapping };
  if (value === "") delete mapping[field];
  else mapping[field] = Number(value);
  rememberMapping(importPlanShown.header, mapping);
  planChosenFile(mapping);
}

function chooseImportAction(index, action) {
  importPlanShown = chooseForRow(importPlanShown, index, action);
  renderImport();
}

function chooseImportForAll(action) {
  importPlanShown = chooseForUndecided(importPlanShown, action);
  renderImport();
}

// A row's amounts, each part kept on one line: a narrow column breaks between them, never
// inside a date or a sum.
function importAmountParts(row) {
  const r = row.record;
  if (row.type === "refund") return [fmt(r.amount) + " on " + r.date];
  if (row.type === "cost") {
    const total = (field) => row.costs.reduce((sum, cost) => sum + cents(cost[field]), 0) / 100;
    return [`fees +${fmt(total("fees"))}`, `shipping paid +${fmt(total("shipCost"))}`];
  }
  if (row.type === "sale") {
    return [`sold ${fmt(r.soldPrice)}`, `ship +${fmt(r.shipCharged)} / \u2212${fmt(r.shipCost)}`, `fees ${fmt(r.fees)}`, r.soldDate];
  }
  return [`cost ${fmt(r.cost)}`, `asking ${fmt(r.askPrice)}`].concat(r.status === "sold" ? [`sold ${fmt(r.soldPrice)}`] : []);
}

// Each " · " stays at the end of the line its part ends.
function importAmountsMarkup(row) {
  const parts = importAmountParts(row);
  return parts.map((part, index) => `<span class="import-amount">${escapeHtml(part)}${index < parts.length - 1 ? " \u00b7" : ""}</span>`).join(" ");
}

function importChoiceMarkup(row, index) {
  if (!row.choices.length) return "";
  const options = (row.action === "" ? ['<option value="" selected>Choose…</option>'] : []).concat(row.choices.map((choice) =>
    `<option value="${choice}"${choice === row.action ? " selected" : ""}>${escapeHtml(IMPORT_ACTIONS[choice])}</option>`));
  return `<select aria-label="${escapeHtml("Row " + row.row)}" onchange="chooseImportAction(${index}, this.value)">${options.join("")}</select>`;
}

function importRowMarkup(row, index) {
  const status = IMPORT_STATUS_TEXTS[row.status] ?? row.status;
  return `<tr data-row="${row.row}" class="import-${row.status}"><td>${row.row}</td>` +
    `<td class="import-name">${escapeHtml(text(row.name))}</td><td>${importAmountsMarkup(row)}</td>` +
    `<td>${escapeHtml(text(row.itemNumber))}</td><td>${escapeHtml(status)}` +
    (row.note ? `<div class="import-note">${escapeHtml(row.note)}</div>` : "") + `</td>` +
    `<td>${importChoiceMarkup(row, index)}</td></tr>`;
}

function importMappingMarkup(plan) {
  const columns = plan.header.map((cell, index) => ({ index, label: text(cell).trim() || `Column ${index + 1}` }));
  return IMPORT_SHEET_FIELDS.map(({ field, label }) => {
    const chosen = plan.mapping[field];
    const options = [`<option value=""${chosen === undefined ? " selected" : ""}>—</option>`].concat(columns.map((c) =>
      `<option value="${c.index}"${c.index === chosen ? " selected" : ""}>${escapeHtml(c.label)}</option>`));
    return `<div class="field"><label for="importMap-${field}">${escapeHtml(label)}</label>` +
      `<select id="importMap-${field}" onchange="mapImportColumn(${callArg(field)}, this.value)">${options.join("")}</select></div>`;
  }).join("");
}

function importListMarkup(title, entries) {
  if (!entries.length) return "";
  return `<details class="import-list"><summary>${escapeHtml(title)} (${entries.length})</summary><ul>` +
    entries.map((entry) => `<li>${escapeHtml(entry)}</li>`).join("") + "</ul></details>";
}

function importSummaryText(plan, counts) {
  const parts = [`${counts.toImport} to import`];
  if (counts.already) parts.push(`${counts.already} already imported`);
  if (counts.undecided) parts.push(`${counts.undecided} to choose`);
  if (counts.skipped) parts.push(`${counts.skipped} skipped`);
  if (plan.problems.length) parts.push(`${plan.problems.length} cannot be read`);
  return `${plan.kindName} · ${plan.fileName} · ${parts.join(" · ")}`;
}

function importBlocked(plan, counts) {
  return counts.toImport === 0 || (plan.problems.length > 0 && $("importStrict").checked);
}

function renderImport() {
  const plan = importPlanShown;
  $("importProblem").hidden = true;
  $("importUndo").hidden = !importUndo;
  $("importPreview").hidden = !plan;
  if (!plan) {
    $("importRun").hidden = true;
    return;
  }
  const counts = importCounts(plan);
  $("importSummary").textContent = importSummaryText(plan, counts);
  $("importNotes").innerHTML = plan.notes.map((note) => `<li>${escapeHtml(note)}</li>`).join("");
  $("importMapping").hidden = plan.kind !== "spreadsheet";
  $("importMapping").innerHTML = plan.kind === "spreadsheet" ? importMappingMarkup(plan) : "";
  const offers = (action) => plan.rows.some((row) => row.action === "" && row.choices.includes(action));
  $("importConfirmAll").hidden = !offers("suggested");
  $("importAddAll").hidden = !offers("new");
  $("importStrictField").hidden = plan.problems.length === 0;
  const shown = plan.rows.slice(0, IMPORT_PREVIEW_ROWS);
  $("importRows").innerHTML = shown.map(importRowMarkup).join("");
  $("importMore").hidden = plan.rows.length <= shown.length;
  $("importMore").textContent = `${plan.rows.length - shown.length} more rows are not shown; they take the choices above.`;
  $("importLists").innerHTML =
    importListMarkup("Rows that cannot be read", plan.problems.map((p) => p.message)) +
    importListMarkup("Rows ignored", plan.ignored.map((r) => (r.row ? `Row ${r.row}: ` : "") + r.type));
  $("importRun").hidden = false;
  $("importRun").textContent = `Import ${counts.toImport}`;
  $("importRun").disabled = importBlocked(plan, counts);
}

// "Import N": one change of state, saved once; in the program a copy of the inventory file is
// kept first, and nothing changes if it cannot be.
async function runImport() {
  const plan = importPlanShown;
  if (!plan || importBlocked(plan, importCounts(plan))) return;
  if (hasFacility("backup")) {
    try {
      await hostBridge.backup.keep(undefined, "import");
    } catch (err) {
      console.error("Could not keep a backup before importing:", err);
      toast("Could not keep a backup — nothing was imported");
      return;
    }
  }
  // The ledger may have changed since the preview (another window, a sale by hand): the file is
  // planned again, the choices kept, and what changed is shown before anything is written.
  const fresh = planOfChosenFile(plan.mapping ?? undefined);
  if (!fresh) return;
  const again = keepImportChoices(plan, fresh);
  if (again.changed.length) {
    importPlanShown = { ...again.plan, notes: [...again.plan.notes, importChangedText(again.changed)] };
    renderImport();
    return;
  }
  const applied = applyImport(state, again.plan);
  state = applied.state;
  importUndo = applied.undo;
  const saved = await save();
  render();
  planChosenFile();
  if (saved) toast(`Imported ${applied.record.count} from ${plan.fileName}`);
}

async function undoLastImport() {
  if (!importUndo) return;
  state = undoImport(state, importUndo);
  importUndo = null;
  const saved = await save();
  render();
  if (importFile) planChosenFile();
  else renderImport();
  if (saved) toast("Import undone");
}
