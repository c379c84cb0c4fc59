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
    theirs: inventory([item(2, { platform: "Facebook Marketplace" }), item(1)], 3),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    check: (state) => assert.deepEqual([state.items[0].status, state.items[0].platform], ["listed", "Facebook Marketplace"]),
  },
  {
    name: "the same member changed on both sides keeps this window's value",
    mine: inventory([item(2, { soldPrice: 20, status: "sold" }), item(1)], 3),
    theirs: inventory([item(2, { soldPrice: 25, status: "sold", soldDate: "2026-12-01" }), item(1)], 3),
    items: [["i1700000000002", "ITM-0002"], ["i1700000000001", "ITM-0001"]],
    nextNumber: 3,
    check: (state) => assert.deepEqual([state.items[0].soldPrice, state.items[0].soldDate], [20, "2026-12-01"]),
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
    const { state, renumbered } = await merge(c.base ?? base, c.mine, c.theirs);
    assert.deepEqual(state.items.map((it) => [it.id, it.number]), c.items, c.name);
    assert.equal(state.nextNumber, c.nextNumber, c.name);
    assert.deepEqual(renumbered, c.renumbered ?? [], c.name);
    c.check?.(state);
  }
});

test("a merge with a side that changed nothing is that side's state", async (t) => {
  const merge = await merger(t);
  const theirs = inventory([item(3), item(2, { status: "listed" })], 4);
  assert.deepEqual((await merge(base, base, theirs)).state, theirs);
  assert.deepEqual((await merge(base, theirs, base)).state, theirs);
});
