"use strict";
// CSV export, and handing any CSV text to the user through Save As or a download.

const CSV_COLUMNS = ["Item Number", "Name", "Status", "Platform", "Date Added", "Date Sold", "Cost", "Asking Price",
  "Sold Price", "Shipping Charged", "Shipping Paid", "Fees", "Profit"];

// One item's line; its profit is the one its card shows, after its refunds, unless the caller
// gives the profit cell (the report lists refunds as lines of their own).
function csvLine(item, profitCell = isSold(item) ? fixed(itemProfit(item), 2) : "") {
  return [
    text(item.number),
    '"' + text(item.name).replace(/"/g, '""') + '"',
    text(item.status),
    text(item.platform),
    text(item.added),
    text(item.soldDate),
    fixed(num(item.cost), 2),
    fixed(num(item.askPrice), 2),
    fixed(num(item.soldPrice), 2),
    fixed(num(item.shipCharged), 2),
    fixed(num(item.shipCost), 2),
    fixed(num(item.fees), 2),
    profitCell,
  ].join(",");
}

function csvText() {
  return [CSV_COLUMNS.join(","), ...state.items.map((item) => csvLine(item))].join("\n");
}

// Hands CSV text to the user: through the host's Save As dialog and file writer in the
// program, as a download in a browser (which never says whether the file was kept). Resolves
// false when the user cancels the dialog; a failing host call rejects.
async function offerCsv(fileName, csv) {
  if (hasFacility("dialog") && hasFacility("fs")) {
    const path = await hostBridge.dialog.saveFile({
      suggestedPath: fileName,
      filters: [{ name: "CSV", extensions: ["csv"] }],
    });
    if (!path) return false;
    await hostBridge.fs.writeText(path, csv);
    return true;
  }
  const link = document.createElement("a");
  link.href = "data:text/csv;charset=utf-8," + encodeURIComponent(csv);
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  return true;
}

async function exportCsv() {
  try {
    if (await offerCsv("inventory-" + today() + ".csv", csvText())) toast("CSV exported");
  } catch (err) {
    console.error("Could not export the inventory:", err);
    toast("Could not export — try again");
  }
}
