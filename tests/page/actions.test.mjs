// Adding, listing, selling, undoing and deleting items, as a user does it in a browser.
import { test } from "node:test";
import assert from "node:assert/strict";
import { addItem, cards, inventory, item, openPage, pageSuite, stats, storedText, toasts } from "./harness.mjs";

const env = pageSuite();

const stored = async (page) => JSON.parse(await storedText(page));

async function openSaleOf(page, position) {
  await page.click(`#list .item:nth-child(${position}) .mini.sell`);
  await page.waitForSelector("#sellOverlay.open");
}

function saleFields(page) {
  return page.evaluate(() => ({
    name: document.getElementById("dlgName").textContent,
    num: document.getElementById("dlgNum").textContent,
    price: document.getElementById("sPrice").value,
    shipCharged: document.getElementById("sShipCharged").value,
    shipCost: document.getElementById("sShipCost").value,
    fees: document.getElementById("sFees").value,
    platform: document.getElementById("sPlatform").value,
    preview: document.getElementById("profitPreview").textContent,
    previewClass: document.querySelector("#profitPreview b")?.className,
  }));
}

async function fillSale(page, { price, shipCharged, shipCost, fees, platform }) {
  if (price !== undefined) await page.fill("#sPrice", String(price));
  if (shipCharged !== undefined) await page.fill("#sShipCharged", String(shipCharged));
  if (shipCost !== undefined) await page.fill("#sShipCost", String(shipCost));
  if (fees !== undefined) await page.fill("#sFees", String(fees));
  if (platform !== undefined) await page.selectOption("#sPlatform", platform);
}

async function confirmSale(page) {
  const before = (await toasts(page)).length;
  await page.click("text=Confirm sale");
  await page.waitForFunction((n) => window.__toasts.length > n, before);
}

test("an added item carries the trimmed name, the amounts, the choices and the UTC date", async (t) => {
  // 23:30 in New York on 10 January is already 11 January in UTC.
  const moment = new Date("2026-01-10T23:30:00-05:00");
  const page = await openPage(t, env, { time: moment, context: { timezoneId: "America/New_York" } });
  await addItem(page, { name: "  Vintage Pyrex mixing bowl set \t", cost: "12.5", price: "-3", platform: "Both",
    status: "listed" });

  assert.deepEqual(await toasts(page), ["ITM-0001 added"]);
  const state = await stored(page);
  assert.deepEqual(state, {
    items: [{
      id: "i" + moment.getTime(), number: "ITM-0001", name: "Vintage Pyrex mixing bowl set", cost: 12.5, askPrice: -3,
      platform: "Both", status: "listed", soldPrice: 0, shipCharged: 0, shipCost: 0, fees: 0, added: "2026-01-11",
    }],
    nextNumber: 2,
  });
  assert.deepEqual(Object.keys(state.items[0]), ["id", "number", "name", "cost", "askPrice", "platform", "status",
    "soldPrice", "shipCharged", "shipCost", "fees", "added"]);

  // The text fields empty, the choices stay, the cursor waits in the name field.
  assert.deepEqual(await page.evaluate(() => ["fName", "fCost", "fPrice", "fPlatform", "fStatus"]
    .map((id) => document.getElementById(id).value)), ["", "", "", "Both", "listed"]);
  assert.equal(await page.evaluate(() => document.activeElement.id), "fName");
  assert.equal(await page.textContent("#nextNum"), "ITM-0002");
  assert.deepEqual((await cards(page))[0].meta, ["cost $12.50", "asking $-3.00", "Both", "added 2026-01-11"]);
});

test("a blank name is refused and nothing else changes", async (t) => {
  const page = await openPage(t, env);
  for (const name of ["", "   ", "\t "]) {
    await page.fill("#fName", name);
    await page.fill("#fCost", "4");
    await page.click("text=Add item");
  }
  assert.deepEqual(await toasts(page), Array(3).fill("Give the item a name"));
  assert.equal(await storedText(page), null);
  assert.equal(await page.textContent("#nextNum"), "ITM-0001");
  assert.equal(await page.inputValue("#fCost"), "4");
  assert.equal(await page.inputValue("#fName"), "\t ");
});

test("empty amounts count as 0 and the sticker reads $0", async (t) => {
  const page = await openPage(t, env);
  await addItem(page, { name: "Free lamp" });
  const [card] = await cards(page);
  assert.deepEqual([card.amt, card.lbl, card.meta[0], card.meta[1]], ["$0", "asking", "cost $0.00", "asking $0.00"]);
  const [saved] = (await stored(page)).items;
  assert.deepEqual([saved.cost, saved.askPrice], [0, 0]);
});

test("numbers are never given twice, and grow past four digits", async (t) => {
  const page = await openPage(t, env);
  page.on("dialog", (dialog) => dialog.accept());
  for (const name of ["First", "Second", "Third"]) await addItem(page, { name });
  await page.click("#list .item:nth-child(1) .mini.del");
  await page.waitForFunction(() => document.querySelectorAll("#list .item").length === 2);
  await addItem(page, { name: "Fourth" });
  assert.deepEqual((await cards(page)).map((card) => card.num.split(" ")[0]), ["ITM-0004", "ITM-0002", "ITM-0001"]);

  const big = await openPage(t, env, { stored: inventory([], 10000) });
  assert.equal(await big.textContent("#nextNum"), "ITM-10000");
  await addItem(big, { name: "Ten thousandth" });
  assert.equal((await stored(big)).items[0].number, "ITM-10000");
  assert.equal(await big.textContent("#nextNum"), "ITM-10001");
});

test("Mark listed changes the status only, with no toast", async (t) => {
  const page = await openPage(t, env, { stored: inventory([item(1, { askPrice: 9 })]) });
  await page.click("text=Mark listed");
  await page.waitForSelector("#list .badge.listed");
  const [card] = await cards(page);
  assert.deepEqual(card.buttons, ["mini sell: Mark sold", "mini del: Delete"]);
  assert.deepEqual(await stored(page), inventory([item(1, { askPrice: 9, status: "listed" })]));
  assert.deepEqual(await toasts(page), []);
});

test("the sale dialog opens prefilled from the item", async (t) => {
  const items = [
    item(4, { name: "Both places", askPrice: 10, platform: "Both" }),
    item(3, { name: "Undone", cost: 10, askPrice: 30, status: "listed", platform: "Facebook Marketplace",
      soldPrice: 28, shipCharged: 5, shipCost: 4, fees: 3.2, soldDate: "2026-02-01" }),
    item(2, { name: "Free to a good home", cost: 5 }),
    item(1, { name: "Priced", cost: 5.01, askPrice: 19.99 }),
  ];
  const page = await openPage(t, env, { stored: inventory(items) });
  const cases = [
    [4, { name: "Priced", num: "ITM-0001", price: "19.99", shipCharged: "0", shipCost: "0", fees: "0", platform: "eBay",
      preview: "Profit after cost & fees: $14.98", previewClass: "pos" }],
    [3, { name: "Free to a good home", num: "ITM-0002", price: "", shipCharged: "0", shipCost: "0", fees: "0",
      platform: "eBay", preview: "Profit after cost & fees: $-5.00", previewClass: "neg" }],
    // After an undone sale: the asking price again, but the earlier sale's shipping and fees.
    [2, { name: "Undone", num: "ITM-0003", price: "30", shipCharged: "5", shipCost: "4", fees: "3.2",
      platform: "Facebook Marketplace", preview: "Profit after cost & fees: $17.80", previewClass: "pos" }],
    // "Both" keeps whatever the select showed last.
    [1, { name: "Both places", num: "ITM-0004", price: "10", shipCharged: "0", shipCost: "0", fees: "0",
      platform: "Facebook Marketplace", preview: "Profit after cost & fees: $10.00", previewClass: "pos" }],
  ];
  for (const [position, want] of cases) {
    await openSaleOf(page, position);
    assert.deepEqual(await saleFields(page), want, want.name);
    await page.click("text=Cancel");
    assert.equal(await page.$("#sellOverlay.open"), null);
  }
  assert.equal(await storedText(page), JSON.stringify(inventory(items)));
});

test("the preview follows every amount typed", async (t) => {
  const page = await openPage(t, env, { stored: inventory([item(1, { cost: 0.01, askPrice: 1 })]) });
  await openSaleOf(page, 1);
  const steps = [
    [{ price: "0.08" }, "$0.07", "pos"],
    [{ fees: "0.07" }, "$-0.00", "neg"],
    [{ shipCharged: "2.5" }, "$2.50", "pos"],
    [{ shipCost: "3" }, "$-0.50", "neg"],
    [{ price: "" }, "$-0.58", "neg"],
    [{ price: "0.08", shipCharged: "0", shipCost: "0" }, "$-0.00", "neg"],
  ];
  for (const [typed, amount, cls] of steps) {
    await fillSale(page, typed);
    const { preview, previewClass } = await saleFields(page);
    assert.deepEqual([preview, previewClass], ["Profit after cost & fees: " + amount, cls], JSON.stringify(typed));
  }
  // The stored profit subtracts the cost first and lands on +0 here.
  await confirmSale(page);
  assert.equal((await toasts(page)).at(-1), "ITM-0001 marked sold — $0.00 profit");
  const [card] = await cards(page);
  assert.deepEqual([card.sticker, card.amt], ["sticker sold-st", "+$0"]);
});

test("a confirmed sale is stored, toasted and drawn", async (t) => {
  const cases = [
    {
      item: item(1, { cost: 10, askPrice: 30, platform: "Both" }),
      sale: { price: "25", shipCharged: "5", shipCost: "4", fees: "3.2", platform: "Facebook Marketplace" },
      toast: "ITM-0001 marked sold — $12.80 profit", sticker: ["sticker sold-st", "+$13"],
      meta: ["cost $10.00", "sold $25.00", "ship +$5.00 / \u2212$4.00", "fees $3.20", "Facebook Marketplace"],
      total: ["Total profit", "$12.80", "value pos"],
    },
    {
      item: item(1, { cost: 0.1, askPrice: 0.3 }),
      sale: { fees: "0.20" },
      toast: "ITM-0001 marked sold — $-0.00 profit", sticker: ["sticker loss-st", "\u2212$0"],
      meta: ["cost $0.10", "sold $0.30", "ship +$0.00 / \u2212$0.00", "fees $0.20", "eBay"],
      total: ["Total profit", "$-0.00", "value neg"],
    },
    {
      item: item(1, { cost: 20, askPrice: 15 }),
      sale: { price: "", fees: "1" },
      toast: "ITM-0001 marked sold — $-21.00 profit", sticker: ["sticker loss-st", "\u2212$21"],
      meta: ["cost $20.00", "sold $0.00", "ship +$0.00 / \u2212$0.00", "fees $1.00", "eBay"],
      total: ["Total profit", "$-21.00", "value neg"],
    },
  ];
  const moment = new Date("2026-07-04T01:00:00Z");
  for (const c of cases) {
    const page = await openPage(t, env, { stored: inventory([c.item]), time: moment,
      context: { timezoneId: "America/Los_Angeles" } });
    await openSaleOf(page, 1);
    await fillSale(page, c.sale);
    await confirmSale(page);
    assert.equal(await page.$("#sellOverlay.open"), null);
    assert.deepEqual(await toasts(page), [c.toast]);
    const [card] = await cards(page);
    assert.deepEqual([card.sticker, card.amt], c.sticker);
    assert.deepEqual(card.meta, c.meta);
    assert.deepEqual(card.buttons, ["mini edit: Undo sale", "mini del: Delete"]);
    assert.deepEqual((await stats(page))[4], c.total);
    const [saved] = (await stored(page)).items;
    assert.equal(saved.status, "sold");
    assert.equal(saved.soldDate, "2026-07-04");
    assert.equal(Object.keys(saved).at(-1), "soldDate");
  }
});

test("Undo sale lists the item again and keeps the sale's amounts for the next one", async (t) => {
  const sold = item(1, { cost: 10, askPrice: 30, status: "sold", platform: "Facebook Marketplace", soldPrice: 28,
    shipCharged: 5, shipCost: 4, fees: 3.2, soldDate: "2026-02-01" });
  const page = await openPage(t, env, { stored: inventory([sold]) });
  await page.click("text=Undo sale");
  await page.waitForSelector("#list .badge.listed");
  assert.deepEqual(await stored(page), inventory([{ ...sold, status: "listed" }]));
  const [card] = await cards(page);
  assert.deepEqual(card, {
    sticker: "sticker", amt: "$30", lbl: "asking", num: "ITM-0001 Listed", badge: "badge listed", name: "Item 1",
    meta: ["cost $10.00", "asking $30.00", "Facebook Marketplace", "added 2026-01-01"],
    buttons: ["mini sell: Mark sold", "mini del: Delete"],
  });
  assert.deepEqual((await stats(page)).slice(0, 3).map(([, value]) => value), ["1", "$10.00", "0"]);
  assert.deepEqual(await toasts(page), []);

  await openSaleOf(page, 1);
  const fields = await saleFields(page);
  assert.deepEqual([fields.price, fields.shipCharged, fields.shipCost, fields.fees], ["30", "5", "4", "3.2"]);
});

test("Cancel closes the sale dialog without recording anything", async (t) => {
  const start = inventory([item(1, { askPrice: 5 })]);
  const page = await openPage(t, env, { stored: start });
  await openSaleOf(page, 1);
  await fillSale(page, { price: "99" });
  await page.click("text=Cancel");
  assert.equal(await page.$("#sellOverlay.open"), null);
  assert.equal(await storedText(page), JSON.stringify(start));
  // A confirm after closing finds no open sale and does nothing.
  await page.evaluate(() => confirmSold());
  assert.equal(await storedText(page), JSON.stringify(start));
  assert.deepEqual(await toasts(page), []);
});

test("Delete asks with the number and name; Cancel keeps the item, OK removes it", async (t) => {
  const start = inventory([item(2, { name: `Tom's "best" <lamp>` }), item(1)], 3);
  const page = await openPage(t, env, { stored: start });
  const questions = [];
  let answer = false;
  page.on("dialog", (dialog) => {
    questions.push([dialog.type(), dialog.message()]);
    return answer ? dialog.accept() : dialog.dismiss();
  });

  await page.click("#list .item:nth-child(1) .mini.del");
  assert.deepEqual(questions, [["confirm", `Delete ITM-0002 — Tom's "best" <lamp>?`]]);
  assert.equal((await cards(page)).length, 2);
  assert.equal(await storedText(page), JSON.stringify(start));
  assert.deepEqual(await toasts(page), []);

  answer = true;
  await page.click("#list .item:nth-child(1) .mini.del");
  await page.waitForFunction(() => document.querySelectorAll("#list .item").length === 1);
  assert.deepEqual(await toasts(page), ["Item deleted"]);
  assert.deepEqual(await stored(page), inventory([item(1)], 3));
  assert.equal(await page.textContent("#nextNum"), "ITM-0003");
});
