// Merging the inventory another window (or another computer) saved with this window's, against
// the state both started from. Items and the other lists are matched by `id`. An item's sale is
// one whole; its refunds are merged entry by entry and its past sales kept from both sides;
// every other member is merged as a value: a member changed on one side takes that side's value,
// one changed on both sides keeps this window's (the other version stays in the conflict copy
// the host keeps). Added records are kept; a deletion is kept unless the other side changed the
// record. Members this version does not know are merged the same way.
"use strict";

// Values nested deeper than the store keeps are not compared member by member.
const MERGE_DEPTH_LIMIT = 300;

function isPlainObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function sameValue(a, b, depth = 0) {
  if (a === b) return true;
  if (depth > MERGE_DEPTH_LIMIT) return false;
  if (Array.isArray(a)) {
    return Array.isArray(b) && a.length === b.length && a.every((value, i) => sameValue(value, b[i], depth + 1));
  }
  if (!isPlainObject(a) || !isPlainObject(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.hasOwn(b, key) && sameValue(a[key], b[key], depth + 1));
}

// One value; `undefined` stands for an absent member.
function mergeValue(base, mine, theirs) {
  if (sameValue(mine, theirs) || sameValue(theirs, base)) return mine;
  if (sameValue(mine, base)) return theirs;
  return mine;
}

// An object merged member by member, each member as a value.
function mergeMembers(base, mine, theirs) {
  const b = isPlainObject(base) ? base : {};
  const merged = {};
  for (const key of new Set([...Object.keys(mine), ...Object.keys(theirs)])) {
    const value = mergeValue(b[key], mine[key], theirs[key]);
    if (value !== undefined) merged[key] = value;
  }
  return merged;
}

function isListById(value) {
  return Array.isArray(value) && value.every((record) => isPlainObject(record) && typeof record.id === "string");
}

// A value as text that two equal values share whatever the order of their members. Beyond the
// depth limit every value gets a key of its own, so two such values are never taken as one.
let unmatchedDeep = 0;
function contentKey(value, depth = 0) {
  if (depth > MERGE_DEPTH_LIMIT) return "\u0000deep" + (unmatchedDeep += 1);
  if (Array.isArray(value)) return "[" + value.map((entry) => contentKey(entry, depth + 1)).join(",") + "]";
  if (isPlainObject(value)) {
    return "{" + Object.keys(value).sort().map((key) => JSON.stringify(key) + ":" + contentKey(value[key], depth + 1)).join(",") + "}";
  }
  return String(JSON.stringify(value));
}

const byIdKey = (record) => "id " + record.id;
const byContentKey = (entry) => "content " + contentKey(entry);
const byIdElseContentKey = (entry) => (isPlainObject(entry) && typeof entry.id === "string" ? byIdKey(entry) : byContentKey(entry));

// A list's entries by key; a key that comes again (two records under one id) is told apart by
// its count, so no entry is dropped.
function keyedEntries(list, keyOf) {
  const entries = new Map(), counts = new Map();
  for (const entry of Array.isArray(list) ? list : []) {
    const key = keyOf(entry);
    const count = (counts.get(key) || 0) + 1;
    counts.set(key, count);
    entries.set(count === 1 ? key : key + " #" + count, entry);
  }
  return entries;
}

// Two lists merged entry by entry, entries matched by `how.keyOf`; `how.mergeBoth` merges an
// entry both sides kept. Added entries are kept; a deletion is kept unless the other side
// changed the entry, and never with `how.union`. Two different entries added under one id are
// both kept, the other side's under an id of its own. The order is this window's, with the
// entries only the other side has placed before the entry that follows them there.
function mergeList(base, mine, theirs, how) {
  const [b, m, t] = [base, mine, theirs].map((list) => keyedEntries(list, how.keyOf));
  const taken = new Set();
  const keep = (key) => {
    const ours = m.get(key), other = t.get(key);
    if (m.has(key) && t.has(key)) {
      if (b.has(key) || sameValue(ours, other)) return [how.mergeBoth(b.get(key), ours, other)];
      const apart = { ...other, id: unusedId(other.id, (id) => taken.has(id)) };
      taken.add(apart.id);
      return [ours, apart];
    }
    const present = m.has(key) ? ours : other;
    if (!b.has(key) || how.union) return [present];
    return sameValue(present, b.get(key)) ? [] : [present];  // deleted, unless changed meanwhile
  };
  for (const entry of [...m.values(), ...t.values()]) if (isPlainObject(entry) && typeof entry.id === "string") taken.add(entry.id);
  const merged = [];
  for (const key of m.keys()) for (const entry of keep(key)) merged.push([key, entry]);
  const placed = new Set(merged.map(([key]) => key));
  const theirOrder = [...t.keys()];
  theirOrder.forEach((key, at) => {
    if (m.has(key)) return;
    const [kept] = keep(key);
    if (kept === undefined) return;
    let next = at + 1;
    while (next < theirOrder.length && !placed.has(theirOrder[next])) next += 1;
    const to = next < theirOrder.length ? merged.findIndex(([placedKey]) => placedKey === theirOrder[next]) : merged.length;
    merged.splice(to, 0, [key, kept]);
    placed.add(key);
  });
  return merged.map(([, entry]) => entry);
}

// The members that make one sale, with its status and what its import recorded: kept or
// replaced together, never mixed.
const WHOLE_SALE_MEMBERS = ["status", ...SALE_MEMBERS, "importKey", "importCostKeys"];

function saleOf(item) {
  const sale = {};
  for (const key of WHOLE_SALE_MEMBERS) if (Object.hasOwn(item, key)) sale[key] = item[key];
  return sale;
}

// An item both sides kept. Its sale is one whole: the side that changed it gives it, and when
// both changed it differently this window's stays and the other side's is noted in `conflicts`.
// Refunds merge entry by entry, past sales as a union of whole entries; the other members as
// values.
function mergeItem(base, mine, theirs, conflicts) {
  const b = isPlainObject(base) ? base : {};
  const [saleBase, saleMine, saleTheirs] = [b, mine, theirs].map(saleOf);
  let sale = saleMine;
  if (!sameValue(saleMine, saleTheirs) && !sameValue(saleTheirs, saleBase)) {
    if (sameValue(saleMine, saleBase)) sale = saleTheirs;
    else conflicts.push({ id: mine.id, number: mine.number, theirs: saleTheirs });
  }
  const merged = {};
  for (const key of new Set([...Object.keys(mine), ...Object.keys(theirs)])) {
    let value;
    if (WHOLE_SALE_MEMBERS.includes(key)) value = sale[key];
    else if (key === "refunds" && Array.isArray(mine[key]) && Array.isArray(theirs[key])) {
      value = mergeList(b[key], mine[key], theirs[key], { keyOf: byIdElseContentKey, mergeBoth: mergeValue });
    } else if (key === "pastSales" && Array.isArray(mine[key]) && Array.isArray(theirs[key])) {
      value = mergeList(b[key], mine[key], theirs[key], { keyOf: byContentKey, mergeBoth: mergeValue, union: true });
    } else value = mergeValue(b[key], mine[key], theirs[key]);
    if (value !== undefined) merged[key] = value;
  }
  return merged;
}

// When an item was made, for telling which of two was added later: the milliseconds in its id,
// else its date.
function madeAt(item) {
  const ms = /^i(\d+)/.exec(item.id);
  return ms ? Number(ms[1]) : Date.parse(item.added) || 0;
}

// Two items added on the two sides with the same number: the later one gets the next free
// number. Gives [{id, from, to}] and the next number after them.
function renumberClashes(items, base, nextNumber) {
  const inBase = new Set(isListById(base) ? base.map((item) => item.id) : []);
  const numberOf = (item) => Number(/^ITM-(\d+)$/.exec(item.number)?.[1]) || 0;
  let next = Math.max(nextNumber, ...items.map((item) => numberOf(item) + 1));
  const renumbered = [];
  const byNumber = new Map();
  for (const item of items) {
    if (inBase.has(item.id) || typeof item.number !== "string") continue;
    const clash = byNumber.get(item.number);
    if (!clash) {
      byNumber.set(item.number, item);
      continue;
    }
    const later = madeAt(item) >= madeAt(clash) ? item : clash;
    if (later === clash) byNumber.set(item.number, item);
    const from = later.number;
    later.number = itemNum(next);
    next += 1;
    renumbered.push({ id: later.id, from, to: later.number });
  }
  return { renumbered, nextNumber: next };
}

// The items of a lot as neither side had them (brought together from both) are spread again by
// the lot's rule, so its total is allocated once; a lot split by hand is left to its owner.
// Gives the problems of the lots that could not be spread, as [{lot, problem}].
function spreadMergedLots(state, mine, theirs) {
  const problems = [];
  const itemsOf = (side) => (Array.isArray(side.items) ? side.items.filter(isPlainObject) : []);
  const shapeOf = (lot, side) => lotItems(lot, itemsOf(side)).map((item) =>
    JSON.stringify([item.id, cents(item.cost), isSold(item)])).sort().join(",");
  for (const lot of Array.isArray(state.lots) ? state.lots.filter(isPlainObject) : []) {
    if (lot.allocation === "manual") continue;
    const shape = shapeOf(lot, state);
    if (shape === shapeOf(lot, mine) || shape === shapeOf(lot, theirs)) continue;
    const items = lotItems(lot, itemsOf(state));
    const spread = spreadLot(lot, items, lot.allocation);
    if (spread.problem) problems.push({ lot: text(lot.name), problem: spread.problem });
    else setCosts(items, spread.costs);
  }
  return problems;
}

// The three-way merge of whole InventoryStates. Gives {state, renumbered, saleConflicts,
// lotProblems}: the items given a new number, the sales of the other side that gave way to this
// window's, and the lots whose cost could not be spread again.
function mergeInventory(base, mine, theirs) {
  const b = isPlainObject(base) ? base : {};
  const state = {};
  const saleConflicts = [];
  let renumbered = [], lotProblems = [];
  for (const key of new Set([...Object.keys(mine), ...Object.keys(theirs)])) {
    const [inBase, ours, other] = [b[key], mine[key], theirs[key]];
    let value;
    if (key === "nextNumber") {
      value = Math.max(Number(ours) || 1, Number(other) || 1);
    } else if (isListById(ours) && isListById(other)) {
      const mergeBoth = key === "items" ? (...sides) => mergeItem(...sides, saleConflicts) : mergeMembers;
      value = mergeList(inBase, ours, other, { keyOf: byIdKey, mergeBoth });
    } else if (isPlainObject(ours) && isPlainObject(other)) {
      value = mergeMembers(inBase, ours, other);
    } else {
      value = mergeValue(inBase, ours, other);
    }
    if (value !== undefined) state[key] = value;
  }
  if (Array.isArray(state.items)) {
    // Items of their own, since renumbering and spreading change them and the sides stay as given.
    state.items = state.items.map((item) => (isPlainObject(item) ? { ...item } : item));
    const numbers = renumberClashes(state.items, b.items, state.nextNumber || 1);
    renumbered = numbers.renumbered;
    state.nextNumber = numbers.nextNumber;
    lotProblems = spreadMergedLots(state, mine, theirs);
  }
  return { state, renumbered, saleConflicts, lotProblems };
}
