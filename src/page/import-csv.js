"use strict";
// Reading a file picked for import: CSV text into rows of cells, and the cells' amounts and dates.
// Every function here is pure; a file that cannot be read gives an ImportProblem whose message
// is shown to the user as it is.

const IMPORT_MAX_BYTES = 50 * 1024 * 1024;
const IMPORT_MAX_ROWS = 100000;
// Far more than any report or spreadsheet has; a row of millions of separators would otherwise
// take seconds to read and the column mapping minutes to draw.
const IMPORT_MAX_COLUMNS = 1000;

class ImportProblem extends Error {}
// A row of more than IMPORT_MAX_COLUMNS cells, told apart while the separator is chosen.
class ImportTooWide extends ImportProblem {}

// The separator of a file: the one of comma, semicolon and tab that splits its first row into
// the most cells, read as the rows are (a spreadsheet saved in a locale with decimal commas uses
// semicolons). A separator that leaves that row's quoting broken splits it into none; one that
// splits it past the bound, into the most, so that the file is refused for that.
const CSV_DELIMITERS = [",", ";", "\t"];

function csvDelimiterOf(text) {
  let best = CSV_DELIMITERS[0], most = 0;
  for (const delimiter of CSV_DELIMITERS) {
    let cells = 0;
    try {
      cells = csvRows(text, delimiter, { firstOnly: true }).rows[0]?.length ?? 0;
    } catch (err) {
      if (!(err instanceof ImportProblem)) throw err;
      if (err instanceof ImportTooWide) cells = Infinity;
    }
    if (cells > most) [best, most] = [delimiter, cells];
  }
  return best;
}

// Rows of cells, and the line each starts on. Quoted cells may hold the separator, doubled quotes and line breaks; lines end
// in LF or CRLF; empty lines are dropped. A quote left open, or text after a closing quote, is
// broken quoting: the file is refused with the line it starts on. So is a row of more than
// IMPORT_MAX_COLUMNS cells, or more than `maxRows` rows after the first.
function parseCsv(text, maxRows = IMPORT_MAX_ROWS) {
  if (typeof text !== "string") throw new ImportProblem("This file is not a text file.");
  if (text.includes("\u0000")) throw new ImportProblem("This file is not a CSV file.");
  const delimiter = csvDelimiterOf(text);
  return { ...csvRows(text, delimiter, { maxRows }), delimiter };
}

// The rows of parseCsv with a given separator; with `firstOnly`, only the first row.
function csvRows(text, delimiter, { maxRows = IMPORT_MAX_ROWS, firstOnly = false }) {
  const unquoted = new RegExp(`[^${delimiter === "\t" ? "\\t" : delimiter}\\r\\n]*`, "y");
  const rows = [];
  const lines = [];  // the line each row starts on, as an editor numbers it
  let row = [];
  let line = 1;
  let rowLine = 1;
  let i = 0;
  const n = text.length;
  const endRow = () => {
    if (row.length > 1 || row[0] !== "") {
      if (rows.length >= maxRows + 1) {
        throw new ImportProblem(`This file has more than ${maxRows.toLocaleString("en-US")} rows; split it into smaller files.`);
      }
      rows.push(row);
      lines.push(rowLine);
    }
    row = [];
  };
  const pushCell = (cell) => {
    if (row.length === IMPORT_MAX_COLUMNS) {
      throw new ImportTooWide(`Line ${rowLine} has more than ${IMPORT_MAX_COLUMNS.toLocaleString("en-US")} columns.`);
    }
    row.push(cell);
  };
  while (i <= n && !(firstOnly && rows.length)) {
    if (row.length === 0) {
      // Blank lines, however many, are passed over without building a row each.
      for (let c = text[i]; c === "\n" || c === "\r"; c = text[i]) {
        i += c === "\r" && text[i + 1] === "\n" ? 2 : 1;
        line += 1;
      }
      rowLine = line;
    }
    if (i === n) {
      if (row.length) endRow();
      break;
    }
    if (text[i] === '"') {
      const startLine = line;
      let cell = "";
      let from = i + 1;
      for (;;) {
        const quote = text.indexOf('"', from);
        if (quote < 0) throw new ImportProblem(`Broken quoting: a quote opened on line ${startLine} is never closed.`);
        cell += text.slice(from, quote);
        if (text[quote + 1] === '"') {
          cell += '"';
          from = quote + 2;
          continue;
        }
        i = quote + 1;
        break;
      }
      for (let k = cell.indexOf("\n"); k >= 0; k = cell.indexOf("\n", k + 1)) line += 1;
      pushCell(cell);
      const next = text[i];
      if (next === delimiter) {
        i += 1;
        if (i === n) pushCell("");
      } else if (next === "\n" || next === "\r") {
        i += next === "\r" && text[i + 1] === "\n" ? 2 : 1;
        line += 1;
        endRow();
      } else if (i < n) {
        throw new ImportProblem(`Broken quoting on line ${line}: text follows a closing quote.`);
      }
      continue;
    }
    // An unquoted cell runs to the next separator or line end.
    unquoted.lastIndex = i;
    unquoted.exec(text);
    const end = unquoted.lastIndex;
    pushCell(text.slice(i, end));
    const c = text[end];
    if (c === delimiter) {
      i = end + 1;
      if (i === n) pushCell("");
    } else if (c === "\n" || c === "\r") {
      i = end + (c === "\r" && text[end + 1] === "\n" ? 2 : 1);
      line += 1;
      endRow();
    } else {
      i = end;
    }
  }
  return { rows, lines };
}

// An amount as a number: "$1,234.56", "£12.00", "-3.20", "(3.20)", "US $5", "12,50 €",
// "1.234,56". Empty, "--" and "—" give null (no amount); anything else unreadable gives NaN.
function importAmount(value) {
  let s = String(value ?? "").trim();
  if (/^-?\d+(?:\.\d+)?$/.test(s)) return Number(s);
  if (s === "" || /^[-–—]+$/.test(s)) return null;
  let negative = false;
  if (/^\(.*\)$/.test(s)) {
    negative = true;
    s = s.slice(1, -1).trim();
  }
  s = s.replace(/^[-−–]\s*/, () => {
    negative = !negative;
    return "";
  });
  // A currency before or after the digits: a symbol, a code, or both ("US $", "AU $", "GBP").
  s = s.replace(/^(?:[A-Z]{1,3}\s*)?[$£€¥]?\s*/, "").replace(/\s*(?:[$£€¥]|[A-Z]{3})$/, "");
  s = s.replace(/^[-−–]\s*/, () => {
    negative = !negative;
    return "";
  });
  if (!/^\d[\d.,' \u00a0]*$/.test(s) || /[.,' \u00a0]$/.test(s)) return NaN;
  s = s.replace(/['\s\u00a0]/g, "");
  // The last of two different separators is the decimal one; a lone comma is decimal unless
  // three digits follow it ("12,50" but "1,234"); a lone dot is decimal ("1.5").
  const lastDot = s.lastIndexOf("."), lastComma = s.lastIndexOf(",");
  let decimal = null;
  if (lastDot >= 0 && lastComma >= 0) decimal = lastDot > lastComma ? "." : ",";
  else if (lastComma >= 0) decimal = s.split(",").length === 2 && s.length - lastComma - 1 !== 3 ? "," : null;
  else if (lastDot >= 0) decimal = s.split(".").length === 2 ? "." : null;
  const thousands = decimal === "," || (decimal === null && lastDot >= 0) ? "." : ",";
  const parts = decimal ? s.split(decimal) : [s];
  if (parts.length > 2) return NaN;
  const groups = parts[0].split(thousands);
  if (groups.length > 1 && (groups[0].length > 3 || groups.slice(1).some((g) => g.length !== 3))) return NaN;
  const whole = groups.join(""), fraction = parts[1] ?? "";
  if (!/^\d+$/.test(whole) || !/^\d*$/.test(fraction)) return NaN;
  const number = Number(whole + (fraction ? "." + fraction : ""));
  if (!Number.isFinite(number)) return NaN;
  return negative ? -number : number;
}

const IMPORT_MONTHS = { jan: 1, feb: 2, mar: 3, apr: 4, may: 5, jun: 6, jul: 7, aug: 8, sep: 9, sept: 9, oct: 10, nov: 11, dec: 12 };

function importIsoDate(year, month, day) {
  const iso = `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
  return dayOf(iso) === null ? undefined : iso;
}

// A date as "YYYY-MM-DD" in UTC: "Aug 25, 2026" (US), "25 Aug 2026" (UK), "Aug-25-26" (eBay's
// orders), "2026-08-25" with or without a time, and day/month/year with slashes when the day
// shows which is which. Empty or "--" gives null; an unreadable or ambiguous date, undefined.
// A time of day and a zone name after the date are ignored: the report's date is the day.
function importDate(value) {
  const s = String(value ?? "").trim();
  if (s === "" || /^[-–—]+$/.test(s)) return null;
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})(?:$|[T\s])/.exec(s);
  if (m) return importIsoDate(+m[1], +m[2], +m[3]);
  m = /^([A-Za-z]{3,9})\.?[\s-]+(\d{1,2}),?[\s-]+(\d{2}|\d{4})(?:$|[\s,])/.exec(s);
  if (m) {
    const month = IMPORT_MONTHS[m[1].toLowerCase().slice(0, 4)] ?? IMPORT_MONTHS[m[1].toLowerCase().slice(0, 3)];
    return month ? importIsoDate(m[3].length === 2 ? 2000 + +m[3] : +m[3], month, +m[2]) : undefined;
  }
  m = /^(\d{1,2})[\s-]+([A-Za-z]{3,9})\.?,?[\s-]+(\d{2}|\d{4})(?:$|[\s,])/.exec(s);
  if (m) {
    const month = IMPORT_MONTHS[m[2].toLowerCase().slice(0, 4)] ?? IMPORT_MONTHS[m[2].toLowerCase().slice(0, 3)];
    return month ? importIsoDate(m[3].length === 2 ? 2000 + +m[3] : +m[3], month, +m[1]) : undefined;
  }
  m = /^(\d{1,2})[/.](\d{1,2})[/.](\d{4})$/.exec(s);
  if (m) {
    const a = +m[1], b = +m[2];
    if (a > 12 && b <= 12) return importIsoDate(+m[3], b, a);
    if (b > 12 && a <= 12) return importIsoDate(+m[3], a, b);
    if (a === b) return importIsoDate(+m[3], a, b);
  }
  return undefined;
}

// A header cell as compared: without a byte-order mark, lower case, dashes and quotes of every
// kind alike, runs of white space as one space.
function importHeaderKey(value) {
  return String(value ?? "").replace(/^\ufeff/, "").toLowerCase().replace(/[–—−]/g, "-").replace(/[“”„]/g, '"')
    .replace(/\s+/g, " ").trim();
}

// A name as compared for matching: lower case, white space ignored.
function importNameKey(value) {
  return String(value ?? "").toLowerCase().replace(/\s+/g, "");
}

// A file's bytes as the host's reader gives them: UTF-8 without its byte-order mark, else
// Windows-1252 (what spreadsheets on Windows write), saying which.
function decodeImportBytes(bytes) {
  try {
    return { text: new TextDecoder("utf-8", { fatal: true }).decode(bytes), encoding: "utf-8" };
  } catch {
    const start = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
    return { text: new TextDecoder("windows-1252").decode(bytes.subarray(start)), encoding: "windows-1252" };
  }
}
