// The CSV file as a browser downloads it: its name and its exact bytes.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { inventory, item, openPage, pageSuite, storedText, toasts } from "./harness.mjs";

const env = pageSuite();

const HEADER = "Item Number,Name,Status,Platform,Date Added,Date Sold,Cost,Asking Price,Sold Price," +
  "Shipping Charged,Shipping Paid,Fees,Profit";

async function download(page) {
  const [file] = await Promise.all([page.waitForEvent("download"), page.click("text=Export CSV")]);
  return { name: file.suggestedFilename(), bytes: fs.readFileSync(await file.path()) };
}

// Late evening west of Greenwich: the file is named after the UTC date.
const moment = new Date("2026-08-31T21:15:00-07:00");
const timezone = { timezoneId: "America/Los_Angeles" };

test("an empty inventory exports the header alone", async (t) => {
  const page = await openPage(t, env, { time: moment, context: timezone });
  const file = await download(page);
  assert.equal(file.name, "inventory-2026-09-01.csv");
  assert.equal(file.bytes.toString("latin1"), HEADER);
  assert.deepEqual(await toasts(page), ["CSV exported"]);
  assert.equal(await storedText(page), null);
});

test("every item is written, whatever the search and filter, with the name quoted", async (t) => {
  const items = [
    item(9, { name: "Café crème — ü", added: "2026-08-31" }),
    item(8, { name: "Bowl, blue", cost: 0.125, askPrice: 2.675, platform: "Facebook Marketplace", status: "listed" }),
    item(7, { name: '12" record', cost: -3.5, askPrice: 1234.5 }),
    item(6, { name: "Tom's lamp", status: "sold", cost: 10, askPrice: 30, soldPrice: 25, shipCharged: 5, shipCost: 4,
      fees: 3.2, soldDate: "2026-02-03" }),
    item(5, { name: "Hair below zero", status: "sold", cost: 0.1, soldPrice: 0.3, fees: 0.2, soldDate: "2026-02-04" }),
    item(4, { name: "Undone sale", status: "listed", platform: "Both", cost: 3, askPrice: 9, soldPrice: 8,
      shipCharged: 1, shipCost: 2, fees: 0.5, soldDate: "2026-02-05" }),
    { ...item(3, { name: 'He said ""hi""', status: "sold", soldPrice: 12.5 }), added: undefined },
  ];
  const page = await openPage(t, env, { stored: inventory(items), time: moment, context: timezone });
  await page.fill("#search", "lamp");
  await page.selectOption("#filterStatus", "sold");
  assert.equal(await page.$$eval("#list .item", (shown) => shown.length), 1);

  const file = await download(page);
  assert.equal(file.name, "inventory-2026-09-01.csv");
  assert.equal(file.bytes.toString("utf8"), [
    HEADER,
    'ITM-0009,"Café crème — ü",instock,eBay,2026-08-31,,0.00,0.00,0.00,0.00,0.00,0.00,',
    'ITM-0008,"Bowl, blue",listed,Facebook Marketplace,2026-01-01,,0.13,2.67,0.00,0.00,0.00,0.00,',
    'ITM-0007,"12"" record",instock,eBay,2026-01-01,,-3.50,1234.50,0.00,0.00,0.00,0.00,',
    'ITM-0006,"Tom\'s lamp",sold,eBay,2026-01-01,2026-02-03,10.00,30.00,25.00,5.00,4.00,3.20,12.80',
    'ITM-0005,"Hair below zero",sold,eBay,2026-01-01,2026-02-04,0.10,0.00,0.30,0.00,0.00,0.20,-0.00',
    'ITM-0004,"Undone sale",listed,Both,2026-01-01,2026-02-05,3.00,9.00,8.00,1.00,2.00,0.50,',
    'ITM-0003,"He said """"hi""""",sold,eBay,,,0.00,0.00,12.50,0.00,0.00,0.00,12.50',
  ].join("\n"));
  // UTF-8 without a byte-order mark.
  assert.notDeepEqual([...file.bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.ok(file.bytes.includes(Buffer.from("Café crème — ü", "utf8")));
  assert.equal(await storedText(page), JSON.stringify(inventory(items)));
});
