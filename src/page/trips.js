"use strict";
// The trips list (business driving) and the mileage rate of each year.

let editingTrip = null;  // id of the trip the form edits, or null when it adds

// The rates the user entered, by year, as numbers; a stored value that is not a rate is left out.
function mileageRates() {
  const rates = new Map();
  const stored = state.mileageRates;
  if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return rates;
  for (const [year, rate] of Object.entries(stored)) {
    if (/^\d{4}$/.test(year) && typeof rate === "number" && Number.isFinite(rate) && rate >= 0) rates.set(Number(year), rate);
  }
  return rates;
}

// The rate for a year: the one entered for it, else the latest earlier year's carried forward,
// else none. Rates are never made up.
function rateFor(year, rates = mileageRates()) {
  if (rates.has(year)) return { rate: rates.get(year), from: year };
  let from = null;
  for (const known of rates.keys()) if (known < year && (from === null || known > from)) from = known;
  return from === null ? null : { rate: rates.get(from), from };
}

// A rate as money: two decimals at least ("$0.70"), more where the rate has them ("$0.655").
function rateText(rate) {
  let digits = 2;
  while (digits < 6 && Number(fixed(rate, digits)) !== rate) digits += 1;
  return "$" + fixed(rate, digits);
}

// The rate's year starts as the current one, the year whose rate is most often entered.
function showRateYear() {
  $("rateYear").value = today().slice(0, 4);
}

function renderTrips() {
  const rates = [...mileageRates()].sort((a, b) => b[0] - a[0]);
  $("rateList").textContent = rates.length
    ? "Rates: " + rates.map(([year, rate]) => `${year} ${rateText(rate)}/mile`).join(", ")
    : "No mileage rates yet: enter the rate for each year you drove.";
  const rows = entriesOf("trips").sort(byDateDescending).map((trip) => ledgerRow(
    [text(trip.date), String(num(trip.miles)), text(trip.purpose)],
    `editTrip(${callArg(trip.id)})`, `removeTrip(${callArg(trip.id)})`));
  $("tripList").innerHTML = ledgerTable(["Date", "Miles", "Purpose", ""], rows);
}

function openTrips() {
  resetTripForm();
  showRateYear();
  renderTrips();
  openLedgerOverlay("tripsOverlay");
}

function resetTripForm() {
  editingTrip = null;
  $("tDate").value = today();
  $("tMiles").value = "";
  $("tPurpose").value = "";
  $("tSave").textContent = "Add trip";
  $("tCancel").hidden = true;
  showProblem("tProblem", "");
}

function editTrip(id) {
  const trip = entriesOf("trips").find((entry) => entry.id === id);
  if (!trip) return;
  editingTrip = id;
  $("tDate").value = text(trip.date);
  $("tMiles").value = String(num(trip.miles));
  $("tPurpose").value = text(trip.purpose);
  $("tSave").textContent = "Save trip";
  $("tCancel").hidden = false;
  showProblem("tProblem", "");
}

async function saveTrip() {
  const date = $("tDate").value, miles = positiveAmount($("tMiles").value), purpose = $("tPurpose").value.trim();
  const problem = dateProblem(date, "Give the trip a date.") || (miles === null ? "Give the miles as a number above zero."
    : !purpose ? "Give the trip's business purpose."
    : ledgerList("trips") === null ? "The trips in this file cannot be read; nothing was changed." : "");
  if (showProblem("tProblem", problem)) return;
  const existing = putEntry("trips", "t", editingTrip, { date, miles, purpose });
  await save();
  toast(existing ? "Trip saved" : "Trip added");
  resetTripForm();
  renderTrips();
  refreshTaxYear();
}

async function removeTrip(id) {
  if (!await deleteEntry("trips", id, (trip) => `Delete trip — ${text(trip.date)} ${num(trip.miles)} miles?`)) return;
  if (editingTrip === id) resetTripForm();
  toast("Trip deleted");
  renderTrips();
  refreshTaxYear();
}

async function saveMileageRate() {
  const yearText = $("rateYear").value.trim(), rateText = $("rateAmount").value.trim();
  const year = Number(yearText), rate = Number(rateText);
  const stored = state.mileageRates;
  const problem = !/^\d{4}$/.test(yearText) || year < FIRST_YEAR || year > LAST_YEAR ? "Give the rate's year, like 2026."
    : rateText === "" || !Number.isFinite(rate) || rate <= 0 || rate >= 100 ? "Give the rate in dollars per mile, like 0.70."
    : stored !== undefined && (stored === null || typeof stored !== "object" || Array.isArray(stored))
      ? "The mileage rates in this file cannot be read; nothing was changed." : "";
  if (showProblem("tProblem", problem)) return;
  if (stored === undefined) state.mileageRates = {};
  state.mileageRates[yearText] = rate;
  await save();
  toast(`Mileage rate for ${yearText} set`);
  showRateYear();
  $("rateAmount").value = "";
  renderTrips();
  refreshTaxYear();
}
