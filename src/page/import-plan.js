"use strict";
// An import before and after "Import N": the preview's rows matched against the ledger, the
// choices on them, the one change of state that applies them, and the change that takes it back.
// Pure functions: the state passed in is never changed.

// What a row can become, as the preview's choices name it.
const IMPORT_ACTIONS = {
  match: "Record the sale on the item",
  suggested: "Record the sale on the suggested item",
  spread: "Spread the sale over the items",
  new: "Add as a new sold item",
  add: "Add the item",
  renumber: "Add under a new number",
  cost: "Add to the sale",
  refund: "Record the refund",
  return: "Record the refund and return to stock",
  skip: "Skip",
};
const IMPORT_APPLIED = new Set(["match", "suggested", "spread", "new", "add", "renumber", "cost", "refund", "return"]);

function importRow(fields) {
  return { action: "", choices: [], note: "", ...fields };
}

function sameAmounts(a, b) {
  return ["cost", "askPrice", "soldPrice", "shipCharged", "shipCost", "fees"].every((f) => cents(a[f]) === cents(b[f]));
}

// The ledger's imported sales by key; a sale spread over several items has them all.
function importedSales(state) {
  const byKey = new Map();
  for (const item of state.items) {
    if (typeof item.importKey === "string") byKey.set(item.importKey, [...(byKey.get(item.importKey) ?? []), item]);
  }
  return byKey;
}

// The keys of sales that came back to stock, each with its item: such a sale is imported
// already, and what a report adds to it never reaches the item's present sale.
function returnedSales(state) {
  const byKey = new Map();
  for (const item of state.items) {
    for (const key of importKeysOf(item)) if (key !== item.importKey && !byKey.has(key)) byKey.set(key, item);
  }
  return byKey;
}

function costKeysOf(item) {
  return Array.isArray(item.importCostKeys) ? item.importCostKeys : [];
}

// A sale imported before its costs were kept one by one holds whatever costs its report had,
// without saying which: what a report adds to it is offered, not chosen.
function costsUnknown(items) {
  return items.some((item) => !Array.isArray(item.importCostKeys) && (cents(item.fees) !== 0 || cents(item.shipCost) !== 0));
}

const IMPORT_COSTS_UNKNOWN = "This sale was imported before its costs were kept one by one: add this only if its fees and shipping paid do not hold it yet.";

// A row adding costs to a sale already in the ledger: none when all of them are recorded there.
function importCostRow(base, items, costs) {
  const missing = costs.filter((cost) => !items.some((item) => costKeysOf(item).includes(cost.key)));
  const first = { itemId: items[0].id, itemNumber: items.map((item) => item.number).join(", "), targets: items.map((item) => item.id) };
  if (!missing.length) return importRow({ ...base, status: "already", action: "skip", ...first });
  const unknown = costsUnknown(items);
  return importRow({
    ...base, type: "cost", status: "cost", costs: missing, action: unknown ? "skip" : "cost", choices: ["cost", "skip"], ...first,
    note: unknown ? IMPORT_COSTS_UNKNOWN : "",
  });
}

// Unsold items of the same name as `item`, not taken by another row, for a sale of several.
function spreadCandidates(state, item, claimed) {
  const nameKey = importNameKey(item.name);
  return state.items.filter((other) => other.id !== item.id && !isSold(other) && !claimed.has(other.id) && importNameKey(other.name) === nameKey);
}

// A sale of several under one item: spread over that many unsold items of its name when there
// are enough, the user choosing; else kept whole on the one item, as the note says.
function quantityFields(state, sale, item, claimed, choices) {
  if (!(sale.quantity > 1)) return {};
  const others = spreadCandidates(state, item, claimed).slice(0, sale.quantity - 1);
  if (others.length < sale.quantity - 1) {
    return { note: `Quantity ${sale.quantity}: the whole sale is recorded on ${text(item.number)}; there are not ${sale.quantity} unsold items named so.` };
  }
  for (const other of others) claimed.add(other.id);
  const numbers = [item, ...others].map((i) => text(i.number));
  return {
    action: "", choices: ["spread", ...choices], spreadIds: [item.id, ...others.map((other) => other.id)],
    note: `Quantity ${sale.quantity}: spread the sale over ${numbers.join(", ")}, or keep it whole on ${numbers[0]}.`,
  };
}

// Sales: an item whose number is the sale's custom label; else an unsold item of the same name,
// suggested; else the user chooses a new item or nothing. One item takes one sale. A sale in the
// ledger already may still bring costs it lacks.
function planSales(state, sales, byKey, returned) {
  const claimed = new Set();
  const byNumber = new Map(state.items.map((item) => [importNameKey(item.number), item]));
  const rows = [];
  for (const sale of sales) {
    const base = { type: "sale", record: sale, row: sale.row, name: sale.title };
    const done = byKey.get(sale.key);
    if (done) {
      rows.push(importCostRow(base, done, sale.costs));
      continue;
    }
    const back = returned.get(sale.key);
    if (back) {
      rows.push(importRow({ ...base, status: "already", action: "skip", itemId: back.id, itemNumber: back.number }));
      continue;
    }
    const labelled = sale.label ? byNumber.get(importNameKey(sale.label)) : undefined;
    if (labelled && !isSold(labelled) && !claimed.has(labelled.id)) {
      claimed.add(labelled.id);
      rows.push(importRow({ ...base, status: "matched", action: "match", choices: ["match", "skip"], itemId: labelled.id, itemNumber: labelled.number,
        ...quantityFields(state, sale, labelled, claimed, ["match", "skip"]) }));
      continue;
    }
    const note = labelled ? `${text(labelled.number)} is already sold.` : "";
    const nameKey = importNameKey(sale.title);
    const suggested = nameKey && state.items.find((item) => !isSold(item) && !claimed.has(item.id) && importNameKey(item.name) === nameKey);
    if (suggested) {
      claimed.add(suggested.id);
      const quantity = quantityFields(state, sale, suggested, claimed, ["suggested", "new", "skip"]);
      rows.push(importRow({ ...base, status: "suggested", choices: ["suggested", "new", "skip"], itemId: suggested.id, itemNumber: suggested.number,
        ...quantity, note: [note, quantity.note ?? ""].join(" ").trim() }));
      continue;
    }
    rows.push(importRow({ ...base, status: "unmatched", choices: ["new", "skip"], note: note || "Cost missing: the new item's cost is 0." }));
  }
  return rows;
}

// The sales of the ledger and of this file a cost or refund names: by order and item id, or
// every line of its order when it names no item.
// Items whose returned sale it names come in `returned`: nothing is added to those.
function importTargets(record, saleRows, byKey, returned = new Map()) {
  const ofOrder = (key) => key.startsWith(`ebay:${record.order}:`);
  const named = (key) => (record.itemId ? key === `ebay:${record.order}:${record.itemId}` || (!record.order && key.endsWith(`:${record.itemId}`)) : ofOrder(key));
  const inLedger = [...byKey].filter(([key]) => named(key)).flatMap(([, items]) => items);
  const inFile = saleRows.filter((row) => row.type === "sale" && !byKey.has(row.record.key) && !returned.has(row.record.key) && named(row.record.key));
  return { inLedger, inFile, returned: [...returned].filter(([key]) => named(key)).map(([, item]) => item) };
}

// Costs whose sale is not in this file go to the sale imported before, once.
function planCosts(costs, saleRows, byKey) {
  return costs.map((cost) => {
    const base = { type: "cost", record: cost, row: cost.row, name: cost.name };
    const { inLedger } = importTargets(cost, saleRows, byKey);
    if (!inLedger.length) return importRow({ ...base, status: "orphan", action: "skip", note: "The sale it belongs to is neither in the ledger nor in this file." });
    return importCostRow(base, inLedger, [{ key: cost.key, fees: cost.fees, shipCost: cost.shipCost }]);
  });
}

// A refund already on an item: by its key, or as a refund imported before keys were kept (same
// date and note).
function refundRecorded(items, refund) {
  return items.some((item) => allRefundsOf(item).some((f) => f.importKey === refund.key ||
    (f.importKey === undefined && f.date === refund.date && f.note === refund.note && cents(f.amount) === cents(refund.amount))));
}

// Refunds go to the sale they name, in the ledger or in this file; one naming no item of an
// order of several is shared by their prices. A full refund may return the items.
function planRefunds(refunds, saleRows, byKey, returned) {
  return refunds.map((refund) => {
    const base = { type: "refund", record: refund, row: refund.row, name: refund.note };
    const { inLedger, inFile, returned: back } = importTargets(refund, saleRows, byKey, returned);
    if (refundRecorded(back, refund)) {
      return importRow({ ...base, status: "already", action: "skip", itemId: back[0].id, itemNumber: back.map((i) => i.number).join(", ") });
    }
    if (!inLedger.length && !inFile.length) {
      return importRow({ ...base, status: "orphan", action: "skip", note: "The sale it refunds is neither in the ledger nor in this file." });
    }
    if (refundRecorded(inLedger, refund)) {
      return importRow({ ...base, status: "already", action: "skip", itemId: inLedger[0].id, itemNumber: inLedger.map((i) => i.number).join(", ") });
    }
    const sales = [...inLedger, ...inFile.map((row) => row.record)];
    const whole = sales.reduce((sum, sale) => sum + cents(sale.soldPrice) + cents(sale.shipCharged), 0);
    const full = cents(refund.amount) >= whole;
    const numbers = [...inLedger.map((item) => item.number), ...inFile.map((row) => row.itemNumber)].filter(Boolean);
    return importRow({
      ...base, status: "refund", action: "refund", choices: full ? ["refund", "return", "skip"] : ["refund", "skip"],
      itemId: inLedger[0]?.id, itemNumber: numbers.join(", "), targets: inLedger.map((item) => item.id),
      saleKeys: inFile.map((row) => row.record.key), full,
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
    const done = byKey.get(record.key)?.[0];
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
  const byKey = importedSales(state);
  const notes = [];
  if (encoding === "windows-1252") notes.push("The file is not UTF-8: it was read as Windows-1252.");
  if (file.kind === "ebayOrders") notes.push("The Orders report has no fees: fees are 0 and will need the Transaction report.");
  if (file.needsMapping) notes.push(file.needsMapping);
  let rows;
  if (file.sales) {
    const returned = returnedSales(state);
    const saleRows = planSales(state, file.sales, byKey, returned);
    rows = [...saleRows, ...planCosts(file.costs, saleRows, byKey), ...planRefunds(file.refunds, saleRows, byKey, returned)];
  } else {
    rows = planItems(state, file.items, byKey);
  }
  return {
    kind: file.kind, kindName: IMPORT_KIND_NAMES[file.kind], fileName, encoding, notes, rows,
    ignored: file.ignored, problems: file.problems, header: file.header, mapping: file.mapping ?? null,
  };
}

// A refund of a sale in this file is recorded only with its sale: until that is chosen it waits
// as the sale does, so "Import N" counts only what will be recorded.
function importCounts(plan) {
  const counts = { toImport: 0, already: 0, undecided: 0, skipped: 0 };
  const sales = new Map(plan.rows.filter((row) => row.type === "sale").map((row) => [row.record.key, row.action]));
  for (const row of plan.rows) {
    const waitsFor = row.type === "refund" && IMPORT_APPLIED.has(row.action) && !row.targets.length &&
      !row.saleKeys.some((key) => IMPORT_APPLIED.has(sales.get(key))) ? row.saleKeys.map((key) => sales.get(key)) : null;
    if (row.status === "already" || row.status === "duplicate") counts.already += 1;
    else if (waitsFor) counts[waitsFor.includes("") ? "undecided" : "skipped"] += 1;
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

// What a row is planned to do, apart from the user's choice: rows that differ between two
// plans of one file have changed with the ledger.
function importRowPlanned(row) {
  return JSON.stringify([row.type, row.row, row.status, row.itemId, row.itemNumber, row.choices, row.targets, row.spreadIds, row.saleKeys, row.costs]);
}

// A plan made again of the same file, with the choices of the earlier one where its rows are
// planned the same; `changed` names the rows that are not.
function keepImportChoices(earlier, fresh) {
  const changed = [];
  const rows = fresh.rows.map((row, i) => {
    const before = earlier.rows[i];
    if (before && importRowPlanned(before) === importRowPlanned(row)) return { ...row, action: before.action };
    changed.push(row.row);
    return { ...row, note: [IMPORT_CHANGED_NOTE, row.note].join(" ").trim() };
  });
  if (fresh.rows.length !== earlier.rows.length && !changed.length) changed.push(...fresh.rows.map((row) => row.row));
  return { plan: { ...fresh, rows }, changed };
}

const IMPORT_CHANGED_NOTE = "Changed since the preview.";

function importChangedText(changed) {
  return `The ledger changed since the preview: ${changed.length === 1 ? "row" : "rows"} ${changed.join(", ")} ${changed.length === 1 ? "is" : "are"} planned again. Check, then import.`;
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

// The sale members an import writes, with the keys of the costs they hold.
function importSaleMembers(sale, amounts = sale) {
  return { status: "sold", platform: "eBay", soldPrice: amounts.soldPrice, shipCharged: amounts.shipCharged, shipCost: amounts.shipCost,
    fees: amounts.fees, soldDate: sale.soldDate, importKey: sale.key, importCostKeys: sale.costs.map((cost) => cost.key) };
}

// A sale's amounts spread over `count` items: whole cents, what is left over on the first.
function spreadAmounts(sale, count) {
  const fields = ["soldPrice", "shipCharged", "shipCost", "fees"];
  const shares = Object.fromEntries(fields.map((field) => [field, shareCents(cents(sale[field]), Array(count).fill(1))]));
  return Array.from({ length: count }, (_, k) => Object.fromEntries(fields.map((field) => [field, shares[field][k] / 100])));
}

// Applies the rows chosen as one change of state. Gives the new state, the import's record and
// what takes it back. A row whose items are gone, or sold since, is not applied and not counted.
// nextNumber only rises.
function applyImport(state, plan, { now = Date.now(), date = today() } = {}) {
  const makeId = importIdMaker(state, now);
  const items = state.items.slice();
  const indexOf = new Map(items.map((item, i) => [item.id, i]));
  const changed = new Map();
  const added = [];
  const addedAt = new Map();
  // Numbers kept from the file raise nextNumber past the highest before new ones are given out.
  let nextNumber = state.nextNumber;
  const kept = plan.rows.filter((row) => row.action === "add" && row.record.number);
  for (const row of kept) nextNumber = Math.max(nextNumber, Number(row.record.number.slice(4)) + 1);
  const get = (id) => (addedAt.has(id) ? added[addedAt.get(id)] : items[indexOf.get(id)]);
  const update = (id, change) => {
    if (addedAt.has(id)) {
      added[addedAt.get(id)] = change(added[addedAt.get(id)]);
      return;
    }
    const i = indexOf.get(id);
    if (!changed.has(id)) changed.set(id, state.items[i]);
    items[i] = change(items[i]);
  };
  const add = (item) => {
    addedAt.set(item.id, added.length);
    added.push(item);
  };
  const bySale = new Map();
  let count = 0;
  for (const row of plan.rows) {
    if (!IMPORT_APPLIED.has(row.action)) continue;
    const r = row.record;
    if (row.action === "new") {
      const item = { id: makeId("i"), number: itemNum(nextNumber++), name: r.title, cost: 0, askPrice: 0, ...importSaleMembers(r), added: r.soldDate };
      add(item);
      bySale.set(r.key, [item.id]);
    } else if (row.type === "sale") {
      const ids = row.action === "spread" ? row.spreadIds : [row.itemId];
      if (!ids.every((id) => get(id) && !isSold(get(id)))) continue;
      const amounts = row.action === "spread" ? spreadAmounts(r, ids.length) : [r];
      ids.forEach((id, k) => update(id, (item) => ({ ...withPastSaleKept(item), ...importSaleMembers(r, amounts[k]) })));
      bySale.set(r.key, ids);
    } else if (row.type === "cost") {
      const ids = row.targets.filter((id) => get(id));
      if (!ids.length) continue;
      const weights = ids.map((id) => cents(get(id).soldPrice));
      const total = (field) => signedShares(row.costs.reduce((sum, cost) => sum + cents(cost[field]), 0), weights);
      const fees = total("fees"), shipCost = total("shipCost");
      const keys = row.costs.map((cost) => cost.key);
      ids.forEach((id, k) => update(id, (item) => ({ ...item, fees: (cents(item.fees) + fees[k]) / 100, shipCost: (cents(item.shipCost) + shipCost[k]) / 100,
        importCostKeys: [...costKeysOf(item), ...keys] })));
    } else if (row.type === "refund") {
      const ids = [...row.targets, ...row.saleKeys.flatMap((key) => bySale.get(key) ?? [])]
        .filter((id) => get(id) && (get(id).refunds === undefined || Array.isArray(get(id).refunds)));
      if (!ids.length) continue;
      const shares = shareCents(cents(r.amount), ids.map((id) => cents(get(id).soldPrice)));
      ids.forEach((id, k) => update(id, (item) => {
        const refunds = item.refunds ?? [];
        const refund = { id: newId("r", refunds), date: r.date, amount: shares[k] / 100, note: r.note, importKey: r.key };
        const refunded = { ...item, refunds: [...refunds, refund] };
        if (row.action === "return") {
          refunded.status = "listed";
          if (!pastSaleProblem(refunded)) keepPastSale(refunded);
        }
        return refunded;
      }));
    } else {
      const item = {
        id: makeId("i"), number: row.action === "renumber" || !r.number ? itemNum(nextNumber++) : r.number,
        name: r.name, cost: r.cost, askPrice: r.askPrice, platform: r.platform, status: r.status,
        soldPrice: r.soldPrice, shipCharged: r.shipCharged, shipCost: r.shipCost, fees: r.fees, added: r.added ?? date,
      };
      if (r.soldDate) item.soldDate = r.soldDate;
      if (r.purchaseDate) item.purchaseDate = r.purchaseDate;
      item.importKey = r.key;
      add(item);
    }
    count += 1;
  }
  const record = { id: makeId("m"), date, fileName: plan.fileName, kind: plan.kind, count };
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
