// Dates the user gives, the add panel's purchase date, the sale dialog's date, Edit on a card,
// what a chosen lot says on the add panel, and the mileage rates, as a user does it in Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { KEY, addItem, cardOf, cards, hostCalls, inventory, item, openPage, pageSuite, storedText, toasts, untilToast } from "./harness.mjs";

const env = pageSuite();
const spring = { time: new Date("2026-03-01T12:00:00Z") };
const stored = async (page) => JSON.parse(await storedText(page));

const sold = item(2, { name: "Canon AE-1", status: "sold", cost: 45, askPrice: 120, soldPrice: 110, shipCharged: 12,
  shipCost: 11.5, fees: 14.3, soldDate: "2026-02-10", refunds: [{ id: "r1", date: "2026-02-20", amount: 10, note: "" }] });
const unsold = item(1, { name: "Pyrex bowl", cost: 12, askPrice: 30.5, added: "2026-02-01" });

// Each form a date is typed into: how to reach it, fill it and press its button, and where its message shows.
const DATE_FORMS = [
  { name: "expense", reach: (page) => page.click("#reportsButton").then(() => page.click("#expensesButton")),
    fill: { "#xCategory": "Supplies", "#xAmount": "3" }, date: "#xDate", save: "#xSave", problem: "#xProblem" },
  { name: "trip", reach: (page) => page.click("#reportsButton").then(() => page.click("#tripsButton")),
    fill: { "#tMiles": "3", "#tPurpose": "post office" }, date: "#tDate", save: "#tSave", problem: "#tProblem" },
  { name: "lot", reach: (page) => page.click("#lotsButton"),
    fill: { "#lName": "Box", "#lTotal": "5" }, date: "#lDate", save: "#lSave", problem: "#lProblem" },
  { name: "refund", reach: (page) => cardOf(page, "ITM-0002").getByRole("button", { name: "Refund", exact: true }).click(),
    fill: { "#rAmount": "5" }, date: "#rDate", save: "#rConfirm", problem: "#rProblem" },
  { name: "return", reach: (page) => cardOf(page, "ITM-0002").getByRole("button", { name: "Return to stock" }).click(),
    fill: {}, date: "#rDate", save: "#rConfirm", problem: "#rProblem" },
  { name: "purchase date of a new item", reach: () => {}, fill: { "#fName": "Lamp" }, date: "#fPurchase",
    save: "text=Add item", problem: "#toast" },
  { name: "sale date", reach: (page) => cardOf(page, "ITM-0001").locator(".mini.sell").click(), fill: {},
    date: "#sDate", save: "text=Confirm sale", problem: "#toast" },
  { name: "edited purchase date", reach: (page) => cardOf(page, "ITM-0001").locator(".card-edit").click(), fill: {},
    date: "#ePurchase", save: "#eSave", problem: "#eProblem" },
  { name: "edited sale date", reach: (page) => cardOf(page, "ITM-0002").locator(".card-edit").click(), fill: {},
    date: "#eSoldDate", save: "#eSave", problem: "#eProblem" },
];

test("a date outside 1900 to 2100 is refused with its message in every form, and nothing is saved", async (t) => {
  for (const form of DATE_FORMS) {
    for (const date of ["0026-12-15", "1899-12-31", "2101-01-01", "20260-03-01"]) {
      const page = await openPage(t, env, { stored: inventory([sold, unsold]), ...spring });
      const before = await storedText(page);
      await form.reach(page);
      for (const [selector, value] of Object.entries(form.fill)) await page.fill(selector, value);
      await page.fill(form.date, date);
      await page.click(form.save);
      const message = `${date} is not a date between 1900 and 2100; check the year.`;
      await page.waitForFunction(([selector, text]) => document.querySelector(selector).textContent === text,
        [form.problem, message]);
      assert.equal(await storedText(page), before, `${form.name} ${date}`);
      assert.deepEqual(page.errors, []);
    }
  }
});

test("the first and last days of the range are taken, wherever a date is given", async (t) => {
  const page = await openPage(t, env, { stored: inventory([sold, unsold]), ...spring });
  for (const [form, date] of [[DATE_FORMS[0], "1900-01-01"], [DATE_FORMS[5], "2100-12-31"]]) {
    await form.reach(page);
    for (const [selector, value] of Object.entries(form.fill)) await page.fill(selector, value);
    await page.fill(form.date, date);
    await untilToast(page, () => page.click(form.save));
    if (form.name === "expense") {
      await page.keyboard.press("Escape");
      await page.keyboard.press("Escape");
    }
  }
  const state = await stored(page);
  assert.equal(state.expenses[0].date, "1900-01-01");
  assert.equal(state.items[0].purchaseDate, "2100-12-31");
});

test("the purchase date starts as today: left alone the item is as before, changed it is kept, emptied there is none", async (t) => {
  const page = await openPage(t, env, { stored: inventory([]), ...spring });
  assert.equal(await page.inputValue("#fPurchase"), "2026-03-01");
  await addItem(page, { name: "Untouched", cost: "1" });
  await page.fill("#fPurchase", "2025-11-02");
  await addItem(page, { name: "Bought in November", cost: "2" });
  assert.equal(await page.inputValue("#fPurchase"), "2026-03-01", "each item starts from today again");
  await page.fill("#fPurchase", "");
  await addItem(page, { name: "Emptied", cost: "3" });
  const [emptied, november, untouched] = (await stored(page)).items;
  assert.deepEqual(Object.keys(untouched), ["id", "number", "name", "cost", "askPrice", "platform", "status",
    "soldPrice", "shipCharged", "shipCost", "fees", "added"]);
  assert.equal(november.purchaseDate, "2025-11-02");
  assert.equal(emptied.purchaseDate, undefined);
  assert.deepEqual(await toasts(page), ["ITM-0001 added", "ITM-0002 added", "ITM-0003 added"]);
});

test("the sale date: left alone the sale is dated when it is confirmed, even past midnight; picked, the day picked", async (t) => {
  const page = await openPage(t, env, { stored: inventory([item(2), item(1)]), time: new Date("2026-12-31T23:59:00Z") });
  await cardOf(page, "ITM-0001").locator(".mini.sell").click();
  assert.equal(await page.inputValue("#sDate"), "2026-12-31");
  await page.clock.setFixedTime(new Date("2027-01-01T00:01:00Z"));
  await untilToast(page, () => page.click("text=Confirm sale"));
  await cardOf(page, "ITM-0002").locator(".mini.sell").click();
  await page.fill("#sDate", "2026-12-30");
  await untilToast(page, () => page.click("text=Confirm sale"));
  const dates = Object.fromEntries((await stored(page)).items.map((it) => [it.number, it.soldDate]));
  assert.deepEqual(dates, { "ITM-0001": "2027-01-01", "ITM-0002": "2026-12-30" });
  await cardOf(page, "ITM-0002").locator(".mini.edit").click();  // Undo sale
  await cardOf(page, "ITM-0002").locator(".mini.sell").click();
  await page.fill("#sDate", "");
  assert.equal(await untilToast(page, () => page.click("text=Confirm sale")), "Give the sale a date.");
  assert.equal((await stored(page)).items[0].status, "listed");
});

test("Edit changes what was typed in one save, keeping the id, number and next number, and only the fields changed", async (t) => {
  const ledger = inventory([sold, unsold], 7);
  const page = await openPage(t, env, { host: { store: { [KEY]: ledger } }, ...spring });
  await cardOf(page, "ITM-0001").locator(".card-edit").click();
  await page.waitForSelector("#editOverlay.open");
  assert.deepEqual(await page.evaluate(() => ["eName", "eCost", "ePrice", "ePlatform", "ePurchase"]
    .map((id) => document.getElementById(id).value)), ["Pyrex bowl", "12", "30.5", "eBay", "2026-02-01"]);
  assert.equal(await page.isVisible("#eSale"), false);
  await page.fill("#eName", "  Pyrex mixing bowl set ");
  await page.fill("#eCost", "14.25");
  await page.selectOption("#ePlatform", "Both");
  await page.fill("#ePurchase", "2026-01-20");
  const saves = (await hostCalls(page)).filter(([op]) => op === "store.save").length;
  assert.equal(await untilToast(page, () => page.click("#eSave")), "ITM-0001 saved");
  assert.equal((await hostCalls(page)).filter(([op]) => op === "store.save").length, saves + 1);

  await cardOf(page, "ITM-0002").locator(".card-edit").click();
  assert.equal(await page.isVisible("#ePlatformField"), false);
  assert.equal(await page.inputValue("#eSoldOn"), "eBay");
  await page.fill("#eFees", "15.1");
  await page.selectOption("#eSoldOn", "Facebook Marketplace");
  await page.fill("#eSoldDate", "2026-02-09");
  await untilToast(page, () => page.click("#eSave"));

  const state = await page.evaluate((key) => window.__host.file[key], KEY);
  assert.equal(state.nextNumber, 7);
  assert.deepEqual(state.items, [
    { ...sold, fees: 15.1, platform: "Facebook Marketplace", soldDate: "2026-02-09" },
    { ...unsold, name: "Pyrex mixing bowl set", cost: 14.25, platform: "Both", purchaseDate: "2026-01-20" },
  ]);
  const [, card] = await cards(page);
  assert.equal(card.name, "Pyrex mixing bowl set");
  assert.deepEqual(card.meta, ["cost $14.25", "asking $30.50", "Both", "added 2026-02-01"]);
  assert.deepEqual(page.errors, []);
});

test("Edit refuses a blank name and a sale date after its refund, and a stored item it cannot read stays as it was", async (t) => {
  const odd = item(3, { name: "Odd", cost: "twelve", platform: "Mercari", added: "someday", purchaseDate: 7 });
  const page = await openPage(t, env, { stored: inventory([odd, sold, unsold]), ...spring });
  const before = await storedText(page);
  const cases = [
    ["ITM-0001", { "#eName": "   " }, "Give the item a name"],
    ["ITM-0002", { "#eSoldDate": "2026-02-21" }, "The sale date is after its refund of 2026-02-20."],
    ["ITM-0002", { "#eSoldDate": "" }, "Give the sale a date."],
  ];
  for (const [number, fields, message] of cases) {
    await cardOf(page, number).locator(".card-edit").click();
    for (const [selector, value] of Object.entries(fields)) await page.fill(selector, value);
    await page.click("#eSave");
    assert.equal(await page.textContent("#eProblem"), message);
    assert.equal(await storedText(page), before, message);
    await page.keyboard.press("Escape");
  }
  await cardOf(page, "ITM-0003").locator(".card-edit").click();
  assert.equal(await page.inputValue("#ePlatform"), "Mercari");
  await page.fill("#ePrice", "9");
  await untilToast(page, () => page.click("#eSave"));
  assert.deepEqual((await stored(page)).items[0], { ...odd, askPrice: 9 });
  assert.deepEqual(page.errors, []);
});

test("a chosen lot is said on the panel, and beside the cost and date it sets; by hand the typed cost stays", async (t) => {
  const lots = [
    { id: "l1", name: "Estate box", date: "2026-02-14", source: "", total: 30, allocation: "equal" },
    { id: "l2", name: "Auction crate", date: "2026-02-20", source: "", total: 20, allocation: "manual" },
  ];
  const page = await openPage(t, env, { stored: { ...inventory([]), lots }, ...spring });
  const notes = () => page.evaluate(() => ["fLotNote", "fCostNote", "fPurchaseNote"].map((id) => {
    const note = document.getElementById(id);
    return note.checkVisibility() ? note.textContent : null;
  }));
  assert.deepEqual(await notes(), [null, null, null]);
  await page.selectOption("#fLot", "l1");
  const equal = ['Adding to the lot "Estate box"', "Set by the lot: its total is split equally",
    "The lot's date, 2026-02-14, is used"];
  assert.deepEqual(await notes(), equal);
  await addItem(page, { name: "Piece", cost: "99" });
  assert.equal(await page.inputValue("#fLot"), "l1", "the choice stays for the next item");
  assert.deepEqual(await notes(), equal);
  await page.selectOption("#fLot", "l2");
  assert.deepEqual(await notes(), ['Adding to the lot "Auction crate"', null, "The lot's date, 2026-02-20, is used"]);
  await addItem(page, { name: "Crate piece", cost: "7" });
  assert.deepEqual((await stored(page)).items.map((it) => it.cost), [7, 30]);
  await page.selectOption("#fLot", "");
  assert.deepEqual(await notes(), [null, null, null]);
});

test("Edit says beside the cost that a lot spread by a rule sets it, for the lot's unsold items only", async (t) => {
  const lots = [
    { id: "l1", name: "Estate box", date: "2026-02-14", source: "", total: 30, allocation: "equal" },
    { id: "l2", name: "Auction crate", date: "2026-02-20", source: "", total: 20, allocation: "manual" },
    { id: "l3", name: "Tool bag", date: "2026-02-21", source: "", total: 12, allocation: "asking" },
  ];
  const past = { soldPrice: 20, shipCharged: 0, shipCost: 0, fees: 0, platform: "eBay", soldDate: "2026-02-16" };
  const items = [
    item(1, { name: "Box piece", lot: "l1", cost: 10 }),
    item(2, { name: "Box piece sold", lot: "l1", cost: 10, status: "sold", soldPrice: 25, soldDate: "2026-02-15" }),
    item(3, { name: "Box piece back", lot: "l1", cost: 10, pastSales: [past] }),
    item(4, { name: "Crate piece", lot: "l2", cost: 20 }),
    item(5, { name: "Spanner", lot: "l3", cost: 12, askPrice: 8 }),
    item(6, { name: "Loose lamp", cost: 4 }),
  ];
  const page = await openPage(t, env, { stored: { ...inventory(items), lots }, ...spring });
  const noteOf = async (number) => {
    await cardOf(page, number).locator(".card-edit").click();
    await page.waitForSelector("#editOverlay.open");
    const note = await page.evaluate(() => {
      const cost = document.getElementById("eCost");
      const note = document.getElementById("eCostNote");
      // A screen reader hears the note with the field.
      const described = (cost.getAttribute("aria-describedby") || "").split(" ").includes("eCostNote");
      return note && note.checkVisibility() && described ? note.textContent : null;
    });
    await page.click("#editOverlay .btn-ghost");
    await page.waitForSelector("#editOverlay:not(.open)", { state: "attached" });
    return note;
  };
  const equal = "Set by the lot: its total is split equally";
  assert.deepEqual(
    [await noteOf("ITM-0001"), await noteOf("ITM-0006"), await noteOf("ITM-0005"), await noteOf("ITM-0002"),
      await noteOf("ITM-0003"), await noteOf("ITM-0004"), await noteOf("ITM-0001")],
    [equal, null, "Set by the lot: its total is split by asking price", null, null, null, equal]);
  // The same words the add panel shows while that lot is chosen.
  await page.selectOption("#fLot", "l1");
  assert.equal(await page.textContent("#fCostNote"), equal);

  // What the note warns of: a cost typed in Edit is kept until the lot is spread again.
  await cardOf(page, "ITM-0001").locator(".card-edit").click();
  await page.fill("#eCost", "3");
  await untilToast(page, () => page.click("#eSave"));
  assert.equal((await stored(page)).items.find((it) => it.number === "ITM-0001").cost, 3);
  await addItem(page, { name: "Box piece new", cost: "99" });
  const costs = (await stored(page)).items.filter((it) => it.lot === "l1").map((it) => [it.number, it.cost]);
  assert.deepEqual(costs, [["ITM-0007", 5], ["ITM-0001", 5], ["ITM-0002", 10], ["ITM-0003", 10]]);
  assert.deepEqual(page.errors, []);
});

test("the rate's year starts as this year, so a rate sets with only its amount typed, and rates read as money", async (t) => {
  const page = await openPage(t, env, { stored: inventory([]), ...spring });
  await page.click("#reportsButton");
  await page.click("#tripsButton");
  assert.equal(await page.inputValue("#rateYear"), "2026");
  for (const rate of ["0.7", "0.655"]) {
    await page.fill("#rateAmount", rate);
    assert.equal(await untilToast(page, () => page.click("#rateSave")), "Mileage rate for 2026 set");
    assert.equal(await page.inputValue("#rateYear"), "2026");
    if (rate === "0.7") assert.equal(await page.textContent("#rateList"), "Rates: 2026 $0.70/mile");
  }
  await page.fill("#rateYear", "2025");
  await page.fill("#rateAmount", "0.7");
  await untilToast(page, () => page.click("#rateSave"));
  assert.equal(await page.textContent("#rateList"), "Rates: 2026 $0.655/mile, 2025 $0.70/mile");
  for (const year of ["1899", "2101"]) {
    await page.fill("#rateYear", year);
    await page.click("#rateSave");
    assert.equal(await page.textContent("#tProblem"), "Give the rate's year, like 2026.");
  }
  assert.deepEqual((await stored(page)).mileageRates, { 2025: 0.7, 2026: 0.655 });
});
