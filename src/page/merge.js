// Merging the inventory another window (or another computer) saved with this window's, against
// the state both started from. Items and the other lists are matched by `id`; within a record
// every member is merged as a value: a member changed on one side takes that side's value, one
// changed on both sides keeps this window's (the other version stays in the conflict copy the
// host keeps). Added records are kept; a deletion is kept unless the other side changed the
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

function byId(list) {
  const map = new Map();
  for (const record of isListById(list) ? list : []) if (!map.has(record.id)) map.set(record.id, record);
  return map;
}

// Records matched by `id`. The order is this window's, with the records only the other side
// has placed before the record that follows them there (newest first stays newest first).
function mergeById(base, mine, theirs) {
  const b = byId(base), m = byId(mine), t = byId(theirs);
  const keep = (id) => {
    const inBase = b.get(id), ours = m.get(id), other = t.get(id);
    if (ours && other) return mergeMembers(inBase, ours, other);
    const present = ours || other;
    if (!inBase) return present;                          // added on one side
    return sameValue(present, inBase) ? null : present;   // deleted, unless changed meanwhile
  };
  const merged = [];
  for (const record of m.values()) {
    const kept = keep(record.id);
    if (kept) merged.push(kept);
  }
  const placed = new Set(merged.map((record) => record.id));
  const theirOrder = [...t.keys()];
  theirOrder.forEach((id, at) => {
    if (m.has(id)) return;
    const kept = keep(id);
    if (!kept) return;
    let next = at + 1;
    while (next < theirOrder.length && !placed.has(theirOrder[next])) next += 1;
    const to = next < theirOrder.length ? merged.findIndex((record) => record.id === theirOrder[next]) : merged.length;
    merged.splice(to, 0, kept);
    placed.add(id);
  });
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
  const inBase = byId(base);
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

// The three-way merge of whole InventoryStates. Gives {state, renumbered}.
function mergeInventory(base, mine, theirs) {
  const b = isPlainObject(base) ? base : {};
  const state = {};
  let renumbered = [];
  for (const key of new Set([...Object.keys(mine), ...Object.keys(theirs)])) {
    const [inBase, ours, other] = [b[key], mine[key], theirs[key]];
    let value;
    if (key === "nextNumber") {
      value = Math.max(Number(ours) || 1, Number(other) || 1);
    } else if (isListById(ours) && isListById(other)) {
      value = mergeById(inBase, ours, other);
    } else if (isPlainObject(ours) && isPlainObject(other)) {
      value = mergeMembers(inBase, ours, other);
    } else {
      value = mergeValue(inBase, ours, other);
    }
    if (value !== undefined) state[key] = value;
  }
  if (Array.isArray(state.items)) {
    const numbers = renumberClashes(state.items, b.items, state.nextNumber || 1);
    renumbered = numbers.renumbered;
    state.nextNumber = numbers.nextNumber;
  }
  return { state, renumbered };
}
