"use strict";
// What the user gave in a form: fields filled with a value to show, whether the user changed
// one since, and the one check of every date the user gives.

// The years a date the user gives may lie in. A date field takes any year (0026, 20260), and
// a year typed short or long would put the entry outside every year the ledger shows.
const FIRST_YEAR = 1900;
const LAST_YEAR = 2100;

// Fills a field and remembers what it then holds, so an untouched field can be told apart from
// one the user changed (a number field may hold a stored value written differently).
function showField(id, value) {
  const field = $(id);
  field.value = value;
  field.dataset.shown = field.value;
}

function fieldChanged(id) {
  const field = $(id);
  return field.value !== field.dataset.shown;
}

// The problem with a date the user gave, or "": `missing` when there is no date to read, a
// message naming the date when its year is outside FIRST_YEAR to LAST_YEAR.
function dateProblem(value, missing) {
  const year = /^(\d+)-\d{2}-\d{2}$/.exec(typeof value === "string" ? value : "");
  if (year && (Number(year[1]) < FIRST_YEAR || Number(year[1]) > LAST_YEAR)) {
    return `${value} is not a date between ${FIRST_YEAR} and ${LAST_YEAR}; check the year.`;
  }
  return dayOf(value) === null ? missing : "";
}

// A purchase date may be left empty: the item was then bought the day it was added.
function purchaseDateProblem(value) {
  return value === "" ? "" : dateProblem(value, "Give the purchase date as a date, or leave it empty.");
}
