// Importing eBay's reports, Flipledger's own CSV and spreadsheets: reading, matching, the
// preview's rows, what lands in the state, re-import and undo. Fixtures are written from the
// reports' column lists.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { inventory, item, openPage, pageSuite } from "./harness.mjs";

const env = pageSuite();
const FIXTURES = path.resolve(import.meta.dirname, "fixtures/import");
const fixture = (name) => fs.readFileSync(path.join(FIXTURES, name), "utf8");

// The ledger the eBay reports are matched against.
const LEDGER = inventory([
  item(1, { name: "Pyrex mixing bowl set", cost: 10, askPrice: 50, status: "listed" }),
  item(2, { name: "Brass Candle  holder", cost: 4, askPrice: 30 }),
  item(3, { name: "Lamp", cost: 3, askPrice: 15, status: "listed" }),
]);

// Reads a file, plans it against `ledger`, takes `choices` (actions given to every undecided row
// that offers them, in order) and applies it at a fixed moment.
function runImport(page, text, ledger, choices = []) {
  return page.evaluate(([text, ledger, choices]) => {
    const file = readImportFile(text);
    let plan = planImport(ledger, file, { fileName: "report.csv" });
    const preview = plan.rows.map((row) => [row.row, row.type, row.status, row.action, row.itemNumber ?? null, row.name]);
    for (const action of choices) plan = chooseForUndecided(plan, action);
    const applied = applyImport(ledger, plan, { now: 1767225600000, date: "2026-12-14" });
    return { preview, plan, counts: importCounts(plan), ...applied };
  }, [text, ledger, choices]);
}

const SALE = (fields) => ({ status: "sold", platform: "eBay", ...fields });

// Labels and fees are keyed by their row's content: the test sees the keys' shape; each refund's
// id is checked apart.
const HASHED = /:(label|fee|refund):[0-9a-f]{14}(?:-\d+)?$/;
function keyed(item) {
  const out = { ...item };
  if (item.importCostKeys) out.importCostKeys = item.importCostKeys.map((key) => key.replace(HASHED, ":$1:#"));
  if (item.refunds) {
    out.refunds = item.refunds.map(({ id, ...refund }) => {
      assert.match(id, /^r\d+(?:-\d+)?$/);
      return refund;
    });
  }
  return out;
}

test("a US Transaction report: labels match numbers, titles suggest items, fees and labels land on the sales", async (t) => {
  const page = await openPage(t, env);
  const result = await runImport(page, fixture("ebay-transactions-us.csv"), LEDGER, ["suggested", "new"]);
  assert.equal(result.plan.kindName, "eBay Transaction report");
  assert.deepEqual(result.preview, [
    [5, "sale", "matched", "match", "ITM-0001", "Pyrex mixing bowl set"],
    [6, "sale", "suggested", "", "ITM-0002", "Brass candle holder"],
    [7, "sale", "matched", "match", "ITM-0003", 'Vintage lamp, "brass"'],
    [12, "sale", "unmatched", "", null, "Sterling silver spoon"],
    [13, "refund", "refund", "refund", "ITM-0001", "eBay refund R1"],
  ]);
  assert.deepEqual(result.plan.ignored, [{ row: 11, type: "Payout" }]);
  assert.deepEqual(result.plan.problems, []);
  // The full refund may return the item to stock.
  assert.deepEqual(result.plan.rows[4].choices, ["refund", "return", "skip"]);

  const [spoon, bowl, candle, lamp] = result.state.items.map(keyed);
  assert.deepEqual(spoon, {
    id: "i1767225600000", number: "ITM-0004", name: "Sterling silver spoon", cost: 0, askPrice: 0, added: "2026-09-02",
    ...SALE({ soldPrice: 1250, shipCharged: 0, shipCost: 0, fees: 160.4, soldDate: "2026-09-02", importKey: "ebay:12-33333-33333:1004",
      importCostKeys: ["ebay:12-33333-33333:1004:fees"] }),
  });
  // Fees: both final value fees, the regulatory fee and the order's promoted-listing fee.
  assert.deepEqual(bowl, {
    ...LEDGER.items[0],
    ...SALE({ soldPrice: 40, shipCharged: 8, shipCost: 7.5, fees: 7.92, soldDate: "2026-08-25", importKey: "ebay:12-11111-11111:1001",
      importCostKeys: ["ebay:12-11111-11111:1001:fees", "ebay:12-11111-11111:label:#", "ebay:12-11111-11111:fee:#"] }),
    refunds: [{ date: "2026-09-09", amount: 48, note: "eBay refund R1", importKey: "ebay:12-11111-11111:refund:R1" }],
  });
  // One label of $9.01 for two lines of $30 and $10: 6.76 and 2.25, the cent left on the first.
  assert.deepEqual(candle, {
    ...LEDGER.items[1],
    ...SALE({ soldPrice: 30, shipCharged: 5, shipCost: 6.76, fees: 4.35, soldDate: "2026-08-26", importKey: "ebay:12-22222-22222:1002",
      importCostKeys: ["ebay:12-22222-22222:1002:fees", "ebay:12-22222-22222:label:#"] }),
  });
  assert.deepEqual(lamp, {
    ...LEDGER.items[2],
    ...SALE({ soldPrice: 10, shipCharged: 0, shipCost: 2.25, fees: 1.65, soldDate: "2026-08-26", importKey: "ebay:12-22222-22222:1003",
      importCostKeys: ["ebay:12-22222-22222:1003:fees", "ebay:12-22222-22222:label:#"] }),
  });
  assert.equal(result.state.nextNumber, 5);
  assert.deepEqual(result.state.imports, [
    { id: "m1767225600000", date: "2026-12-14", fileName: "report.csv", kind: "ebayTransactions", count: 5 },
  ]);
});

test("a UK Transaction report: headers in other case with en dashes, day-first dates; every row in pounds named and skipped", async (t) => {
  const page = await openPage(t, env);
  const result = await runImport(page, fixture("ebay-transactions-uk.csv"), LEDGER, ["new"]);
  assert.equal(result.plan.kind, "ebayTransactions");
  // The file's first rows are in pounds; its one row in dollars is imported all the same.
  assert.deepEqual(result.preview, [[7, "sale", "unmatched", "", null, "Paid in dollars"]]);
  assert.deepEqual(result.plan.problems, [2, 3, 4, 5, 6, 8, 9].map((row) =>
    ({ row, message: `Row ${row}: the amounts are in GBP, the ledger's in USD; they are not converted.` })));
  assert.deepEqual(result.plan.ignored, [{ row: 10, type: "Purchase" }]);
  assert.deepEqual(result.state.items.map((i) => [i.number, i.name, i.soldPrice, i.shipCharged, i.shipCost, i.fees, i.soldDate]), [
    ["ITM-0004", "Paid in dollars", 9, 0, 0, 0, "2026-08-29"], ...LEDGER.items.map((i) => [i.number, i.name, 0, 0, 0, 0, undefined]),
  ]);
});

test("an Orders report has no fees, and a Transaction report over the same sales adds only what is new", async (t) => {
  const page = await openPage(t, env);
  const orders = await runImport(page, fixture("ebay-orders.csv"), LEDGER, ["suggested"]);
  assert.equal(orders.plan.kindName, "eBay Orders report");
  assert.deepEqual(orders.plan.notes, ["The Orders report has no fees: fees are 0 and will need the Transaction report."]);
  assert.deepEqual(orders.preview, [
    [3, "sale", "matched", "match", "ITM-0001", "Pyrex mixing bowl set"],
    [5, "sale", "suggested", "", "ITM-0002", "Brass candle holder"],
    [6, "sale", "matched", "match", "ITM-0003", 'Vintage lamp, "brass"'],
  ]);
  // The lines after the rows are not sales; the order's summary line (row 4) adds no shipping its
  // lines do not carry already.
  assert.deepEqual(orders.plan.ignored.map((r) => r.row), [8, 9]);
  // Two sold at $5.00 each.
  assert.deepEqual(orders.state.items.map((i) => [i.number, i.soldPrice, i.shipCharged, i.fees, i.soldDate]), [
    ["ITM-0001", 40, 8, 0, "2026-08-25"], ["ITM-0002", 30, 5, 0, "2026-08-26"], ["ITM-0003", 10, 0, 0, "2026-08-26"],
  ]);

  // The Transaction report brings the fees and labels of the sales the Orders report imported.
  const transactions = await runImport(page, fixture("ebay-transactions-us.csv"), orders.state, ["new"]);
  assert.deepEqual(transactions.preview.map((row) => row.slice(0, 5)), [
    [5, "cost", "cost", "cost", "ITM-0001"],
    [6, "cost", "cost", "cost", "ITM-0002"],
    [7, "cost", "cost", "cost", "ITM-0003"],
    [12, "sale", "unmatched", "", null],
    [13, "refund", "refund", "refund", "ITM-0001"],
  ]);
  assert.deepEqual(transactions.counts, { toImport: 5, already: 0, undecided: 0, skipped: 0 });
  const byNumber = Object.fromEntries(transactions.state.items.map((i) => [i.number, i]));
  assert.deepEqual(["ITM-0001", "ITM-0002", "ITM-0003"].map((n) => [n, byNumber[n].soldPrice, byNumber[n].shipCharged,
    byNumber[n].shipCost, byNumber[n].fees, byNumber[n].refunds?.length ?? 0]), [
    ["ITM-0001", 40, 8, 7.5, 7.92, 1], ["ITM-0002", 30, 5, 6.76, 4.35, 0], ["ITM-0003", 10, 0, 2.25, 1.65, 0],
  ]);
  // Once: the same report again adds nothing.
  const again = await runImport(page, fixture("ebay-transactions-us.csv"), transactions.state);
  assert.deepEqual(again.counts, { toImport: 0, already: 5, undecided: 0, skipped: 0 });
  assert.deepEqual(again.state.items, transactions.state.items);
});

test("a later month's report: fees, labels and refunds reach the sales imported before, each once, shared as their rows say", async (t) => {
  const page = await openPage(t, env);
  const first = await runImport(page, fixture("ebay-transactions-us.csv"), LEDGER, ["suggested", "new"]);
  const later = await runImport(page, fixture("ebay-transactions-later.csv"), first.state, ["new"]);
  assert.deepEqual(later.preview, [
    [6, "sale", "unmatched", "", null, "Teak tray"],
    [7, "sale", "unmatched", "", null, "Teak coaster"],
    [2, "cost", "cost", "cost", "ITM-0003", "Promoted Listings - General fee"],
    [3, "cost", "cost", "cost", "ITM-0001", "Shipping label"],
    [4, "cost", "cost", "cost", "ITM-0002, ITM-0003", "Shipping label"],
    [5, "refund", "refund", "refund", "ITM-0002, ITM-0003", "eBay refund R2"],
  ]);
  // Whatever the other rows are in, a row in euros is named and skipped.
  assert.deepEqual(later.plan.problems, [{ row: 9, message: "Row 9: the amounts are in EUR, the ledger's in USD; they are not converted." }]);
  assert.deepEqual(later.plan.ignored, []);
  const byNumber = Object.fromEntries(later.state.items.map((i) => [i.number, keyed(i)]));
  assert.deepEqual(["ITM-0001", "ITM-0002", "ITM-0003", "ITM-0005", "ITM-0006"].map((n) =>
    [n, byNumber[n].shipCost, byNumber[n].fees, (byNumber[n].refunds ?? []).map((f) => [f.date, f.amount, f.importKey])]), [
    // A second label of $4.00.
    ["ITM-0001", 11.5, 7.92, [["2026-09-09", 48, "ebay:12-11111-11111:refund:R1"]]],
    // The voided label of $9.01 takes back both shares of it; the refund naming no item is shared
    // $6.00 and $2.00 by the prices of $30 and $10.
    ["ITM-0002", 0, 4.35, [["2026-10-05", 6, "ebay:12-22222-22222:refund:R2"]]],
    // The promoted-listing fee names the item: all $1.00 on it.
    ["ITM-0003", 0, 2.65, [["2026-10-05", 2, "ebay:12-22222-22222:refund:R2"]]],
    // The fee naming item 1006 of the order goes to it alone.
    ["ITM-0005", 0, 2.3, []],
    ["ITM-0006", 0, 0.9, []],
  ]);
  assert.equal(later.record.count, 6);
  const again = await runImport(page, fixture("ebay-transactions-later.csv"), later.state);
  assert.deepEqual(again.counts, { toImport: 0, already: 6, undecided: 0, skipped: 0 });
  assert.deepEqual(again.state.items, later.state.items);

  // Sales imported before their costs were kept one by one: what a report adds is offered, not
  // chosen, since their fees may hold it already.
  const unkeyed = { ...first.state, items: first.state.items.map(({ importCostKeys, ...i }) => i) };
  const offered = await runImport(page, fixture("ebay-transactions-later.csv"), unkeyed);
  assert.deepEqual(offered.plan.rows.filter((row) => row.type === "cost").map((row) => [row.row, row.action, row.choices, row.note]),
    [2, 3, 4].map((row) => [row, "skip", ["cost", "skip"],
      "This sale was imported before its costs were kept one by one: add this only if its fees and shipping paid do not hold it yet."]));
});

test("an Orders report: a summary row's shipping is shared by the order's lines; a quantity of 3 is spread over three unsold items or kept on one", async (t) => {
  const page = await openPage(t, env);
  const mugs = inventory([item(1, { name: "Mug" }), item(2, { name: "Mug", status: "listed" }), item(3, { name: " mug" }),
    item(4, { name: "Mug", status: "sold", soldPrice: 9, soldDate: "2026-09-01" })]);
  const spread = await runImport(page, fixture("ebay-orders-summary.csv"), mugs, ["new", "spread"]);
  assert.deepEqual(spread.preview, [
    [3, "sale", "unmatched", "", null, "Oak frame"],
    [4, "sale", "unmatched", "", null, "Oak shelf"],
    [5, "sale", "matched", "", "ITM-0001", "Mug"],
  ]);
  assert.deepEqual([spread.plan.rows[2].choices, spread.plan.rows[2].note], [["spread", "match", "skip"],
    "Quantity 3: spread the sale over ITM-0001, ITM-0002, ITM-0003, or keep it whole on ITM-0001."]);
  assert.deepEqual(spread.plan.ignored, []);
  const amounts = (state) => state.items.map((i) => [i.number, i.status, i.soldPrice, i.shipCharged]);
  // $6.01 over $30 and $10: 4.51 and 1.50; $15 and $4.00 over three: whole cents, the cent left on the first.
  assert.deepEqual(amounts(spread.state), [
    ["ITM-0005", "sold", 30, 4.51], ["ITM-0006", "sold", 10, 1.5],
    ["ITM-0001", "sold", 5, 1.34], ["ITM-0002", "sold", 5, 1.33], ["ITM-0003", "sold", 5, 1.33], ["ITM-0004", "sold", 9, 0],
  ]);
  const again = await runImport(page, fixture("ebay-orders-summary.csv"), spread.state);
  assert.deepEqual(again.counts, { toImport: 0, already: 3, undecided: 0, skipped: 0 });

  const one = await runImport(page, fixture("ebay-orders-summary.csv"), mugs, ["match"]);
  assert.deepEqual(amounts(one.state).slice(0, 3), [["ITM-0001", "sold", 15, 4], ["ITM-0002", "listed", 0, 0], ["ITM-0003", "instock", 0, 0]]);

  // Too few unsold items of the name: the sale is kept whole on the one, and the row says so.
  const two = await runImport(page, fixture("ebay-orders-summary.csv"), inventory(mugs.items.filter((i) => i.number !== "ITM-0003")));
  assert.deepEqual([two.preview[2], two.plan.rows[2].note], [[5, "sale", "matched", "match", "ITM-0001", "Mug"],
    "Quantity 3: the whole sale is recorded on ITM-0001; there are not 3 unsold items named so."]);
});

test("importing the same file again adds nothing, and undo gives back the state exactly but for nextNumber", async (t) => {
  const page = await openPage(t, env);
  const ledger = { ...LEDGER, imports: [{ id: "m1", date: "2026-01-01", fileName: "old.csv", kind: "spreadsheet", count: 1 }] };
  for (const [name, choices] of [["ebay-transactions-us.csv", ["suggested", "new", "return"]],
    ["ebay-transactions-uk.csv", ["new"]], ["spreadsheet-semicolon.csv", []]]) {
    const result = await page.evaluate(([text, ledger, choices]) => {
      const before = JSON.stringify(ledger);
      let plan = planImport(ledger, readImportFile(text));
      for (const action of choices) plan = chooseForUndecided(plan, action);
      const first = applyImport(ledger, plan, { now: 5, date: "2026-12-14" });
      const again = planImport(first.state, readImportFile(text));
      const undone = undoImport(first.state, first.undo);
      return {
        unchanged: JSON.stringify(ledger) === before,
        imported: first.record.count,
        again: importCounts(again),
        againStatuses: [...new Set(again.rows.map((row) => row.status))],
        undone, nextNumber: first.state.nextNumber,
      };
    }, [fixture(name), ledger, choices]);
    assert.ok(result.unchanged, name + ": the state passed in is not changed");
    assert.ok(result.imported > 0, name);
    assert.equal(result.again.toImport, 0, name);
    assert.equal(result.again.undecided, 0, name);
    assert.equal(result.again.already, result.imported, name);
    assert.deepEqual(result.againStatuses, ["already"], name);
    assert.deepEqual(result.undone, { ...ledger, nextNumber: result.nextNumber }, name);
    assert.ok(result.nextNumber > ledger.nextNumber, name);
  }
});

test("undo of an import into a ledger without imports leaves no imports list, and keeps changes made since", async (t) => {
  const page = await openPage(t, env);
  const result = await page.evaluate((ledger) => {
    let plan = planImport(ledger, readImportFile("Name,Cost\nBox,1\nJar,2\n"));
    const first = applyImport(ledger, plan, { now: 7, date: "2026-12-14" });
    const later = { ...first.state, items: [{ ...first.state.items[3], status: "listed" }, ...first.state.items.filter((_, i) => i !== 3)] };
    return { undone: undoImport(later, first.undo), later };
  }, LEDGER);
  assert.equal("imports" in result.undone, false);
  assert.deepEqual(result.undone.items.map((i) => [i.number, i.status]), [["ITM-0002", "listed"], ["ITM-0001", "listed"], ["ITM-0003", "listed"]]);
  assert.equal(result.undone.nextNumber, 6);
});

test("Flipledger's own export comes back as the same items; duplicates and conflicts in a ledger that holds them", async (t) => {
  const page = await openPage(t, env);
  const ledger = inventory([
    item(7, { name: 'Bowl, blue "glass" – Pyrex', cost: 4.5, askPrice: 20, status: "sold", soldPrice: 18.25, shipCharged: 4,
      shipCost: 3.1, fees: 2.41, soldDate: "2026-03-02", added: "2026-02-01" }),
    item(2, { name: "Tom's lamp ü", cost: 3, askPrice: 12, status: "listed", platform: "Facebook Marketplace", added: "2026-02-03" }),
    item(5, { name: "Chair\nwith cushion", cost: 0.1, askPrice: 0.2, platform: "Not listed yet" }),
  ], 9);
  const result = await page.evaluate((ledger) => {
    state = ledger;
    const csv = csvText();
    const empty = { items: [], nextNumber: 1 };
    const intoEmpty = applyImport(empty, planImport(empty, readImportFile(csv)), { now: 9, date: "2026-12-14" });
    state = intoEmpty.state;
    const back = csvText();
    const changed = csv.replace("Tom's lamp ü", "Tom's other lamp").replace(",12.24", ",9.99");
    let plan = planImport(ledger, readImportFile(changed));
    const rows = plan.rows.map((row) => [row.status, row.action, row.choices, row.note]);
    plan = chooseForRow(plan, 1, "renumber");
    const renumbered = applyImport(ledger, plan, { now: 9, date: "2026-12-14" });
    return { csv, back, intoEmpty: intoEmpty.state, rows, renumbered: renumbered.state.items[0] };
  }, ledger);
  assert.equal(result.back, result.csv);
  assert.deepEqual(result.intoEmpty.items.map((i) => [i.number, i.name, i.status, i.platform, i.added, i.soldDate]),
    ledger.items.map((i) => [i.number, i.name, i.status, i.platform, i.added, i.soldDate]));
  // Raised past the highest number in the file.
  assert.equal(result.intoEmpty.nextNumber, 8);
  assert.deepEqual(result.rows, [
    ["duplicate", "skip", [], "Profit in the file $9.99 disagrees with its amounts ($12.24); the amounts are kept."],
    ["conflict", "skip", ["skip", "renumber"], "ITM-0002 is already in the ledger with other details."],
    ["duplicate", "skip", [], ""],
  ]);
  assert.deepEqual([result.renumbered.number, result.renumbered.name], ["ITM-0009", "Tom's other lamp"]);
});

test("a semicolon spreadsheet with decimal commas and quoted line breaks, and a Windows-1252 file, map their columns", async (t) => {
  const page = await openPage(t, env);
  const bytes = [...fs.readFileSync(path.join(FIXTURES, "windows-1252.csv"))];
  const result = await page.evaluate(([sheet, bytes]) => {
    const empty = { items: [], nextNumber: 1 };
    const one = (text, encoding) => {
      const plan = planImport(empty, readImportFile(text), { encoding });
      const applied = applyImport(empty, plan, { now: 3, date: "2026-12-14" });
      return { kind: plan.kind, mapping: plan.mapping, notes: plan.notes, problems: plan.problems,
        items: applied.state.items.map((i) => [i.number, i.name, i.cost, i.askPrice, i.status, i.platform, i.added, i.purchaseDate]) };
    };
    const decoded = decodeImportBytes(new Uint8Array(bytes));
    return { sheet: one(sheet, "utf-8"), cp1252: one(decoded.text, decoded.encoding), encoding: decoded.encoding };
  }, [fixture("spreadsheet-semicolon.csv"), bytes]);
  assert.deepEqual(result.sheet.mapping, { name: 0, cost: 1, askPrice: 2, status: 3, purchaseDate: 4 });
  assert.deepEqual(result.sheet.items, [
    ["ITM-0001", "Lamp\nwith shade", 12.5, 35, "listed", "Not listed yet", "2026-03-01", "2026-03-01"],
    ["ITM-0002", "Teapot", 3, 9.99, "instock", "Not listed yet", "2026-03-15", "2026-03-15"],
  ]);
  // Day and month cannot be told apart: the row is named and skipped.
  assert.deepEqual(result.sheet.problems, [{ row: 4, message: 'Row 4: the date "01/03/2026" in Date bought cannot be read.' }]);
  assert.equal(result.encoding, "windows-1252");
  assert.deepEqual(result.cp1252.notes, ["The file is not UTF-8: it was read as Windows-1252."]);
  assert.deepEqual(result.cp1252.items, [
    ["ITM-0001", "Café table", 15, 45, "instock", "Not listed yet", "2026-02-02", "2026-02-02"],
    ["ITM-0002", "Crème jug – blue", 2, 8, "instock", "Not listed yet", "2026-02-03", "2026-02-03"],
  ]);
});

test("bad files get a clear message and plan nothing", async (t) => {
  const page = await openPage(t, env);
  const tooMany = "Name,Cost\n" + "x,1\n".repeat(100001);
  const cases = [
    ["binary", "\u0089PNG\r\n\u001a\n\u0000\u0000\u0000\rIHDR", { problem: "This file is not a CSV file." }],
    ["one column", "just some words\nand more words\n", { problem: "This file is not a CSV file: no row has more than one column." }],
    ["empty", "\n\n", { problem: "This file is empty." }],
    ["unclosed quote", 'Name,Cost\n"Lamp,3\nBox,4\n', { problem: "Broken quoting: a quote opened on line 2 is never closed." }],
    ["text after a quote", 'Name,Cost\n"Lamp"x,3\n', { problem: "Broken quoting on line 2: text follows a closing quote." }],
    ["too many rows", tooMany, { problem: "This file has more than 100,000 rows; split it into smaller files." }],
    ["unknown header", "Foo,Bar\n1,2\n", { notes: ["Choose which column holds the items' names."], rows: 0 }],
    ["unreadable amount", "Name,Cost\nBox,abc\nJar,2\n",
      { problems: [{ row: 2, message: 'Row 2: the amount "abc" in Cost cannot be read.' }], rows: 1 }],
    ["unreadable sale date", "Transaction creation date,Type,Order number,Net amount,Item subtotal\nsoon,Order,1-2,5,5\n",
      { problems: [{ row: 2, message: 'Row 2: the date "soon" in Transaction creation date cannot be read.' }], rows: 0 }],
  ];
  for (const [name, text, expected] of cases) {
    const got = await page.evaluate((text) => {
      try {
        const plan = planImport({ items: [], nextNumber: 1 }, readImportFile(text));
        return { notes: plan.notes, problems: plan.problems, rows: plan.rows.length };
      } catch (err) {
        return { problem: err instanceof ImportProblem ? err.message : "not an ImportProblem: " + err };
      }
    }, text);
    if (expected.problem) assert.deepEqual(got, expected, name);
    else for (const key of Object.keys(expected)) assert.deepEqual(got[key], expected[key], `${name}: ${key}`);
  }
});

test("CSV cells, amounts and dates are read as written", async (t) => {
  const page = await openPage(t, env);
  const got = await page.evaluate(() => ({
    csv: [
      'a,"b,c","d ""e"""\r\n"x\ny",,z\n',
      "a;b\n1,5;2\n",
      "a\tb\tc\n1\t\t3",
      "a,b,\n",
    ].map((text) => parseCsv(text)),
    amounts: ["$1,234.56", "£12.00", "-3.20", "(3.20)", "-$0.30", "US $5", "12,50 €", "1.234,56", "1,234", "--", "",
      "12..00", "abc", "1,23,4", "€-2"].map(importAmount),
    dates: ["Aug 25, 2026", "25 Aug 2026", "Aug-25-26", "2026-08-25", "2026-08-25T10:00:00Z", "Sept 3, 2026",
      "13/02/2026", "02/13/2026", "01/03/2026", "Feb 30, 2026", "--", "tomorrow"].map(importDate),
  }));
  assert.deepEqual(got.csv, [
    { rows: [["a", "b,c", 'd "e"'], ["x\ny", "", "z"]], lines: [1, 2], delimiter: "," },
    { rows: [["a", "b"], ["1,5", "2"]], lines: [1, 2], delimiter: ";" },
    { rows: [["a", "b", "c"], ["1", "", "3"]], lines: [1, 2], delimiter: "\t" },
    { rows: [["a", "b", ""]], lines: [1], delimiter: "," },
  ]);
  assert.deepEqual(got.amounts, [1234.56, 12, -3.2, -3.2, -0.3, 5, 12.5, 1234.56, 1234, null, null, NaN, NaN, NaN, -2]);
  assert.deepEqual(got.dates, ["2026-08-25", "2026-08-25", "2026-08-25", "2026-08-25", "2026-08-25", "2026-09-03",
    "2026-02-13", "2026-02-13", undefined, undefined, null, undefined]);
});

// Files made to hurt the reader: huge cells, nothing but line ends or quotes, a quote left open
// at the end of a long file, rows and columns at and past their bounds. Each ends with its
// message or with what it holds; built in the page, so megabytes do not cross to the test.
test("hostile files end with their message or what they hold", async (t) => {
  const page = await openPage(t, env);
  const cases = [
    ["a 20 MB quoted cell", ["Name,Cost\n\"", ["x", 20e6], "\",1\n"], { rows: 1, nameLength: 20e6 }],
    ["a 20 MB cell without quotes", ["Name,Cost\n", ["y", 20e6], ",1\n"], { rows: 1, nameLength: 20e6 }],
    ["exactly 100,000 rows", ["Name,Cost\n", ["x,1\n", 100000]], { rows: 100000, nameLength: 1 }],
    ["a quote left open after 100,000 rows", ["Name,Cost\n", ["x,1\n", 100000], "\""],
      { problem: "Broken quoting: a quote opened on line 100002 is never closed." }],
    ["a NUL after 100,000 rows", ["Name,Cost\n", ["x,1\n", 100000], "\u0000"], { problem: "This file is not a CSV file." }],
    ["rows of empty quoted cells count as rows", [["\"\",\"\"\n", 200000]],
      { problem: "This file has more than 100,000 rows; split it into smaller files." }],
    ["10 million line feeds", [["\n", 10e6]], { problem: "This file is empty." }],
    ["5 million line ends of every kind", [["\r\n\r", 5e6]], { problem: "This file is empty." }],
    ["blank lines between rows are not counted", ["Name,Cost\n", ["\r\n", 3e6], "x,1"], { rows: 1, nameLength: 1 }],
    ["blank lines before a semicolon header", [["\n", 3], "Name;Cost\nBox;1\n"], { rows: 1, nameLength: 3 }],
    ["a million quotes", [["\"", 1e6]], { problem: "This file is not a CSV file: no row has more than one column." }],
    ["a million and one quotes", [["\"", 1e6 + 1]], { problem: "Broken quoting: a quote opened on line 1 is never closed." }],
    ["1,000 columns", [["Col,", 999], "Name\n", ["1,", 999], "Box\n"], { rows: 1, nameLength: 3 }],
    ["1,001 columns", [["Col,", 1000], "Name\n"], { problem: "Line 1 has more than 1,000 columns." }],
    ["a row of 10 million separators", ["Name,Cost\nBox,1\n", [",", 10e6]], { problem: "Line 3 has more than 1,000 columns." }],
  ];
  for (const [name, parts, expected] of cases) {
    const got = await page.evaluate((parts) => {
      const text = parts.map((part) => (Array.isArray(part) ? part[0].repeat(part[1]) : part)).join("");
      try {
        const file = readImportFile(text, (header) => ({ name: header.findIndex((cell) => cell === "Name") }));
        const plan = planImport({ items: [], nextNumber: 1 }, file);
        return { rows: plan.rows.length, nameLength: plan.rows[0]?.name.length };
      } catch (err) {
        return { problem: err instanceof ImportProblem ? err.message : "not an ImportProblem: " + err };
      }
    }, parts);
    assert.deepEqual(got, expected, name);
  }
});

// Random text of the characters that matter to CSV (a seeded generator, so a failure repeats):
// it reads as rows or is refused with a message; rows read come back the same when written
// again with every cell quoted.
test("random text reads as rows that write back to the same rows, or gets a message", async (t) => {
  const page = await openPage(t, env);
  const failures = await page.evaluate(() => {
    let seed = 0x5eed;
    const random = () => {
      seed = (seed + 0x6d2b79f5) | 0;
      let r = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      r = (r + Math.imul(r ^ (r >>> 7), 61 | r)) ^ r;
      return ((r ^ (r >>> 14)) >>> 0) / 4294967296;
    };
    const pieces = ['"', '""', ",", ",", ";", "\t", "\n", "\r", "\r\n", "a", "a", "é", "1", "1", " ", "\ufeff"];
    const quoted = (cell) => '"' + cell.replaceAll('"', '""') + '"';
    const failures = [];
    for (let n = 0; n < 2000; n++) {
      let text = "";
      const length = Math.floor(random() * 80);
      for (let k = 0; k < length; k++) text += pieces[Math.floor(random() * pieces.length)];
      const attempt = (read) => {
        try {
          return read();
        } catch (err) {
          if (!(err instanceof ImportProblem)) failures.push({ text, error: String(err) });
          return null;
        }
      };
      attempt(() => planImport({ items: [], nextNumber: 1 }, readImportFile(text)));
      const read = attempt(() => parseCsv(text));
      if (!read || read.rows.length === 0) continue;
      const rising = read.lines.length === read.rows.length && read.lines.every((line, i) => i === 0 || line > read.lines[i - 1]);
      if (!rising) failures.push({ text, rows: read.rows, lines: read.lines });
      // A first row of one cell shows no separator: the comma is taken, and only then is the
      // file written again read with the same one.
      if (read.rows[0].length === 1 && read.delimiter !== ",") continue;
      const again = parseCsv(read.rows.map((row) => row.map(quoted).join(read.delimiter)).join("\n"));
      if (JSON.stringify(again.rows) !== JSON.stringify(read.rows) || again.delimiter !== read.delimiter) {
        failures.push({ text, rows: read.rows, again: again.rows });
      }
    }
    return failures;
  });
  assert.deepEqual(failures, []);
});

// ---- The import view ----

function previewRows(page) {
  return page.$$eval("#importRows tr", (rows) => rows.map((row) => {
    const cells = [...row.cells].map((cell) => cell.firstChild ? cell.firstChild.textContent : "");
    const select = row.querySelector("select");
    return [...cells.slice(0, 2), cells[3], cells[4], select ? select.value : null];
  }));
}

async function waitForToast(page, before) {
  await page.waitForFunction((n) => window.__toasts.length > n, before);
  return (await page.evaluate(() => window.__toasts)).at(-1);
}

test("in a browser: the file input, the preview, Import N, the same file again, and Undo import", async (t) => {
  const page = await openPage(t, env, { stored: LEDGER });
  await page.click("#importButton");
  assert.ok(await page.isVisible("#importOverlay"));
  assert.ok(await page.isVisible("#importFile"));
  assert.ok(await page.isHidden("#importChoose"));
  await page.setInputFiles("#importFile", path.join(FIXTURES, "ebay-transactions-us.csv"));
  await page.waitForSelector("#importPreview:not([hidden])");
  assert.equal(await page.textContent("#importSummary"),
    "eBay Transaction report · ebay-transactions-us.csv · 3 to import · 2 to choose");
  assert.deepEqual(await previewRows(page), [
    ["5", "Pyrex mixing bowl set", "ITM-0001", "Matched by item number", "match"],
    ["6", "Brass candle holder", "ITM-0002", "Same name: confirm", ""],
    ["7", 'Vintage lamp, "brass"', "ITM-0003", "Matched by item number", "match"],
    ["12", "Sterling silver spoon", "", "No item matches", ""],
    ["13", "eBay refund R1", "ITM-0001", "Refund", "refund"],
  ]);
  assert.equal(await page.textContent("#importRun"), "Import 3");
  // Nothing changes before "Import N".
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("inventory-data"))), LEDGER);

  await page.click("#importConfirmAll");
  await page.click("#importAddAll");
  await page.selectOption('#importRows tr[data-row="13"] select', "return");
  assert.equal(await page.textContent("#importRun"), "Import 5");
  const before = (await page.evaluate(() => window.__toasts)).length;
  await page.click("#importRun");
  assert.equal(await waitForToast(page, before), "Imported 5 from ebay-transactions-us.csv");
  const saved = JSON.parse(await page.evaluate(() => localStorage.getItem("inventory-data")));
  assert.deepEqual(saved.items.map((i) => [i.number, i.status, i.soldPrice, i.shipCost, i.fees]), [
    ["ITM-0004", "sold", 1250, 0, 160.4], ["ITM-0001", "listed", 0, 0, 0],
    ["ITM-0002", "sold", 30, 6.76, 4.35], ["ITM-0003", "sold", 10, 2.25, 1.65],
  ]);
  // The returned sale is kept whole among the item's past sales, with the refund that returned it.
  const [returned] = saved.items[1].pastSales;
  assert.deepEqual([returned.soldPrice, returned.shipCost, returned.fees, returned.refunds.map((f) => f.note)],
    [40, 7.5, 7.92, ["eBay refund R1"]]);
  assert.equal(saved.items[1].importKey, undefined);
  assert.equal(saved.imports.length, 1);
  const spoon = await page.$$eval("#list .item", (items) => [...items[0].querySelectorAll(".meta span")].map((s) => s.textContent));
  assert.ok(spoon.includes("cost missing"), String(spoon));

  // The preview now shows every row as already imported.
  assert.equal(await page.textContent("#importSummary"), "eBay Transaction report · ebay-transactions-us.csv · 0 to import · 5 already imported");
  assert.ok(await page.isDisabled("#importRun"));

  assert.ok(await page.isVisible("#importUndo"));
  const beforeUndo = (await page.evaluate(() => window.__toasts)).length;
  await page.click("#importUndo");
  assert.equal(await waitForToast(page, beforeUndo), "Import undone");
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("inventory-data"))), { ...LEDGER, nextNumber: 5 });
  assert.ok(await page.isHidden("#importUndo"));
  assert.deepEqual(page.errors, []);
});

test("in a browser: a ledger changed since the preview is planned again and shown before anything is written", async (t) => {
  const page = await openPage(t, env, { stored: LEDGER });
  await page.click("#importButton");
  await page.setInputFiles("#importFile", path.join(FIXTURES, "ebay-transactions-us.csv"));
  await page.waitForSelector("#importPreview:not([hidden])");
  await page.click("#importConfirmAll");
  assert.equal(await page.textContent("#importRun"), "Import 4");
  // Another window sells ITM-0001 by hand and deletes ITM-0003; this window takes its save in.
  const changed = await page.evaluate(() => {
    state = { ...state, items: state.items.filter((i) => i.number !== "ITM-0003")
      .map((i) => (i.number === "ITM-0001" ? { ...i, status: "sold", soldPrice: 45, soldDate: "2026-08-20", platform: "Facebook Marketplace" } : i)) };
    return JSON.stringify(state);
  });
  const stored = await page.evaluate(() => localStorage.getItem("inventory-data"));
  await page.click("#importRun");
  await page.waitForFunction(() => document.querySelector("#importNotes").textContent.includes("changed since the preview"));
  assert.equal(await page.textContent("#importNotes"), "The ledger changed since the preview: rows 5, 7, 13 are planned again. Check, then import.");
  assert.equal(await page.evaluate(() => localStorage.getItem("inventory-data")), stored);
  assert.equal(await page.evaluate(() => JSON.stringify(state)), changed);
  // The candle's confirmation is kept; the refund waits for its sale, which no item takes now.
  assert.deepEqual((await previewRows(page)).map((row) => [row[0], row[3], row[4]]), [
    ["5", "No item matches", ""], ["6", "Same name: confirm", "suggested"], ["7", "No item matches", ""],
    ["12", "No item matches", ""], ["13", "Refund", "refund"],
  ]);
  assert.equal(await page.textContent("#importRun"), "Import 1");
  const before = (await page.evaluate(() => window.__toasts)).length;
  await page.click("#importRun");
  assert.equal(await waitForToast(page, before), "Imported 1 from ebay-transactions-us.csv");
  const saved = JSON.parse(await page.evaluate(() => localStorage.getItem("inventory-data")));
  assert.deepEqual(saved.items.map((i) => [i.number, i.status, i.soldPrice, i.platform]), [
    ["ITM-0001", "sold", 45, "Facebook Marketplace"], ["ITM-0002", "sold", 30, "eBay"],
  ]);
  assert.deepEqual(saved.imports.map((r) => r.count), [1]);
  assert.deepEqual(page.errors, []);
});

test("in the program: the Open dialog, the host's reader, a backup kept before the one save", async (t) => {
  const path1 = "/home/u/Downloads/transactions.csv";
  const host = {
    store: { "inventory-data": LEDGER }, backups: [], openPath: path1,
    files: { [path1]: { text: fixture("ebay-transactions-uk.csv"), encoding: "windows-1252" } },
  };
  const page = await openPage(t, env, { host });
  await page.click("#importButton");
  assert.ok(await page.isHidden("#importFileField"));
  await page.click("#importChoose");
  await page.waitForSelector("#importPreview:not([hidden])");
  assert.equal(await page.textContent("#importNotes"), "The file is not UTF-8: it was read as Windows-1252.");
  assert.equal(await page.textContent("#importSummary"),
    "eBay Transaction report · transactions.csv · 0 to import · 1 to choose · 7 cannot be read");
  // The user may refuse the whole import over the rows that cannot be read.
  await page.check("#importStrict");
  assert.ok(await page.isDisabled("#importRun"));
  await page.uncheck("#importStrict");
  await page.click("#importAddAll");
  const callsBefore = (await page.evaluate(() => window.__host.calls)).length;
  const before = (await page.evaluate(() => window.__toasts)).length;
  await page.click("#importRun");
  assert.equal(await waitForToast(page, before), "Imported 1 from transactions.csv");
  const calls = (await page.evaluate(() => window.__host.calls)).slice(callsBefore).map((c) => c[0]);
  assert.deepEqual(calls, ["backup.keep", "store.set", "store.save"]);
  // The copy of the file as it is, noted as the one kept before an import.
  assert.deepEqual((await page.evaluate(() => window.__host.calls)).slice(callsBefore)[0], ["backup.keep", null, "import"]);
  const opened = (await page.evaluate(() => window.__host.calls)).find((c) => c[0] === "dialog.open");
  assert.deepEqual(opened[1].filters, [{ name: "CSV", extensions: ["csv", "txt", "tsv"] }, { name: "All files", extensions: ["*"] }]);
  const file = await page.evaluate(() => window.__host.file["inventory-data"]);
  assert.deepEqual(file.items.map((i) => i.number), ["ITM-0004", "ITM-0001", "ITM-0002", "ITM-0003"]);
});

test("in the program: a backup that cannot be kept, or a file that cannot be read, changes nothing", async (t) => {
  const path1 = "/home/u/big.csv";
  const cases = [
    { fail: { "backup.keep": "No space left on device (os error 28)" }, toast: "Could not keep a backup — nothing was imported" },
    { fail: { "fs.readText": "file is larger than 50 MiB: " + path1 }, problem: "This file is larger than 50 MiB." },
    { fail: { "fs.readText": "not a regular file: " + path1 }, problem: "Could not read the file: not a regular file: " + path1 },
  ];
  for (const c of cases) {
    const host = { store: { "inventory-data": LEDGER }, backups: [], openPath: path1, fail: c.fail,
      files: { [path1]: { text: "Name,Cost\nBox,1\n", encoding: "utf-8" } } };
    const page = await openPage(t, env, { host });
    await page.click("#importButton");
    await page.click("#importChoose");
    if (c.problem) {
      await page.waitForSelector("#importProblem:not([hidden])");
      assert.equal(await page.textContent("#importProblem"), c.problem);
      assert.ok(await page.isHidden("#importPreview"));
    } else {
      await page.waitForSelector("#importPreview:not([hidden])");
      const before = (await page.evaluate(() => window.__toasts)).length;
      await page.click("#importRun");
      assert.equal(await waitForToast(page, before), c.toast);
    }
    const calls = (await page.evaluate(() => window.__host.calls)).map((call) => call[0]);
    assert.equal(calls.includes("store.set"), false, JSON.stringify(c.fail));
  }
});

test("the view at 700 × 500: text from the file shown as text, columns mapped and remembered, Escape closes", async (t) => {
  const page = await openPage(t, env, { context: { viewport: { width: 700, height: 500 } } });
  await page.click("#importButton");
  const sheet = 'Thing,Paid\n"<img src=x onerror=""window.__x=1"">",2\n';
  await page.setInputFiles("#importFile", { name: "things.csv", mimeType: "text/csv", buffer: Buffer.from(sheet) });
  await page.waitForSelector("#importPreview:not([hidden])");
  assert.equal(await page.textContent("#importNotes"), "Choose which column holds the items' names.");
  assert.ok(await page.isDisabled("#importRun"));
  await page.selectOption("#importMap-name", "0");
  await page.selectOption("#importMap-cost", "1");
  assert.deepEqual(await previewRows(page), [["2", '<img src=x onerror="window.__x=1">', "", "New item", "add"]]);
  assert.equal(await page.$$eval("#importOverlay img", (imgs) => imgs.length), 0);

  // Every control of the view can be reached at this size: the head stays, the body scrolls.
  const box = await page.$eval(".dialog.import-view", (el) => el.getBoundingClientRect().toJSON());
  assert.ok(box.top >= 0 && box.bottom <= 500 && box.left >= 0 && box.right <= 700, JSON.stringify(box));
  const run = await page.$eval("#importRun", (el) => el.getBoundingClientRect().toJSON());
  assert.ok(run.bottom <= 500 && run.right <= 700, JSON.stringify(run));

  // The same headers again: the mapping is remembered.
  await page.setInputFiles("#importFile", { name: "more.csv", mimeType: "text/csv", buffer: Buffer.from("Thing,Paid\nJar,3\n") });
  await page.waitForFunction(() => document.querySelector("#importSummary").textContent.includes("more.csv"));
  assert.deepEqual(await page.$eval("#importMap-name", (s) => s.value), "0");
  assert.deepEqual(await previewRows(page), [["2", "Jar", "", "New item", "add"]]);

  await page.keyboard.press("Escape");
  assert.ok(await page.isHidden("#importOverlay"));
  assert.equal(await page.evaluate(() => document.activeElement.id), "importButton");
  assert.equal(await page.evaluate(() => window.__x), undefined);
});

// What the preview cuts off: each Choice select narrower than its own longest choice (measured
// by a copy of it sized to its options beside it), a cell whose content spills out of it, an
// amount broken over two lines, and
// the table wider than its view (or, where it may scroll, the view's body wider than itself).
function previewClipping(page, tableMayScroll) {
  return page.evaluate((mayScroll) => {
    const cut = [];
    for (const select of document.querySelectorAll("#importRows select")) {
      const copy = select.cloneNode(true);
      copy.style.cssText = "position: absolute; visibility: hidden; width: auto; min-width: 0; max-width: none";
      select.parentElement.append(copy);
      const needed = copy.getBoundingClientRect().width;
      copy.remove();
      const shown = select.getBoundingClientRect().width;
      if (shown + 0.5 < needed || select.scrollWidth > select.clientWidth) {
        cut.push(`${select.getAttribute("aria-label")}: ${select.selectedOptions[0].text} in ${shown} of ${needed}`);
      }
    }
    for (const cell of document.querySelectorAll(".import-table th, .import-table td")) {
      if (cell.scrollWidth > cell.clientWidth) cut.push(`cell "${cell.textContent}": ${cell.scrollWidth} in ${cell.clientWidth}`);
    }
    // An amount, a sum or a date broken over two lines is cut too; the parts are split by " · ".
    for (const cell of document.querySelectorAll("#importRows td:nth-child(3)")) {
      const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (const part of node.data.matchAll(/[^\u00b7]+/g)) {
          const piece = part[0].trim();
          if (!piece) continue;
          const range = document.createRange();
          const start = part.index + part[0].indexOf(piece);
          range.setStart(node, start);
          range.setEnd(node, start + piece.length);
          const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
          if (lines.size > 1) cut.push(`amount "${piece}" over ${lines.size} lines`);
        }
      }
    }
    const wrap = document.querySelector("#importPreview .table-wrap");
    const body = document.querySelector(".import-body");
    if (!mayScroll && wrap.scrollWidth > wrap.clientWidth) cut.push(`table: ${wrap.scrollWidth} in ${wrap.clientWidth}`);
    if (body.scrollWidth > body.clientWidth) cut.push(`view: ${body.scrollWidth} in ${body.clientWidth}`);
    return cut;
  }, tableMayScroll);
}

// The preview with the longest choices chosen: a refund that returns the item, a suggestion
// confirmed, a sale of three spread over its items.
async function previewWithLongestChoices(page, file) {
  await page.click("#importButton");
  await page.setInputFiles("#importFile", path.join(FIXTURES, file));
  await page.waitForSelector("#importPreview:not([hidden])");
  if (file === "ebay-orders-summary.csv") {
    await page.selectOption('#importRows tr[data-row="5"] select', "spread");
    return ["Spread the sale over the items"];
  }
  await page.click("#importConfirmAll");
  await page.selectOption('#importRows tr[data-row="13"] select', "return");
  return ["Record the sale on the suggested item", "Record the refund and return to stock"];
}

const MUGS = inventory([item(1, { name: "Mug" }), item(2, { name: "Mug", status: "listed" }), item(3, { name: " mug" })]);

for (const colorScheme of ["light", "dark"]) {
  test(`the preview's choices fit: whole at 1100 × 780, the table scrolling at 700 × 500 if it must (${colorScheme})`, async (t) => {
    for (const [width, height, mayScroll] of [[1100, 780, false], [700, 500, true]]) {
      for (const [ledger, file] of [[LEDGER, "ebay-transactions-us.csv"], [MUGS, "ebay-orders-summary.csv"]]) {
        const page = await openPage(t, env, { stored: ledger, context: { viewport: { width, height }, colorScheme } });
        const chosen = await previewWithLongestChoices(page, file);
        const shown = await page.$$eval("#importRows select", (selects) => selects.map((s) => s.selectedOptions[0].text));
        for (const choice of chosen) assert.ok(shown.includes(choice), `${choice} in ${shown}`);
        assert.deepEqual(await previewClipping(page, mayScroll), [], `${file} at ${width} × ${height}`);
      }
    }
  });
}
