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

const $ = (id) => document.getElementById(id);
