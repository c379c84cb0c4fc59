// Merging what another window saved with this window's state, against the state both started
// from: the merge table, run in the page in Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { inventory, item, openPage, pageSuite } from "./harness.mjs";

const env = pageSuite();

async function merger(t) {
  const page = await openPage(t, env);
  return (base, mine, theirs) => page.evaluate(([b, m, x]) => mergeInventory(b, m, x), [base, mine, theirs]);
}

const base = inventory([item(2), item(1)]);

const SALE_A = { status: "sold", platform: "eBay", soldPrice: 20, shipCharged: 0, shipCost: 0, fees: 2, soldDate: "2026-03-01" };
const SALE_B = { status: "sold", platform: "Facebook Marketplace", soldPrice: 25, shipCharged: 5, shipCost: 4, fees: 0, soldDate: "2026-03-02" };
const saleOf = (it) => Object.fromEntries(["status", "platform", "soldPrice", "shipCharged", "shipCost", "fees", "soldDate"]
  .filter((key) => key in it).map((key) => [key, it[key]]));
const refund = (id, amount) => ({ id, date: "2026-03-04", amount, note: "" });
const REFUND_OLD = { date: "2026-03-05", amount: 4, note: "" };
const past = (soldPrice) => ({ soldDate: "2025-06-01", soldPrice, shipCharged: 0, shipCost: 0, fees: 1, platform: "eBay",
  refunds: [{ id: "r0", date: "2025-06-09", amount: soldPrice, note: "Returned to stock" }] });
const [PAST_1, PAST_2, PAST_3] = [past(10), past(11), past(12)];
const LOT = { id: "l1", name: "Box", date: "2026-01-01", source: "", total: 100, allocation: "equal" };
const LOT_50 = { lot: "l1", cost: 50 };
const LOT_33 = { lot: "l1", cost: 33.33 };
const LOT_34 = { lot: "l1", cost: 33.34 };

const cases = [
  {
    name: "items added on both sides are kept, newest first",
    mine: inventory([item(3, { name: "Mine" }), item(2), item(1)]),
    theirs: inventory([item(4, { name: "Theirs", id: "i1800000000000" }), item(2), item(1)], 5),
    items: [["i1700000000003", "ITM-0003"], ["i1800000000000", "ITM-0004"], ["i1700000000002", "ITM-0002"],
      ["i1700000000001", "ITM-0001"]],
    nextNumber: 5,
  },
  {
    name: "a deletion is kept when the other side left the item alone",
    mine: inventory([item(2)], 3),
    theirs: inventory([item(2), item(1, { status: "instock" })], 3),
    items: [["i1700000000002", "ITM-0002"]],
    nextNumber: 3,
  },
  {
    name: "a deletion gives way when the other side changed the item",
    mine: inventory([item(2)], 3),
    theirs: inventory([item(2), item(1, { status: "listed" })], 3),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    check: (state) => assert.equal(state.items[1].status, "listed"),
  },
  {
    name: "deleted on their side while changed on mine: kept with my change",
    mine: inventory([item(2), item(1, { status: "sold", soldPrice: 9 })], 3),
    theirs: inventory([item(2)], 3),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    check: (state) => assert.equal(state.items[1].soldPrice, 9),
  },
  {
    name: "a member changed on one side takes that side's value, members apart",
    mine: inventory([item(2, { status: "listed" }), item(1)], 3),
    theirs: inventory([item(2, { source: "Goodwill" }), item(1)], 3),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    check: (state) => assert.deepEqual([state.items[0].status, state.items[0].source], ["listed", "Goodwill"]),
  },
  {
    name: "a sale made on one side is taken whole beside the other side's other changes",
    mine: inventory([item(2, { source: "Goodwill" }), item(1)], 3),
    theirs: inventory([item(2, { ...SALE_B }), item(1)], 3),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    check: (state) => assert.deepEqual(state.items[0], item(2, { source: "Goodwill", ...SALE_B })),
  },
  {
    name: "two different sales of one item: this window's is kept whole and the other is named",
    mine: inventory([item(2, { ...SALE_A }), item(1)], 3),
    theirs: inventory([item(2, { ...SALE_B }), item(1)], 3),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    saleConflicts: [{ id: "i1700000000002", number: "ITM-0002", theirs: saleOf(item(2, SALE_B)) }],
    check: (state) => assert.deepEqual(state.items[0], item(2, SALE_A)),
  },
  {
    name: "a sale against a status change on the other side: this window's whole",
    mine: inventory([item(2, { status: "listed" }), item(1)], 3),
    theirs: inventory([item(2, { ...SALE_B }), item(1)], 3),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    saleConflicts: [{ id: "i1700000000002", number: "ITM-0002", theirs: saleOf(item(2, SALE_B)) }],
    check: (state) => assert.deepEqual(state.items[0], item(2, { status: "listed" })),
  },
  {
    name: "refunds made on both sides are all kept, by id, and older ones without an id by content",
    base: inventory([item(2, { ...SALE_A, refunds: [REFUND_OLD] }), item(1)]),
    mine: inventory([item(2, { ...SALE_A, refunds: [REFUND_OLD, refund("r1", 2)] }), item(1)]),
    theirs: inventory([item(2, { ...SALE_A, refunds: [{ note: "", amount: 4, date: "2026-03-05" }, refund("r2", 3)] }), item(1)]),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    check: (state) => assert.deepEqual(state.items[0].refunds, [REFUND_OLD, refund("r1", 2), refund("r2", 3)]),
  },
  {
    name: "two refunds made apart under one id are both kept, the other under an id of its own",
    base: inventory([item(2, { ...SALE_A, refunds: [refund("r5", 1)] }), item(1)]),
    mine: inventory([item(2, { ...SALE_A, refunds: [refund("r5", 1), refund("r9", 2)] }), item(1)]),
    theirs: inventory([item(2, { ...SALE_A, refunds: [refund("r5", 1), refund("r9", 3), refund("r9-2", 4)] }), item(1)]),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    check: (state) => assert.deepEqual(state.items[0].refunds,
      [refund("r5", 1), refund("r9", 2), refund("r9-3", 3), refund("r9-2", 4)]),
  },
  {
    name: "a refund deleted on one side goes, one with an id and one without",
    base: inventory([item(2, { ...SALE_A, refunds: [REFUND_OLD, refund("r1", 2)] }), item(1)]),
    mine: inventory([item(2, { ...SALE_A, refunds: [] }), item(1)]),
    theirs: inventory([item(2, { ...SALE_A, refunds: [REFUND_OLD, refund("r1", 2), refund("r2", 3)] }), item(1)]),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    check: (state) => assert.deepEqual(state.items[0].refunds, [refund("r2", 3)]),
  },
  {
    name: "a return on one side and a refund on the other both stay; past sales are kept from both",
    base: inventory([item(2, { ...SALE_A, pastSales: [PAST_1] }), item(1)]),
    mine: inventory([item(2, { ...SALE_A, status: "listed", pastSales: [PAST_1, PAST_2] }), item(1)]),
    theirs: inventory([item(2, { ...SALE_A, pastSales: [], refunds: [refund("r1", 2)] }), item(1)]),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    check: (state) => {
      assert.equal(state.items[0].status, "listed");
      assert.deepEqual(state.items[0].pastSales, [PAST_1, PAST_2]);
      assert.deepEqual(state.items[0].refunds, [refund("r1", 2)]);
    },
  },
  {
    name: "past sales added on both sides are kept whole, each once, in order",
    base: inventory([item(2, { pastSales: [PAST_1] }), item(1)]),
    mine: inventory([item(2, { pastSales: [PAST_1, PAST_2] }), item(1)]),
    theirs: inventory([item(2, { pastSales: [PAST_1, { ...PAST_2 }, PAST_3] }), item(1)]),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    check: (state) => assert.deepEqual(state.items[0].pastSales, [PAST_1, PAST_2, PAST_3]),
  },
  {
    name: "two items added into one lot on the two sides: the lot is spread again over all four",
    base: { ...inventory([item(2, LOT_50), item(1, LOT_50)]), lots: [LOT] },
    mine: { ...inventory([item(3, LOT_33), item(2, LOT_33), item(1, LOT_34)], 4), lots: [LOT] },
    theirs: { ...inventory([item(4, { id: "i1800000000000", ...LOT_33 }), item(2, LOT_33), item(1, LOT_34)], 5), lots: [LOT] },
    items: [["i1700000000003", "ITM-0003"], ["i1800000000000", "ITM-0004"], ["i1700000000002", "ITM-0002"],
      ["i1700000000001", "ITM-0001"]],
    nextNumber: 5,
    check: (state) => assert.deepEqual(state.items.map((it) => it.cost), [25, 25, 25, 25]),
  },
  {
    name: "a lot that one side alone changed keeps that side's costs",
    base: { ...inventory([item(2, LOT_50), item(1, LOT_50)]), lots: [LOT] },
    mine: { ...inventory([item(3, LOT_33), item(2, LOT_33), item(1, LOT_34)], 4), lots: [LOT] },
    theirs: { ...inventory([item(2, LOT_50), item(1, { ...LOT_50, status: "listed" })]), lots: [LOT] },
    items: [["i1700000000003", "ITM-0003"], ["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 4,
    check: (state) => assert.deepEqual(state.items.map((it) => it.cost), [33.33, 33.33, 33.34]),
  },
  {
    name: "the same number on two different items: the later one gets the next free number",
    mine: inventory([item(3, { id: "i1800000000500", name: "Later" }), item(2), item(1)]),
    theirs: inventory([item(3, { id: "i1800000000100", name: "Earlier" }), item(2), item(1)]),
    items: [["i1800000000500", "ITM-0004"], ["i1800000000100", "ITM-0003"], ["i1700000000002", "ITM-0002"],
      ["i1700000000001", "ITM-0001"]],
    nextNumber: 5,
    renumbered: [{ id: "i1800000000500", from: "ITM-0003", to: "ITM-0004" }],
  },
  {
    name: "nextNumber becomes the larger",
    mine: inventory([item(2), item(1)], 9),
    theirs: inventory([item(2), item(1)], 4),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 9,
  },
  {
    name: "members this version does not know are merged as values, in items and in the state",
    base: { ...base, owner: "me", items: [item(2, { tags: ["a"] }), item(1)] },
    mine: { ...base, owner: "me", items: [item(2, { tags: ["a", "b"] }), item(1, { note: "mine" })] },
    theirs: { ...base, owner: "shop", items: [item(2, { tags: ["a"] }), item(1, { note: "theirs" })], theme: "dark" },
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    check: (state) => {
      assert.deepEqual(state.items[0].tags, ["a", "b"]);
      assert.equal(state.items[1].note, "mine");
      assert.deepEqual([state.owner, state.theme], ["shop", "dark"]);
    },
  },
  {
    name: "other lists by id and rates by year",
    base: { ...base, expenses: [{ id: "x1", amount: 5 }], mileageRates: { 2025: 0.7 } },
    mine: { ...base, expenses: [{ id: "x2", amount: 7 }, { id: "x1", amount: 5 }], mileageRates: { 2025: 0.7, 2026: 0.72 } },
    theirs: { ...base, expenses: [{ id: "x1", amount: 6 }], mileageRates: { 2025: 0.67 }, trips: [{ id: "t1", miles: 3 }] },
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    check: (state) => {
      assert.deepEqual(state.expenses, [{ id: "x2", amount: 7 }, { id: "x1", amount: 6 }]);
      assert.deepEqual(state.mileageRates, { 2025: 0.67, 2026: 0.72 });
      assert.deepEqual(state.trips, [{ id: "t1", miles: 3 }]);
    },
  },
];

test("the merge table", async (t) => {
  const merge = await merger(t);
  for (const c of cases) {
    const { state, renumbered, saleConflicts } = await merge(c.base ?? base, c.mine, c.theirs);
    assert.deepEqual(state.items.map((it) => [it.id, it.number]), c.items, c.name);
    assert.equal(state.nextNumber, c.nextNumber, c.name);
    assert.deepEqual(renumbered, c.renumbered ?? [], c.name);
    assert.deepEqual(saleConflicts, c.saleConflicts ?? [], c.name);
    c.check?.(state);
  }
});

test("a merge with a side that changed nothing is that side's state", async (t) => {
  const merge = await merger(t);
  const theirs = inventory([item(3), item(2, { status: "listed" })], 4);
  assert.deepEqual((await merge(base, base, theirs)).state, theirs);
  assert.deepEqual((await merge(base, theirs, base)).state, theirs);
});
