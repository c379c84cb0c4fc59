"use strict";
// An import before and after "Import N": the preview's rows matched against the ledger, the
// choices on them, the one change of state that applies them, and the change that takes it back.
// Pure functions: the state passed in is never changed.

// What a row can become, as the preview's choices name it.
const IMPORT_ACTIONS = {
  match: "Record the sale on the item",
  suggested: "Record the sale on the suggested item",
  new: "Add as a new sold item",
  add: "Add the item",
  renumber: "Add under a new number",
  refund: "Record the refund",
  return: "Record the refund and return to stock",
  skip: "Skip",
};
const IMPORT_APPLIED = new Set(["match", "suggested", "new", "add", "renumber", "refund", "return"]);

function importRow(fields) {
  return { action: "", choices: [], note: "", ...fields };
}

function sameAmounts(a, b) {
  return ["cost", "askPrice", "soldPrice", "shipCharged", "shipCost", "fees"].every((f) => cents(a[f]) === cents(b[f]));
}

// Sales: an item whose number is the sale's custom label; else an unsold item of the same name,
// suggested; else the user chooses a new item or nothing. One item takes one sale.
function planSales(state, sales, byKey) {
  const claimed = new Set();
  const byNumber = new Map(state.items.map((item) => [importNameKey(item.number), item]));
  const rows = [];
  for (const sale of sales) {
    const base = { type: "sale", record: sale, row: sale.row, name: sale.title };
    const done = byKey.get(sale.key);
    if (done) {
      rows.push(importRow({ ...base, status: "already", action: "skip", itemId: done.id, itemNumber: done.number }));
      continue;
    }
    const labelled = sale.label ? byNumber.get(importNameKey(sale.label)) : undefined;
    if (labelled && !isSold(labelled) && !claimed.has(labelled.id)) {
      claimed.add(labelled.id);
      rows.push(importRow({ ...base, status: "matched", action: "match", choices: ["match", "skip"], itemId: labelled.id, itemNumber: labelled.number }));
      continue;
    }
    const note = labelled ? `${text(labelled.number)} is already sold.` : "";
    const nameKey = importNameKey(sale.title);
    const suggested = nameKey && state.items.find((item) => !isSold(item) && !claimed.has(item.id) && importNameKey(item.name) === nameKey);
    if (suggested) {
      claimed.add(suggested.id);
      rows.push(importRow({ ...base, status: "suggested", choices: ["suggested", "new", "skip"], itemId: suggested.id, itemNumber: suggested.number, note }));
      continue;
    }
    rows.push(importRow({ ...base, status: "unmatched", choices: ["new", "skip"], note: note || "Cost missing: the new item's cost is 0." }));
  }
  return rows;
}

// Refunds go to the sale they name, in the ledger or in this file; one already recorded on the
// item (same date, amount and note) is not recorded again. A full refund may return the item.
function planRefunds(state, refunds, saleRows, byKey) {
  return refunds.map((refund) => {
    const base = { type: "refund", record: refund, row: refund.row, name: refund.note };
    const key = `ebay:${refund.order}:${refund.itemId}`;
    const saleRow = saleRows.find((r) => r.record.key === key) ?? (refund.itemId ? undefined : saleRows.find((r) => r.record.order === refund.order));
    const inLedger = byKey.get(key) ?? (refund.itemId ? undefined : state.items.find((item) => typeof item.importKey === "string" && item.importKey.startsWith(`ebay:${refund.order}:`)));
    const target = inLedger ?? saleRow?.record;
    if (!target) return importRow({ ...base, status: "orphan", action: "skip", note: "The sale it refunds is neither in the ledger nor in this file." });
    const recorded = inLedger && allRefundsOf(inLedger).some((f) =>
      f.date === refund.date && cents(f.amount) === cents(refund.amount) && f.note === refund.note);
    if (recorded) return importRow({ ...base, status: "already", action: "skip", itemId: inLedger.id, itemNumber: inLedger.number });
    const full = cents(refund.amount) >= cents(num(target.soldPrice) + num(target.shipCharged));
    return importRow({
      ...base, status: "refund", action: "refund", choices: full ? ["refund", "return", "skip"] : ["refund", "skip"],
      itemId: inLedger?.id, itemNumber: inLedger?.number ?? saleRow?.itemNumber, saleKey: key, full,
      note: full ? "A full refund: the item may go back into stock." : "",
    });
  });
}

// Items of Flipledger's own export keep their numbers: a number the ledger holds is a duplicate
// when name and amounts agree, otherwise a conflict the user decides. Spreadsheet items get new
// numbers.
function planItems(state, items, byKey) {
  const byNumber = new Map(state.items.map((item) => [text(item.number).toUpperCase(), item]));
  const inFile = new Set();
  return items.map((record) => {
    const base = { type: "item", record, row: record.row, name: record.name, note: record.note ?? "" };
    const done = byKey.get(record.key);
    if (done && record.number === null) return importRow({ ...base, status: "already", action: "skip", itemId: done.id, itemNumber: done.number });
    if (record.number === null) return importRow({ ...base, status: "new", action: "add", choices: ["add", "skip"] });
    const held = byNumber.get(record.number);
    if (held && text(held.name) === record.name && sameAmounts(held, record)) {
      return importRow({ ...base, status: "duplicate", action: "skip", itemId: held.id, itemNumber: held.number });
    }
    if (held || inFile.has(record.number)) {
      return importRow({ ...base, status: "conflict", action: "skip", choices: ["skip", "renumber"], itemNumber: record.number,
        note: ((held ? `${record.number} is already in the ledger with other details.` : `${record.number} is twice in this file.`) + " " + base.note).trim() });
    }
    inFile.add(record.number);
    return importRow({ ...base, status: "new", action: "add", choices: ["add", "skip"], itemNumber: record.number });
  });
}

// The preview of a file read by readImportFile, against the ledger as it is now.
function planImport(state, file, { fileName = "", encoding = "utf-8" } = {}) {
  const byKey = new Map();
  for (const item of state.items) for (const key of importKeysOf(item)) byKey.set(key, item);
  const notes = [];
  if (encoding === "windows-1252") notes.push("The file is not UTF-8: it was read as Windows-1252.");
  if (file.kind === "ebayOrders") notes.push("The Orders report has no fees: fees are 0 and will need the Transaction report.");
  if (file.needsMapping) notes.push(file.needsMapping);
  let rows;
  if (file.sales) {
    const saleRows = planSales(state, file.sales, byKey);
    rows = [...saleRows, ...planRefunds(state, file.refunds, saleRows, byKey)];
  } else {
    rows = planItems(state, file.items, byKey);
  }
  return {
    kind: file.kind, kindName: IMPORT_KIND_NAMES[file.kind], fileName, encoding, notes, rows,
    ignored: file.ignored, problems: file.problems, header: file.header, mapping: file.mapping ?? null,
  };
}

function importCounts(plan) {
  const counts = { toImport: 0, already: 0, undecided: 0, skipped: 0 };
  for (const row of plan.rows) {
    if (row.status === "already" || row.status === "duplicate") counts.already += 1;
    else if (IMPORT_APPLIED.has(row.action)) counts.toImport += 1;
    else if (row.action === "") counts.undecided += 1;
    else counts.skipped += 1;
  }
  return counts;
}

// Sets the action of every row that offers it and has none chosen yet ("Confirm all suggestions",
// "Add all as new items").
function chooseForUndecided(plan, action) {
  return { ...plan, rows: plan.rows.map((row) => (row.action === "" && row.choices.includes(action) ? { ...row, action } : row)) };
}

function chooseForRow(plan, index, action) {
  return { ...plan, rows: plan.rows.map((row, i) => (i === index && row.choices.includes(action) ? { ...row, action } : row)) };
}

// Ids that are new in the state: "i" + the time in milliseconds, with a suffix after the first.
function importIdMaker(state, now) {
  const taken = new Set([...state.items, ...(Array.isArray(state.imports) ? state.imports : [])].map((entry) => entry.id));
  const made = new Map();
  return (prefix) => {
    for (;;) {
      const n = made.get(prefix) ?? 0;
      const id = prefix + now + (n ? "-" + n : "");
      made.set(prefix, n + 1);
      if (!taken.has(id)) {
        taken.add(id);
        return id;
      }
    }
  };
}

// Applies the rows chosen as one change of state. Gives the new state, the import's record and
// what takes it back. nextNumber only rises.
function applyImport(state, plan, { now = Date.now(), date = today() } = {}) {
  const newId = importIdMaker(state, now);
  const items = state.items.slice();
  const indexOf = new Map(items.map((item, i) => [item.id, i]));
  const changed = new Map();
  const added = [];
  // Numbers kept from the file raise nextNumber past the highest before new ones are given out.
  let nextNumber = state.nextNumber;
  const kept = plan.rows.filter((row) => row.action === "add" && row.record.number);
  for (const row of kept) nextNumber = Math.max(nextNumber, Number(row.record.number.slice(4)) + 1);
  const change = (id, update) => {
    const i = indexOf.get(id);
    if (i === undefined) return;
    if (!changed.has(id)) changed.set(id, state.items[i]);
    items[i] = update(items[i]);
  };
  const bySale = new Map();
  let count = 0;
  for (const row of plan.rows) {
    if (!IMPORT_APPLIED.has(row.action)) continue;
    const r = row.record;
    if (row.type === "sale") {
      const sale = { status: "sold", platform: "eBay", soldPrice: r.soldPrice, shipCharged: r.shipCharged, shipCost: r.shipCost,
        fees: r.fees, soldDate: r.soldDate, importKey: r.key };
      if (row.action === "new") {
        const item = { id: newId("i"), number: itemNum(nextNumber++), name: r.title, cost: 0, askPrice: 0, ...sale, added: r.soldDate };
        added.push(item);
        bySale.set(r.key, { added: item });
      } else {
        change(row.itemId, (item) => ({ ...withPastSaleKept(item), ...sale }));
        bySale.set(r.key, { id: row.itemId });
      }
    } else if (row.type === "refund") {
      const target = row.itemId ? { id: row.itemId } : bySale.get(row.saleKey) ??
        [...bySale.entries()].find(([key]) => key.startsWith(`ebay:${r.order}:`))?.[1];
      if (!target) continue;
      const refund = { date: r.date, amount: r.amount, note: r.note };
      const update = (item) => ({ ...item, refunds: [...(Array.isArray(item.refunds) ? item.refunds : []), refund],
        ...(row.action === "return" ? { status: "listed" } : {}) });
      if (target.added) Object.assign(target.added, update(target.added));
      else change(target.id, update);
    } else {
      const item = {
        id: newId("i"), number: row.action === "renumber" || !r.number ? itemNum(nextNumber++) : r.number,
        name: r.name, cost: r.cost, askPrice: r.askPrice, platform: r.platform, status: r.status,
        soldPrice: r.soldPrice, shipCharged: r.shipCharged, shipCost: r.shipCost, fees: r.fees, added: r.added ?? date,
      };
      if (r.soldDate) item.soldDate = r.soldDate;
      if (r.purchaseDate) item.purchaseDate = r.purchaseDate;
      item.importKey = r.key;
      added.push(item);
    }
    count += 1;
  }
  const record = { id: newId("m"), date, fileName: plan.fileName, kind: plan.kind, count };
  const next = { ...state, items: [...added, ...items], nextNumber: Math.max(state.nextNumber, nextNumber) };
  next.imports = [...(Array.isArray(state.imports) ? state.imports : []), record];
  const undo = { importId: record.id, added: added.map((item) => item.id), changed: [...changed], hadImports: "imports" in state };
  return { state: next, record, undo };
}

// Takes an import back: its items removed, the items it changed as they were before, its record
// gone. nextNumber stays where it is, so a number given out is never given out again.
function undoImport(state, undo) {
  const added = new Set(undo.added);
  const before = new Map(undo.changed);
  const next = { ...state, items: state.items.filter((item) => !added.has(item.id)).map((item) => before.get(item.id) ?? item) };
  const imports = (Array.isArray(state.imports) ? state.imports : []).filter((entry) => entry.id !== undo.importId);
  if (imports.length || undo.hadImports) next.imports = imports;
  else delete next.imports;
  return next;
}
