"use strict";
// The report view: a period's figures, chart of profit by month, platforms, aging, export.

const MONTH_NAMES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
// A period of many years would draw bars too thin to read, and a wild stored date could ask for
// thousands; the chart then keeps the latest months that end with the last sale.
const MAX_CHART_MONTHS = 120;
const AGE_BUCKETS = [
  { label: "0–30 days", upTo: 30 },
  { label: "31–90 days", upTo: 90 },
  { label: "91–180 days", upTo: 180 },
  { label: "Over 180 days", upTo: Infinity },
];
const REPORT_PLATFORMS = ["eBay", "Facebook Marketplace"];

let reportOpener = null;

// The day number (days since 1970-01-01) of a real calendar date written YYYY-MM-DD, or null.
// Worked out by arithmetic rather than through Date: a report reads thousands of dates.
function dayOf(value) {
  if (typeof value !== "string" || !/^\d{4}-\d{2}-\d{2}$/.test(value)) return null;
  const year = Number(value.slice(0, 4)), month = Number(value.slice(5, 7)), day = Number(value.slice(8, 10));
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  if (month < 1 || month > 12 || day < 1 || day > MONTH_DAYS[month - 1] + (month === 2 && leap ? 1 : 0)) return null;
  // Counted in 400-year cycles of years that start in March, so a leap day ends its year.
  const shifted = month <= 2 ? year - 1 : year;
  const cycle = Math.floor(shifted / 400);
  const yearOfCycle = shifted - cycle * 400;
  const dayOfYear = Math.floor((153 * ((month + 9) % 12) + 2) / 5) + day - 1;
  const dayOfCycle = yearOfCycle * 365 + Math.floor(yearOfCycle / 4) - Math.floor(yearOfCycle / 100) + dayOfYear;
  return cycle * 146097 + dayOfCycle - 719468;
}

// The UTC date of a day in a month counted from January of `year`; day 0 is the month's eve.
function utcDate(year, monthIndex, day) {
  const date = new Date(0);
  date.setUTCFullYear(year, monthIndex, day);
  return date.toISOString().slice(0, 10);
}

function monthIndexOf(date) {
  return Number(date.slice(0, 4)) * 12 + Number(date.slice(5, 7)) - 1;
}

function monthLabel(monthIndex) {
  return MONTH_NAMES[monthIndex % 12] + " " + String(Math.floor(monthIndex / 12)).padStart(4, "0");
}

// A period is inclusive UTC dates `from` and `to`; all time also counts sales without a readable
// date, as the stats strip does, and runs from the first dated sale to today or the last sale.
function presetPeriod(preset, now, items) {
  const year = Number(now.slice(0, 4));
  const month = Number(now.slice(5, 7)) - 1;
  const quarter = month - (month % 3);
  switch (preset) {
    case "thisMonth": return { from: utcDate(year, month, 1), to: utcDate(year, month + 1, 0) };
    case "lastMonth": return { from: utcDate(year, month - 1, 1), to: utcDate(year, month, 0) };
    case "thisQuarter": return { from: utcDate(year, quarter, 1), to: utcDate(year, quarter + 3, 0) };
    case "thisYear": return { from: utcDate(year, 0, 1), to: utcDate(year, 12, 0) };
    case "lastYear": return { from: utcDate(year - 1, 0, 1), to: utcDate(year, 0, 0) };
    default: {
      let from = now, to = now;
      for (const sale of salesOf(items)) {
        const date = countedOn(sale);
        if (dayOf(date) === null) continue;
        if (date < from) from = date;
        if (date > to) to = date;
      }
      return { from, to, allTime: true };
    }
  }
}

function inPeriod(sale, period) {
  if (period.allTime) return true;
  const date = countedOn(sale);
  return dayOf(date) !== null && date >= period.from && date <= period.to;
}

// Days from the day bought (the purchase date, else the day added) to the sale, averaged over
// the items sold that have both dates. A sale dated before the item was bought, as an imported
// sale older than its item can be, counts as 0 days; `early` says how many did.
function averageDaysToSell(sales) {
  let days = 0, counted = 0, early = 0;
  for (const item of sales) {
    if (!isSold(item)) continue;
    const bought = dayOf(boughtOn(item)), sold = dayOf(item.soldDate);
    if (bought === null || sold === null) continue;
    if (sold < bought) early += 1;
    else days += sold - bought;
    counted += 1;
  }
  return { days: counted ? days / counted : null, early };
}

function figuresOf(sales, refunds) {
  const { days, early } = averageDaysToSell(sales);
  return { ...saleTotals(sales, refunds), days, early };
}

// Profit of each month from the period's first month to its last, at most MAX_CHART_MONTHS of
// them; `uncharted` counts the sales that are in the figures but in no bar.
function monthlyProfit(sales, refunds, period) {
  let first = monthIndexOf(period.from);
  let last = monthIndexOf(period.to);
  if (last - first >= MAX_CHART_MONTHS) {
    let lastSale = first;
    for (const sale of sales) {
      if (dayOf(countedOn(sale)) !== null) lastSale = Math.max(lastSale, monthIndexOf(countedOn(sale)));
    }
    last = lastSale;
    first = Math.max(first, last - MAX_CHART_MONTHS + 1);
  }
  const months = [];
  for (let index = first; index <= last; index++) months.push({ index, profit: 0, sold: 0 });
  let uncharted = 0;
  for (const sale of sales) {
    const date = countedOn(sale);
    const month = dayOf(date) === null ? undefined : months[monthIndexOf(date) - first];
    if (!month) {
      uncharted += 1;
      continue;
    }
    month.profit += profitOf(sale);
    if (isSold(sale)) month.sold += 1;
  }
  // A refund lowers the month it was given in; one outside the charted months is in the figures only.
  for (const refund of refunds) {
    const month = dayOf(refund.date) === null ? undefined : months[monthIndexOf(refund.date) - first];
    if (month) month.profit -= refund.amount;
  }
  return { months, uncharted };
}

function agingOf(items, now) {
  const buckets = AGE_BUCKETS.map((bucket) => ({ label: bucket.label, count: 0, cost: 0 }));
  const undated = { label: "No date added", count: 0, cost: 0 };
  const day = dayOf(now);
  for (const item of items) {
    if (isSold(item)) continue;
    const added = dayOf(item.added);
    // An item added after today, which only a wrong clock makes, counts as new.
    const age = added === null ? null : day - added;
    const bucket = age === null ? undated : buckets[AGE_BUCKETS.findIndex((b) => age <= b.upTo)];
    bucket.count += 1;
    bucket.cost += num(item.cost);
  }
  return undated.count ? [...buckets, undated] : buckets;
}

function reportOf(items, period) {
  const sold = salesOf(items);
  const sales = sold.filter((item) => inPeriod(item, period));
  // A refund counts in the period it was given in, whenever the sale was.
  const refunds = refundEntries(sold, period);
  const onPlatform = (test) => figuresOf(sales.filter((item) => test(item.platform)),
    refunds.filter((refund) => test(refund.item.platform)));
  const byPlatform = REPORT_PLATFORMS.map((platform) => ({
    platform,
    figures: onPlatform((name) => name === platform),
  }));
  const elsewhere = (name) => !REPORT_PLATFORMS.includes(name);
  if (sales.some((item) => elsewhere(item.platform)) || refunds.some((refund) => elsewhere(refund.item.platform))) {
    byPlatform.push({ platform: "Other", figures: onPlatform(elsewhere) });
  }
  return {
    sales,
    refunds,
    figures: figuresOf(sales, refunds),
    byPlatform,
    chart: monthlyProfit(sales, refunds, period),
  };
}

function signClass(value) {
  return value >= 0 ? "pos" : "neg";
}

function marginText(figures) {
  return figures.revenue === 0 ? "—" : fixed(figures.profit / figures.revenue * 100, 1) + "%";
}

function daysText(figures) {
  return figures.days === null ? "—" : fixed(figures.days, 1);
}

function earlySalesNote(figures) {
  if (!figures.early) return "";
  return `${figures.early} ${figures.early === 1 ? "sale is" : "sales are"} dated before the item was bought and ` +
    `${figures.early === 1 ? "counts" : "count"} as 0 days to sell.`;
}

function reportCards(figures) {
  return statCard("Items sold", String(figures.sold)) +
    statCard("Revenue", fmt(figures.revenue)) +
    statCard("Cost of goods sold", fmt(figures.cost)) +
    statCard("Shipping paid", fmt(figures.shipCost)) +
    statCard("Platform fees", fmt(figures.fees)) +
    statCard("Profit", fmt(figures.profit), signClass(figures.profit)) +
    statCard("Margin", marginText(figures), figures.revenue === 0 ? "" : signClass(figures.profit)) +
    statCard("Avg. days to sell", daysText(figures));
}

function tableOf(head, rows, foot) {
  const cells = (tag, row) => row.map((cell) => typeof cell === "object"
    ? `<${tag} class="${cell.cls}">${escapeHtml(cell.text)}</${tag}>`
    : `<${tag}>${escapeHtml(cell)}</${tag}>`).join("");
  return `<table class="report-table"><thead><tr>${cells("th", head)}</tr></thead>` +
    `<tbody>${rows.map((row) => `<tr>${cells("td", row)}</tr>`).join("")}</tbody>` +
    `<tfoot><tr>${cells("td", foot)}</tr></tfoot></table>`;
}

function platformRow(name, figures) {
  const marked = (value, shown) => (figures.sold ? { cls: signClass(value), text: shown } : shown);
  return [name, String(figures.sold), fmt(figures.revenue), fmt(figures.cost), fmt(figures.shipCost), fmt(figures.fees),
    marked(figures.profit, fmt(figures.profit)), marginText(figures), daysText(figures)];
}

function platformTable(report) {
  return tableOf(["Platform", "Sold", "Revenue", "Cost", "Shipping", "Fees", "Profit", "Margin", "Avg. days"],
    report.byPlatform.map(({ platform, figures }) => platformRow(platform, figures)),
    platformRow("All platforms", report.figures));
}

function agingTable(items, now) {
  const onHand = onHandTotals(items);
  return tableOf(["Days since added", "Items", "Cost"],
    agingOf(items, now).map((bucket) => [bucket.label, String(bucket.count), fmt(bucket.cost)]),
    ["All on hand", String(onHand.count), fmt(onHand.cost)]);
}

function barTitle(month) {
  return `${monthLabel(month.index)}: ${fmt(month.profit)} profit, ${month.sold} sold`;
}

// Bars of monthly profit as inline SVG: gains rise above the zero line, losses hang below it.
// Each bar's title shows on hover; the figure's caption lists the same texts for screen readers.
function chartMarkup(months) {
  const width = 760, height = 200, left = 84, right = 8, top = 12, bottom = 34;
  const plotWidth = width - left - right, plotHeight = height - top - bottom;
  const high = Math.max(0, ...months.map((m) => m.profit));
  const low = Math.min(0, ...months.map((m) => m.profit));
  const range = high - low;
  const axis = range ? top + plotHeight * high / range : top + plotHeight;
  const band = plotWidth / months.length;
  const barWidth = Math.min(56, Math.max(1, band * 0.64));
  // At most about twelve month labels, on months that line up with the year so January has one.
  const labelStep = [1, 2, 3, 4, 6, 12].find((step) => step >= months.length / 12) ?? 12;
  const firstLabel = months.findIndex((month) => month.index % labelStep === 0);
  const y = (value) => (range ? axis - value / range * plotHeight : axis);
  const scale = [[high, y(high)], [low, y(low)]].filter(([value]) => value !== 0)
    .map(([value, at]) => `<line class="grid-line" x1="${left}" x2="${width - right}" y1="${at}" y2="${at}"/>` +
      `<text x="${left - 8}" y="${at + 4}" text-anchor="end">${escapeHtml(fmt(value))}</text>`).join("");
  const bars = months.map((month, i) => {
    const x = left + i * band;
    const size = range ? Math.abs(month.profit) / range * plotHeight : 0;
    const sign = month.profit < 0 ? "neg" : "pos";
    const label = month.index % labelStep ? "" :
      `<text x="${x + band / 2}" y="${top + plotHeight + 14}" text-anchor="middle">${MONTH_NAMES[month.index % 12]}</text>` +
      (i === firstLabel || month.index % 12 === 0
        ? `<text x="${x + band / 2}" y="${top + plotHeight + 28}" text-anchor="middle">${Math.floor(month.index / 12)}</text>`
        : "");
    return `<g class="bar" data-month="${escapeHtml(monthLabel(month.index))}"><title>${escapeHtml(barTitle(month))}</title>` +
      `<rect class="hit" x="${x}" y="${top}" width="${band}" height="${plotHeight}"/>` +
      `<rect class="${sign}" x="${x + (band - barWidth) / 2}" y="${month.profit < 0 ? axis : axis - size}" ` +
      `width="${barWidth}" height="${size}"/>${label}</g>`;
  }).join("");
  const span = `${monthLabel(months[0].index)} to ${monthLabel(months[months.length - 1].index)}`;
  return `<svg viewBox="0 0 ${width} ${height}" role="img" aria-label="${escapeHtml("Profit by month, " + span)}">` +
    `${scale}<text x="${left - 8}" y="${axis + 4}" text-anchor="end">${fmt(0)}</text>${bars}` +
    `<line class="axis" x1="${left}" x2="${width - right}" y1="${axis}" y2="${axis}"/></svg>` +
    `<figcaption class="sr-only"><ul>${months.map((m) => `<li>${escapeHtml(barTitle(m))}</li>`).join("")}</ul></figcaption>`;
}

function unchartedNote(count) {
  if (!count) return "";
  return `${count} ${count === 1 ? "sale is" : "sales are"} in the figures but not in the chart: ` +
    "no readable sale date, or older than the charted months.";
}

// The period the controls name, or the text that says why they name none.
function chosenPeriod() {
  const preset = $("reportPreset").value;
  if (preset !== "custom") return presetPeriod(preset, today(), state.items);
  const from = $("reportFrom").value, to = $("reportTo").value;
  if (dayOf(from) === null || dayOf(to) === null) return { problem: "Pick a start and an end date." };
  if (from > to) return { problem: "The start date is after the end date." };
  return { from, to };
}

function renderReport() {
  const period = chosenPeriod();
  $("reportProblem").hidden = !period.problem;
  $("reportProblem").textContent = period.problem || "";
  $("reportFigures").hidden = Boolean(period.problem);
  $("reportExportButton").disabled = Boolean(period.problem);
  if (!period.problem) {
    const report = reportOf(state.items, period);
    $("reportFrom").value = period.from;
    $("reportTo").value = period.to;
    $("reportCards").innerHTML = reportCards(report.figures);
    $("reportDaysNote").textContent = earlySalesNote(report.figures);
    $("reportDaysNote").hidden = !report.figures.early;
    $("reportChart").innerHTML = chartMarkup(report.chart.months);
    $("reportChartNote").textContent = unchartedNote(report.chart.uncharted);
    $("reportChartNote").hidden = !report.chart.uncharted;
    $("reportPlatforms").innerHTML = platformTable(report);
  }
  $("reportAging").innerHTML = agingTable(state.items, today());
  renderTaxYear();
  renderBackups();
}

function openReport() {
  reportOpener = document.activeElement;
  renderReport();
  showOverlay($("reportOverlay"), true);
  // It opens at its top, wherever it was scrolled to when it closed.
  $("reportOverlay").querySelector(".report-body").scrollTop = 0;
  $("reportOverlay").querySelector(".dialog").focus();
}

function closeReport() {
  showOverlay($("reportOverlay"), false);
  if (reportOpener && reportOpener.isConnected) reportOpener.focus();
  reportOpener = null;
}

function pickReportDates() {
  $("reportPreset").value = "custom";
  renderReport();
}

// While the report view is the top view, Tab stays inside it and Escape closes it; a dialog
// opened above it has its own buttons and keeps the keys.
document.addEventListener("keydown", (event) => {
  if (!$("reportOverlay").classList.contains("open")) return;
  if (document.querySelectorAll(".overlay.open").length > 1) return;
  if (event.key === "Escape") closeReport();
  else if (event.key === "Tab") keepTabInside($("reportOverlay").querySelector(".dialog"), event);
});

function reportCsvText(report) {
  const totals = report.figures;
  const totalLine = ["Total", '""', "", "", "", "", fixed(totals.cost, 2), "", fixed(totals.soldPrice, 2),
    fixed(totals.shipCharged, 2), fixed(totals.shipCost, 2), fixed(totals.fees, 2), fixed(totals.profit, 2)];
  return [CSV_COLUMNS.join(","), ...report.sales.map(saleCsvLine), ...report.refunds.map(refundCsvLine),
    totalLine.join(",")].join("\n");
}

// A sale of the period before its refunds, which follow as lines of their own. A returned sale
// is named so and has cost 0: the item came back into stock.
function saleCsvLine(sale) {
  if (!isReturnedSale(sale)) return csvLine(sale, fixed(profitOf(sale), 2));
  return csvLine({ ...sale, name: text(sale.name) + " (returned " + sale.returnDate + ")" }, fixed(profitOf(sale), 2));
}

// A refund given in the period, as a line of its own under the sales: its amount lowers the
// profit column, so the lines add up to the Total line.
function refundCsvLine(refund) {
  const { item } = refund;
  const what = text(item.name) + " (refund" + (refund.note ? ": " + refund.note : "") + ")";
  return [text(item.number), '"' + what.replace(/"/g, '""') + '"', "refund", text(item.platform), "", refund.date,
    "", "", "", "", "", "", fixed(-refund.amount, 2)].join(",");
}

async function exportReport() {
  const period = chosenPeriod();
  if (period.problem) return;
  const report = reportOf(state.items, period);
  try {
    if (await offerCsv(`report-${period.from}-to-${period.to}.csv`, reportCsvText(report))) toast("Report exported");
  } catch (err) {
    console.error("Could not export the report:", err);
    toast("Could not export — try again");
  }
}
