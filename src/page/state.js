"use strict";
// The page's state: the inventory it shows and the store handle it saves through.

const KEY = "inventory-data";
let state = { items: [], nextNumber: 1 };
let storeHandle = null;

// Set when the value under KEY in the place that saves write to was not taken into `state`
// (unreadable, not an inventory, or never read because the store failed to open). The first
// save copies that value aside before it writes over it.
let unreadStoredValue = false;
let keepingAside = null;

// A state that takes the place of `previous` as a whole (a restored copy, for one) keeps
// the higher next number of the two: a number once given out is never given again.
function keepNumbersUnused(replacement, previous) {
  return { ...replacement, nextNumber: Math.max(replacement.nextNumber, previous.nextNumber) };
}

const $ = (id) => document.getElementById(id);
