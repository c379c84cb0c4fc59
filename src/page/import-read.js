"use strict";
// What an import file holds: its kind, recognised from the header row, and its rows as sales,
// refunds and items. Pure functions over the rows that parseCsv gives.

const IMPORT_KIND_NAMES = {
  flipledger: "Flipledger CSV export",
  ebayTransactions: "eBay Transaction report",
  ebayOrders: "eBay Orders report",
  spreadsheet: "Spreadsheet",
};

const EBAY_TRANSACTION_COLUMNS = {
  date: "transaction creation date", type: "type", order: "order number", itemId: "item id",
  txn: "transaction id", title: "item title", label: "custom label", quantity: "quantity",
  subtotal: "item subtotal", shipping: "shipping and handling", sellerTax: "seller collected tax",
  ebayTax: "ebay collected tax", gross: "gross transaction amount", net: "net amount",
  currency: "transaction currency",
};
const EBAY_FEE_COLUMNS = ["final value fee - fixed", "final value fee - variable", "regulatory operating fee",
  'very high "item not as described" fee', "below standard performance fee", "international fee",
  "deposit processing fee"];
const EBAY_ORDER_COLUMNS = {
  order: "order number", itemId: "item number", title: "item title", label: "custom label", quantity: "quantity",
  soldFor: "sold for", shipping: "shipping and handling", ebayTax: "ebay collected tax", date: "sale date",
};
// The fields a spreadsheet's columns map to, with the header names that guess each.
const IMPORT_SHEET_FIELDS = [
  { field: "name", label: "Name", guesses: ["name", "item name", "item", "title", "item title", "description"] },
  { field: "cost", label: "Cost", guesses: ["cost", "purchase price", "paid", "price paid", "cost of goods", "cogs", "buy price"] },
  { field: "askPrice", label: "Asking price", guesses: ["asking price", "ask", "asking", "list price", "listing price", "price"] },
  { field: "status", label: "Status", guesses: ["status", "state"] },
  { field: "platform", label: "Platform", guesses: ["platform", "marketplace", "venue", "sold on", "channel"] },
  { field: "purchaseDate", label: "Purchase date", guesses: ["purchase date", "date purchased", "bought", "date bought", "date added", "added"] },
  { field: "soldDate", label: "Sold date", guesses: ["sold date", "date sold", "sale date", "sold on date"] },
  { field: "soldPrice", label: "Sold price", guesses: ["sold price", "sold for", "sale price", "sold"] },
  { field: "shipCharged", label: "Shipping charged", guesses: ["shipping charged", "shipping income", "postage charged"] },
  { field: "shipCost", label: "Shipping paid", guesses: ["shipping paid", "shipping cost", "postage paid", "postage", "label cost"] },
  { field: "fees", label: "Fees", guesses: ["fees", "fee", "platform fees", "selling fees", "ebay fees"] },
];
const IMPORT_AMOUNT_FIELDS = ["cost", "askPrice", "soldPrice", "shipCharged", "shipCost", "fees"];

function importColumnsOf(header) {
  const at = new Map();
  header.forEach((cell, index) => {
    const key = importHeaderKey(cell);
    if (!at.has(key)) at.set(key, index);
  });
  return at;
}

function importKindOfHeader(header) {
  const at = importColumnsOf(header);
  const has = (...names) => names.every((name) => at.has(name));
  if (CSV_COLUMNS.every((name) => at.has(importHeaderKey(name)))) return "flipledger";
  if (has("transaction creation date", "type", "order number", "net amount")) return "ebayTransactions";
  if (has("order number", "item number", "sold for", "sale date")) return "ebayOrders";
  return "spreadsheet";
}

// The header is the first row of a known kind among the first rows (eBay's reports may start
// with a few lines about the report), else the first row.
function importHeaderAt(rows) {
  const limit = Math.min(rows.length, 30);
  for (let i = 0; i < limit; i++) if (importKindOfHeader(rows[i]) !== "spreadsheet") return i;
  return 0;
}

// Readers of rows' cells by field, the columns found once per file. Reading an amount or a date
// that cannot be read records the problem, naming the row and the column.
function importRowReaders(header, columns) {
  const at = importColumnsOf(header);
  const indexOf = (field) => at.get(columns[field] ?? field);
  // A report repeats a few dozen dates over thousands of rows.
  const dates = new Map();
  const dateOf = (value) => {
    if (!dates.has(value)) dates.set(value, importDate(value));
    return dates.get(value);
  };
  return (cells, rowNumber, problems) => {
    const cell = (field) => {
      const index = indexOf(field);
      return index === undefined ? "" : String(cells[index] ?? "");
    };
    let failed = false;
    const fail = (field, what) => {
      if (!failed) {
        problems.push({ row: rowNumber, message: `Row ${rowNumber}: the ${what} "${cell(field)}" in ${header[indexOf(field)]} cannot be read.` });
      }
      failed = true;
    };
    return {
      // eBay writes "--" in an empty cell.
      text: (field) => cell(field).trim().replace(/^--$/, ""),
      amount: (field) => {
        const value = importAmount(cell(field));
        if (Number.isNaN(value)) fail(field, "amount");
        return Number.isNaN(value) ? null : value;
      },
      date: (field) => {
        const value = dateOf(cell(field));
        if (value === undefined) fail(field, "date");
        return value ?? null;
      },
      get failed() {
        return failed;
      },
    };
  };
}

function cents(value) {
  return Math.round(num(value) * 100);
}

// Whole cents shared in proportion to weights, to the cent; what rounding leaves goes to the first.
function shareCents(total, weights) {
  const sum = weights.reduce((a, b) => a + Math.max(0, b), 0);
  const parts = weights.map((w) => (sum > 0 ? Math.floor(total * Math.max(0, w) / sum) : Math.floor(total / weights.length)));
  parts[0] += total - parts.reduce((a, b) => a + b, 0);
  return parts;
}

// The currency an amount cell names by its symbol or code ("$", "£", "US $"), or "".
function currencyMark(value) {
  return String(value ?? "").replace(/[\d.,'\s\u00a0()\-−–]/g, "");
}

// The ledger's amounts are dollars: a row in another currency is refused with its number, never
// converted, whatever the other rows are in. Rows that name none pass.
const IMPORT_DOLLARS = new Set(["", "USD", "$", "US$", "USD$"]);

function inLedgerCurrency(rowCurrency, rowNumber, problems) {
  if (IMPORT_DOLLARS.has(rowCurrency.toUpperCase())) return true;
  problems.push({ row: rowNumber, message: `Row ${rowNumber}: the amounts are in ${rowCurrency}, the ledger's in USD; they are not converted.` });
  return false;
}

// How many a sale row sold; 1 when the cell says nothing readable.
function importQuantity(value) {
  return Math.max(1, Math.trunc(importAmount(value) || 1));
}

// A key for a row that carries no id of its own: its content, and which of its identical copies
// in the file it is, so the same row in an overlapping report gets the same key.
function importRowKeys() {
  const seen = new Map();
  return (cells) => {
    const hash = importHash(cells.join("\u0001"));
    const n = (seen.get(hash) ?? 0) + 1;
    seen.set(hash, n);
    return n === 1 ? hash : hash + "-" + n;
  };
}

// An amount of the report signed as a cost: a charge (negative in the report) raises it, a
// credit (a voided label, a fee given back) lowers it.
function costCents(net, gross) {
  return -cents(net ?? gross);
}

// eBay's Transaction report: "Order" rows are sales (one per line item), "Shipping label" rows the
// postage the seller paid for an order, "Other fee" rows fees of the item or order they name,
// "Refund" rows refunds; every other type is listed as ignored. Each cost (a sale's own fees, a
// label, a fee) has a key of its own. Costs of a sale in this file are put on it; the others are
// given as `costs`, for the sale imported before.
function readEbayTransactions(header, rows, lines) {
  const problems = [], ignored = [], sales = [], refunds = [], loose = [];
  const reader = importRowReaders(header, EBAY_TRANSACTION_COLUMNS);
  const rowKey = importRowKeys();
  rows.forEach((cells, i) => {
    const rowNumber = lines[i];
    const r = reader(cells, rowNumber, problems);
    const type = r.text("type").toLowerCase();
    if (!["order", "shipping label", "other fee", "refund"].includes(type)) {
      ignored.push({ row: rowNumber, type: r.text("type") || "(no type)" });
      return;
    }
    if (!inLedgerCurrency(r.text("currency") || currencyMark(r.text("gross")), rowNumber, problems)) return;
    const order = r.text("order"), itemId = r.text("itemId"), date = r.date("date");
    const net = r.amount("net"), gross = r.amount("gross");
    const key = rowKey(cells);
    if (type === "order") {
      const subtotal = r.amount("subtotal"), shipping = r.amount("shipping");
      const fees = EBAY_FEE_COLUMNS.reduce((sum, column) => sum + Math.abs(cents(r.amount(column))), 0);
      if (r.failed) return;
      if (!date) {
        problems.push({ row: rowNumber, message: `Row ${rowNumber}: the sale has no date.` });
        return;
      }
      const saleKey = `ebay:${order}:${itemId}`;
      sales.push({
        row: rowNumber, key: saleKey, order, itemId, title: r.text("title"), label: r.text("label"),
        quantity: importQuantity(r.text("quantity")), soldDate: date, soldPrice: cents(subtotal), shipCharged: cents(shipping),
        costs: fees ? [{ key: saleKey + ":fees", fees, shipCost: 0 }] : [],
      });
    } else if (r.failed) {
      return;
    } else if (type === "shipping label") {
      if (!order) ignored.push({ row: rowNumber, type: r.text("type") + " without an order" });
      else loose.push({ row: rowNumber, key: `ebay:${order}:label:${key}`, order, itemId, name: "Shipping label", date, fees: 0, shipCost: costCents(net, gross) });
    } else if (type === "other fee") {
      if (!order && !itemId) ignored.push({ row: rowNumber, type: r.text("type") + " without an order or item" });
      else loose.push({ row: rowNumber, key: `ebay:${order}:fee:${key}`, order, itemId, name: r.text("title") || r.text("type"), date, fees: costCents(net, gross), shipCost: 0 });
    } else {
      const subtotal = r.amount("subtotal"), shipping = r.amount("shipping");
      const given = Math.abs(cents(subtotal)) + Math.abs(cents(shipping)) || Math.abs(cents(gross ?? net));
      if (!date) {
        problems.push({ row: rowNumber, message: `Row ${rowNumber}: the refund has no date.` });
        return;
      }
      const txn = r.text("txn");
      refunds.push({ row: rowNumber, key: `ebay:${order}:refund:${txn || key}`, order, itemId, date, amount: given / 100, note: "eBay refund " + (txn || order) });
    }
  });
  // A cost goes to the item it names, else is shared by its order's line items as their
  // subtotals are; one whose sale is not in this file is left for the sale imported before.
  const costs = [];
  for (const cost of loose) {
    const lines = importCostLines(sales, cost);
    if (!lines.length) {
      costs.push({ ...cost, fees: cost.fees / 100, shipCost: cost.shipCost / 100 });
      continue;
    }
    const weights = lines.map((sale) => sale.soldPrice);
    const fees = signedShares(cost.fees, weights), shipCost = signedShares(cost.shipCost, weights);
    lines.forEach((sale, k) => sale.costs.push({ key: cost.key, fees: fees[k], shipCost: shipCost[k] }));
  }
  return { sales: sales.map(importSaleInDollars), costs, refunds, ignored, problems, feesKnown: true };
}

// The line items of this file a cost belongs to: the one it names, else its order's.
function importCostLines(sales, cost) {
  if (cost.itemId) return sales.filter((sale) => sale.itemId === cost.itemId && (!cost.order || sale.order === cost.order));
  return sales.filter((sale) => sale.order === cost.order);
}

// shareCents for an amount of either sign.
function signedShares(total, weights) {
  return shareCents(Math.abs(total), weights).map((c) => (total < 0 ? -c : c));
}

function importSaleInDollars(sale) {
  const costs = sale.costs.map((cost) => ({ ...cost, fees: cost.fees / 100, shipCost: cost.shipCost / 100 }));
  const sum = (field) => sale.costs.reduce((total, cost) => total + cost[field], 0) / 100;
  return { ...sale, soldPrice: sale.soldPrice / 100, shipCharged: sale.shipCharged / 100, shipCost: sum("shipCost"), fees: sum("fees"), costs };
}

// eBay's Orders report: one row per line item. A multi-item order also has a summary row (its
// number, no item number) whose shipping is the order's: what of it the line items do not carry
// is shared by them as their prices are. Other rows (the count at the end) are not sales. It
// carries no fees.
function readEbayOrders(header, rows, lines) {
  const problems = [], ignored = [], sales = [], summaries = [];
  const reader = importRowReaders(header, EBAY_ORDER_COLUMNS);
  const at = importColumnsOf(header);
  rows.forEach((cells, i) => {
    const rowNumber = lines[i];
    const r = reader(cells, rowNumber, problems);
    if (!r.text("order")) {
      ignored.push({ row: rowNumber, type: "Not a line item" });
      return;
    }
    if (!r.text("itemId")) {
      summaries.push({ row: rowNumber, order: r.text("order"), shipping: r.text("shipping") });
      return;
    }
    if (!inLedgerCurrency(currencyMark(cells[at.get("sold for")]), rowNumber, problems)) return;
    const soldFor = r.amount("soldFor"), shipping = r.amount("shipping"), date = r.date("date");
    if (r.failed) return;
    if (!date) {
      problems.push({ row: rowNumber, message: `Row ${rowNumber}: the sale has no date.` });
      return;
    }
    const quantity = importQuantity(r.text("quantity"));
    sales.push({
      row: rowNumber, key: `ebay:${r.text("order")}:${r.text("itemId")}`, order: r.text("order"), itemId: r.text("itemId"),
      title: r.text("title"), label: r.text("label"), quantity, soldDate: date,
      // "Sold For" is the price of one; the sale is of them all.
      soldPrice: Math.round(num(soldFor) * quantity * 100) / 100, shipCharged: num(shipping), shipCost: 0, fees: 0, costs: [],
    });
  });
  for (const summary of summaries) {
    const items = sales.filter((sale) => sale.order === summary.order);
    if (!items.length) {
      ignored.push({ row: summary.row, type: "Not a line item" });
      continue;
    }
    if (!inLedgerCurrency(currencyMark(summary.shipping), summary.row, problems)) continue;
    const shipping = importAmount(summary.shipping);
    if (Number.isNaN(shipping)) {
      problems.push({ row: summary.row, message: `Row ${summary.row}: the amount "${summary.shipping}" in ${header[at.get("shipping and handling")]} cannot be read.` });
      continue;
    }
    const left = cents(shipping) - items.reduce((sum, sale) => sum + cents(sale.shipCharged), 0);
    if (left <= 0) continue;
    shareCents(left, items.map((sale) => cents(sale.soldPrice))).forEach((c, k) => {
      items[k].shipCharged = (cents(items[k].shipCharged) + c) / 100;
    });
  }
  return { sales, costs: [], refunds: [], ignored, problems, feesKnown: false };
}

const IMPORT_STATUSES = { sold: "sold", listed: "listed", instock: "instock", "in stock": "instock", "in-stock": "instock" };

function importPlatform(value) {
  const key = importNameKey(value);
  if (key === "ebay") return "eBay";
  if (key === "facebook" || key === "facebookmarketplace" || key === "fb" || key === "fbmarketplace") return "Facebook Marketplace";
  return String(value ?? "").trim();
}

// Flipledger's own export: every member its 13 columns carry; a profit that disagrees with the
// row's amounts is reported and the amounts are kept.
function readFlipledgerCsv(header, rows, lines) {
  const problems = [], items = [];
  const reader = importRowReaders(header, Object.fromEntries(CSV_COLUMNS.map((name) => [name, importHeaderKey(name)])));
  rows.forEach((cells, i) => {
    const rowNumber = lines[i];
    const r = reader(cells, rowNumber, problems);
    const number = r.text("Item Number");
    const status = IMPORT_STATUSES[r.text("Status").toLowerCase()];
    const record = {
      row: rowNumber, number, name: r.text("Name"), status, platform: r.text("Platform"),
      added: r.date("Date Added"), soldDate: r.date("Date Sold"),
      cost: r.amount("Cost"), askPrice: r.amount("Asking Price"), soldPrice: r.amount("Sold Price"),
      shipCharged: r.amount("Shipping Charged"), shipCost: r.amount("Shipping Paid"), fees: r.amount("Fees"),
    };
    const profit = r.amount("Profit");
    if (r.failed) return;
    if (!/^ITM-\d{4,}$/i.test(number)) {
      problems.push({ row: rowNumber, message: `Row ${rowNumber}: "${number}" is not an item number.` });
      return;
    }
    if (!status) {
      problems.push({ row: rowNumber, message: `Row ${rowNumber}: "${r.text("Status")}" is not a status.` });
      return;
    }
    for (const field of IMPORT_AMOUNT_FIELDS) record[field] = num(record[field]);
    record.number = number.toUpperCase();
    record.key = "flipledger:" + record.number;
    if (status === "sold" && profit !== null && cents(profit) !== cents(profitOf(record))) {
      record.note = `Profit in the file ${fmt(profit)} disagrees with its amounts (${fmt(profitOf(record))}); the amounts are kept.`;
    }
    items.push(record);
  });
  return { items, problems, ignored: [] };
}

// The mapping guessed from a spreadsheet's header names: field -> column index.
function guessImportMapping(header) {
  const keys = header.map(importHeaderKey);
  const mapping = {};
  const used = new Set();
  for (const { field, guesses } of IMPORT_SHEET_FIELDS) {
    for (const guess of guesses) {
      const index = keys.findIndex((key, i) => key === guess && !used.has(i));
      if (index >= 0) {
        mapping[field] = index;
        used.add(index);
        break;
      }
    }
  }
  return mapping;
}

// A spreadsheet's rows as items through a mapping (field -> column index). A row's key is its
// content, so the same row in a later file is recognised.
function readSpreadsheet(header, rows, lines, mapping) {
  const problems = [], items = [];
  const columns = Object.fromEntries(Object.entries(mapping).map(([field, index]) => [field, importHeaderKey(header[index])]));
  const headerKey = header.map(importHeaderKey).join("\u0001");
  const reader = importRowReaders(header, columns);
  rows.forEach((cells, i) => {
    const rowNumber = lines[i];
    const r = reader(cells, rowNumber, problems);
    const record = { row: rowNumber, number: null, name: r.text("name") };
    for (const field of IMPORT_AMOUNT_FIELDS) record[field] = num(r.amount(field));
    record.purchaseDate = columns.purchaseDate ? r.date("purchaseDate") : null;
    record.soldDate = columns.soldDate ? r.date("soldDate") : null;
    if (r.failed) return;
    if (!record.name) {
      problems.push({ row: rowNumber, message: `Row ${rowNumber}: the item has no name.` });
      return;
    }
    const statusText = r.text("status").toLowerCase();
    record.status = IMPORT_STATUSES[statusText] ?? (record.soldDate || record.soldPrice ? "sold" : "instock");
    record.platform = columns.platform ? importPlatform(r.text("platform")) : "Not listed yet";
    record.added = record.purchaseDate;
    record.key = "sheet:" + importHash(headerKey + "\u0002" + cells.join("\u0001"));
    items.push(record);
  });
  return { items, problems, ignored: [] };
}

// 53 bits of a string's FNV-1a hash as hex: enough to tell rows apart, short enough to store.
function importHash(value) {
  let h1 = 0x811c9dc5, h2 = 0x01000193;
  for (let i = 0; i < value.length; i++) {
    const c = value.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 0x01000193);
    h2 = Math.imul(h2 ^ c, 0x5bd1e995);
  }
  return ((h2 >>> 0) & 0x1fffff).toString(16).padStart(6, "0") + (h1 >>> 0).toString(16).padStart(8, "0");
}

// A file's text as what it holds. `mappingFor(header)` gives a remembered mapping of a
// spreadsheet's columns, or null to guess one.
function readImportFile(text, mappingFor = () => null) {
  const { rows, lines } = parseCsv(text);
  if (rows.length === 0) throw new ImportProblem("This file is empty.");
  if (rows.every((row) => row.length < 2)) throw new ImportProblem("This file is not a CSV file: no row has more than one column.");
  const headerAt = importHeaderAt(rows);
  const header = rows[headerAt];
  const kind = importKindOfHeader(header);
  const body = rows.slice(headerAt + 1);
  if (body.length > IMPORT_MAX_ROWS) {
    throw new ImportProblem(`This file has more than ${IMPORT_MAX_ROWS.toLocaleString("en-US")} rows; split it into smaller files.`);
  }
  const bodyLines = lines.slice(headerAt + 1);
  const file = { kind, header, rows: body, lines: bodyLines };
  if (kind === "ebayTransactions") return { ...file, ...readEbayTransactions(header, body, bodyLines) };
  if (kind === "ebayOrders") return { ...file, ...readEbayOrders(header, body, bodyLines) };
  if (kind === "flipledger") return { ...file, ...readFlipledgerCsv(header, body, bodyLines) };
  const mapping = mappingFor(header) ?? guessImportMapping(header);
  return { ...file, mapping, ...readSpreadsheetWith(header, body, bodyLines, mapping) };
}

// A spreadsheet needs at least its items' names mapped before its rows mean anything.
function readSpreadsheetWith(header, rows, lines, mapping) {
  if (mapping.name === undefined) {
    return { items: [], ignored: [], problems: [], needsMapping: "Choose which column holds the items' names." };
  }
  return readSpreadsheet(header, rows, lines, mapping);
}
