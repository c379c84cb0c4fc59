// The summary, the list, the money texts and the page's layout rules, in Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cards, inventory, item, openPage, pageSuite, stats, storedText } from "./harness.mjs";

const env = pageSuite();

test("first start with nothing stored shows the first-item text and writes nothing", async (t) => {
  const page = await openPage(t, env);
  assert.equal(await page.textContent("#list .empty .big"), "🏷️");
  assert.equal(await page.textContent("#list .empty"),
    "🏷️No items yet — add your first one above and it gets item number ITM-0001.");
  assert.equal(await page.textContent("#nextNum"), "ITM-0001");
  assert.deepEqual(await stats(page), [
    ["Items on hand", "0", "value"],
    ["Invested (on hand)", "$0.00", "value"],
    ["Items sold", "0", "value"],
    ["Total revenue", "$0.00", "value"],
    ["Total profit", "$0.00", "value pos"],
  ]);
  assert.equal(await page.getAttribute("#addPanel", "class"), "panel");
  assert.equal(await page.$$eval(".overlay.open", (open) => open.length), 0);
  assert.equal(await page.getAttribute("#toast", "class"), "toast");

  // Looking around changes nothing that is stored.
  await page.fill("#search", "bowl");
  await page.selectOption("#filterStatus", "sold");
  assert.equal(await page.textContent("#list .empty"),
    "🏷️No items yet — add your first one above and it gets item number ITM-0001.");
  assert.equal(await storedText(page), null);
  assert.deepEqual(page.errors, []);
});

test("the empty list names the next number that will be given", async (t) => {
  const page = await openPage(t, env, { stored: inventory([], 6) });
  assert.equal(await page.textContent("#list .empty"),
    "🏷️No items yet — add your first one above and it gets item number ITM-0006.");
  assert.equal(await page.textContent("#nextNum"), "ITM-0006");
});

test("stats count sold items apart from everything else", async (t) => {
  const cases = [
    {
      items: [
        item(1, { cost: 10 }),
        item(2, { cost: 5.5, status: "listed" }),
        item(3, { cost: 10, status: "sold", soldPrice: 25, shipCharged: 5, shipCost: 4, fees: 3.2 }),
        item(4, { cost: 20, status: "sold", soldPrice: 15, fees: 1 }),
        item(5, { cost: "2", status: "archived" }),
      ],
      want: [["Items on hand", "3", "value"], ["Invested (on hand)", "$17.50", "value"], ["Items sold", "2", "value"],
        ["Total revenue", "$45.00", "value"], ["Total profit", "$6.80", "value pos"]],
    },
    {
      items: [item(1, { cost: 0.1, status: "sold", soldPrice: 0.3, fees: 0.2 })],
      want: [["Items on hand", "0", "value"], ["Invested (on hand)", "$0.00", "value"], ["Items sold", "1", "value"],
        ["Total revenue", "$0.30", "value"], ["Total profit", "$-0.00", "value neg"]],
    },
    {
      items: [item(1, { cost: 1234.5 }), item(2, { cost: 50, status: "sold", soldPrice: 37.5 })],
      want: [["Items on hand", "1", "value"], ["Invested (on hand)", "$1234.50", "value"], ["Items sold", "1", "value"],
        ["Total revenue", "$37.50", "value"], ["Total profit", "$-12.50", "value neg"]],
    },
  ];
  for (const { items, want } of cases) {
    const page = await openPage(t, env, { stored: inventory(items) });
    assert.deepEqual(await stats(page), want);
  }
});

test("each card shows its sticker, number, badge, meta line and buttons", async (t) => {
  const items = [
    item(7, { name: "Sold at a profit", cost: 10, status: "sold", platform: "Facebook Marketplace", soldPrice: 25,
      shipCharged: 5, shipCost: 4, fees: 3.2, soldDate: "2026-02-01" }),
    item(6, { name: "Sold at a loss", cost: 20, status: "sold", soldPrice: 7.5, soldDate: "2026-02-01" }),
    item(5, { name: "Undone sale", cost: 3, askPrice: 19.99, status: "listed", platform: "Both", soldPrice: 40,
      shipCharged: 2, fees: 1, soldDate: "2026-02-02" }),
    item(4, { name: "In stock", cost: 2.675, askPrice: 12.5, platform: "Not listed yet", added: "2026-01-31" }),
    item(3, { name: "Odd status", askPrice: -5, status: "archived" }),
  ];
  const page = await openPage(t, env, { stored: inventory(items) });
  assert.deepEqual(await cards(page), [
    {
      sticker: "sticker sold-st", amt: "+$13", lbl: "profit", num: "ITM-0007 Sold", badge: "badge sold",
      name: "Sold at a profit",
      meta: ["cost $10.00", "sold $25.00", "ship +$5.00 / \u2212$4.00", "fees $3.20", "Facebook Marketplace"],
      buttons: ["mini edit: Undo sale", "mini del: Delete"],
    },
    {
      sticker: "sticker loss-st", amt: "\u2212$13", lbl: "profit", num: "ITM-0006 Sold", badge: "badge sold",
      name: "Sold at a loss",
      meta: ["cost $20.00", "sold $7.50", "ship +$0.00 / \u2212$0.00", "fees $0.00", "eBay"],
      buttons: ["mini edit: Undo sale", "mini del: Delete"],
    },
    {
      sticker: "sticker", amt: "$20", lbl: "asking", num: "ITM-0005 Listed", badge: "badge listed", name: "Undone sale",
      meta: ["cost $3.00", "asking $19.99", "Both", "added 2026-01-01"],
      buttons: ["mini sell: Mark sold", "mini del: Delete"],
    },
    {
      sticker: "sticker", amt: "$13", lbl: "asking", num: "ITM-0004 In stock", badge: "badge instock", name: "In stock",
      meta: ["cost $2.67", "asking $12.50", "Not listed yet", "added 2026-01-31"],
      buttons: ["mini edit: Mark listed", "mini sell: Mark sold", "mini del: Delete"],
    },
    {
      sticker: "sticker", amt: "$-5", lbl: "asking", num: "ITM-0003 In stock", badge: "badge instock", name: "Odd status",
      meta: ["cost $0.00", "asking $-5.00", "eBay", "added 2026-01-01"],
      buttons: ["mini sell: Mark sold", "mini del: Delete"],
    },
  ]);
});

test("money texts and stickers round the exact stored value, halves away from zero", async (t) => {
  const money = [
    [0.125, "$0.13"], [2.675, "$2.67"], [1.005, "$1.00"], [0.285, "$0.28"], [8.345, "$8.35"], [12.5, "$12.50"],
    [-12.5, "$-12.50"], [1234.5, "$1234.50"], [-0.001, "$-0.00"], [0.3 - 0.1 - 0.2, "$-0.00"], [-0, "$0.00"],
    [0, "$0.00"], [undefined, "$0.00"], [null, "$0.00"], ["abc", "$0.00"], ["3.5", "$3.50"],
    [1e21, "$1000000000000000000000.00"], [-2.5e22, "$-24999999999999997902848.00"],
  ];
  // [item members, sticker classes, sticker amount]
  const stickers = [
    [{ status: "sold" }, "sticker sold-st", "+$0"],
    [{ status: "sold", soldPrice: 12.5 }, "sticker sold-st", "+$13"],
    [{ status: "sold", soldPrice: 12.49 }, "sticker sold-st", "+$12"],
    [{ status: "sold", soldPrice: 2.5 }, "sticker sold-st", "+$3"],
    [{ status: "sold", soldPrice: 1234.5 }, "sticker sold-st", "+$1235"],
    [{ status: "sold", cost: 12.5 }, "sticker loss-st", "\u2212$13"],
    [{ status: "sold", cost: 0.4 }, "sticker loss-st", "\u2212$0"],
    [{ status: "sold", soldPrice: 0.3, cost: 0.1, fees: 0.2 }, "sticker loss-st", "\u2212$0"],
    [{ askPrice: 0.5 }, "sticker", "$1"],
    [{ askPrice: 1234.5 }, "sticker", "$1235"],
    [{ askPrice: -12.5 }, "sticker", "$-13"],
    [{ askPrice: -0.4 }, "sticker", "$-0"],
    [{ askPrice: undefined }, "sticker", "$0"],
  ];
  const items = stickers.map(([fields], i) => item(i + 1, fields));
  const page = await openPage(t, env, { stored: inventory(items) });
  const shown = await page.evaluate((values) => values.map((v) => fmt(v)), money.map(([v]) => v));
  assert.deepEqual(shown, money.map(([, want]) => want));
  const drawn = (await cards(page)).map((card) => [card.sticker, card.amt]);
  assert.deepEqual(drawn, stickers.map(([, cls, amt]) => [cls, amt]));
});

test("search and status filter select the cards, newest first", async (t) => {
  const items = [
    item(100, { name: "Lampshade, big" }),
    item(12, { name: "ÉCLAIR tin", status: "listed" }),
    item(3, { name: "Old lamp", status: "sold" }),
    item(2, { name: "Item 0001 copy", status: "listed" }),
    item(1, { name: "Pyrex bowl" }),
    item(4, { name: "Shelved", status: "archived" }),
  ];
  const page = await openPage(t, env, { stored: inventory(items, 101) });
  const cases = [
    ["", "all", ["ITM-0100", "ITM-0012", "ITM-0003", "ITM-0002", "ITM-0001", "ITM-0004"]],
    ["itm-00", "all", ["ITM-0012", "ITM-0003", "ITM-0002", "ITM-0001", "ITM-0004"]],
    ["0001", "all", ["ITM-0002", "ITM-0001"]],
    ["LAMP", "all", ["ITM-0100", "ITM-0003"]],
    [" lamp", "all", ["ITM-0003"]],
    ["éclair", "all", ["ITM-0012"]],
    [", b", "all", ["ITM-0100"]],
    ["", "instock", ["ITM-0100", "ITM-0001"]],
    ["", "listed", ["ITM-0012", "ITM-0002"]],
    ["", "sold", ["ITM-0003"]],
    ["0001", "listed", ["ITM-0002"]],
    ["zzz", "all", null],
    ["itm-0100", "instock", ["ITM-0100"]],
    ["pyrex", "sold", null],
  ];
  for (const [query, filter, want] of cases) {
    await page.fill("#search", query);
    await page.selectOption("#filterStatus", filter);
    const label = `query ${JSON.stringify(query)}, filter ${filter}`;
    if (want === null) {
      assert.equal(await page.textContent("#list"), "Nothing matches that search or filter.", label);
    } else {
      const numbers = (await cards(page)).map((card) => card.num.split(" ")[0]);
      assert.deepEqual(numbers, want, label);
    }
    // The stats and the next number always count every item.
    assert.equal((await stats(page))[0][1], "5", label);
    assert.equal(await page.textContent("#nextNum"), "ITM-0101", label);
  }
});

test("names and stored values with markup show exactly as stored and run nothing", async (t) => {
  const hostile = [
    item(2, {
      id: "x'); window.__pwned = 'id'; ('",
      number: "<i>ITM-0002</i>",
      name: `<img src=x onerror="window.__pwned='name'"> "Tom's" & <b>bold</b>`,
      platform: `<img src=x onerror="window.__pwned='platform'">`,
      added: `"><script>window.__pwned='added'</script>`,
    }),
    item(1, { id: `a"b\\c</script><img src=x onerror="window.__pwned='id2'">`, status: "sold",
      platform: "eBay & more", soldDate: "2026-02-02" }),
  ];
  const page = await openPage(t, env, { stored: inventory(hostile) });
  const shown = await cards(page);
  assert.equal(shown[0].name, hostile[0].name);
  assert.equal(shown[0].num, "<i>ITM-0002</i> In stock");
  assert.deepEqual(shown[0].meta, ["cost $0.00", "asking $0.00", hostile[0].platform, "added " + hostile[0].added]);
  assert.equal(shown[1].meta[4], "eBay & more");
  assert.equal(await page.$$eval("#list img, #list i, #list b, #list script", (found) => found.length), 0);

  // The ids reach the actions unchanged.
  await page.click("#list .item:nth-child(1) .mini.sell");
  assert.equal(await page.textContent("#dlgName"), hostile[0].name);
  assert.equal(await page.textContent("#dlgNum"), "<i>ITM-0002</i>");
  await page.click("text=Cancel");
  await page.click("#list .item:nth-child(2) .mini.edit");
  await page.waitForFunction(() => document.querySelector("#list .item:nth-child(2) .badge").textContent === "Listed");
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("inventory-data"))).items[1].status, "listed");
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
});

test("a name typed with markup, quotes and an ampersand shows exactly as typed", async (t) => {
  const page = await openPage(t, env);
  const name = `<script>alert(1)</script> 12" "record" & Tom's <b>lamp</b>`;
  await page.fill("#fName", name);
  await page.click("text=Add item");
  await page.waitForSelector("#list .item");
  assert.equal((await cards(page))[0].name, name);
  assert.equal(await page.$$eval("#list script, #list b", (found) => found.length), 0);
  await page.click("#list .mini.sell");
  assert.equal(await page.textContent("#dlgName"), name);
});

test("at 560 px the buttons take a right-aligned row below; wider, a column at the right", async (t) => {
  const items = [item(1)];
  for (const [width, narrow] of [[560, true], [400, true], [561, false], [1000, false]]) {
    const page = await openPage(t, env, { stored: inventory(items), context: { viewport: { width, height: 700 } } });
    const box = await page.$eval("#list .item", (card) => {
      const rect = (el) => el.getBoundingClientRect();
      const style = getComputedStyle(card);
      return {
        card: rect(card), contentRight: rect(card).right - parseFloat(style.paddingRight) - parseFloat(style.borderRightWidth),
        sticker: rect(card.querySelector(".sticker")), main: rect(card.querySelector(".item-main")),
        buttons: [...card.querySelectorAll(".item-actions button")].map(rect),
      };
    });
    const last = box.buttons[box.buttons.length - 1];
    const label = `width ${width}`;
    assert.ok(Math.abs(last.right - box.contentRight) < 1, label);
    assert.ok(box.buttons.every((b) => Math.abs(b.top - box.buttons[0].top) < 1), `${label}: one row of buttons`);
    if (narrow) {
      assert.ok(box.buttons[0].top >= Math.max(box.sticker.bottom, box.main.bottom), `${label}: below`);
      assert.ok(box.main.right > box.buttons[0].left, `${label}: the main block spans the width`);
    } else {
      assert.ok(box.buttons[0].left >= box.main.right, `${label}: at the right`);
      assert.ok(box.buttons[0].top < box.main.bottom, `${label}: beside the main block`);
    }
  }
});

test("with reduced motion preferred, nothing animates", async (t) => {
  for (const [reducedMotion, toast, chev] of [["no-preference", "0.25s", "0.15s"], ["reduce", "0s", "0s"]]) {
    const page = await openPage(t, env, { context: { reducedMotion } });
    const durations = await page.evaluate(() => [
      getComputedStyle(document.getElementById("toast")).transitionDuration,
      getComputedStyle(document.querySelector(".chev")).transitionDuration,
    ]);
    assert.deepEqual(durations, [toast, chev], reducedMotion);
  }
});

test("the add panel collapses to its heading and opens again with its fields unchanged", async (t) => {
  const page = await openPage(t, env);
  await page.fill("#fName", "Half typed");
  await page.click("#addPanel h2");
  assert.equal(await page.getAttribute("#addPanel", "class"), "panel collapsed");
  assert.equal(await page.isVisible("#fName"), false);
  assert.equal(await page.$eval(".chev", (chev) => getComputedStyle(chev).transform.startsWith("matrix(")), true);
  await page.click("#addPanel h2");
  assert.equal(await page.isVisible("#fName"), true);
  assert.equal(await page.inputValue("#fName"), "Half typed");
});

test("a new toast shows for the full 2200 ms", async (t) => {
  const page = await openPage(t, env);
  // Paused, the page's clock moves only by runFor: an installed clock that also flowed with
  // real time would add however long the clicks take on a loaded machine.
  const start = new Date("2026-05-01T12:00:00Z");
  await page.clock.install({ time: start });
  await page.clock.pauseAt(new Date(start.getTime() + 60_000));
  const showing = () => page.$eval("#toast", (el) => el.classList.contains("show"));
  await page.click("text=Add item");
  assert.equal(await page.textContent("#toast"), "Give the item a name");
  await page.clock.runFor(1500);
  await page.click("text=Add item");
  await page.clock.runFor(2100);
  assert.equal(await showing(), true);
  await page.clock.runFor(150);
  assert.equal(await showing(), false);
});

test("every drawing shows what the state holds at that moment", async (t) => {
  const before = inventory([item(3, { askPrice: 4 }), item(2, { status: "listed" }), item(1, { cost: 2 })]);
  const after = inventory([
    item(4, { name: "New at the front", askPrice: 4, platform: "Both" }),
    item(3, { askPrice: 4, name: "Renamed", platform: "Both" }),
    item(1, { cost: 2, status: "sold", soldPrice: 9.5, fees: 1, shipCost: 0.25 }),
  ], 5);
  const page = await openPage(t, env, { stored: before });
  await page.fill("#search", "item");
  // Items changed in place, one added and one taken out, while the search hides nothing.
  await page.evaluate(() => {
    const [third, , first] = state.items;
    Object.assign(third, { name: "Renamed", platform: "Both" });
    Object.assign(first, { status: "sold", soldPrice: 9.5, fees: 1, shipCost: 0.25 });
    state.items = [{ ...third, id: "i1700000000004", number: "ITM-0004", name: "New at the front" }, third, first];
    state.nextNumber = 5;
    render();
  });
  await page.fill("#search", "");
  const fresh = await openPage(t, env, { stored: after });
  assert.deepEqual(await cards(page), await cards(fresh));
  assert.deepEqual(await stats(page), await stats(fresh));
  assert.equal(await page.$$eval("#list > *", (children) => children.length), 3);
});
