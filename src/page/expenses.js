"use strict";
// The expenses list: money spent that is not an item's cost, by the tax form's expense lines.

// The lines resellers use; any other category the user types is reported under "Other".
const EXPENSE_LINES = [
  { category: "Advertising", line: "8" },
  { category: "Commissions and fees", line: "10" },
  { category: "Office expense", line: "18" },
  { category: "Supplies", line: "22" },
  { category: "Postage and shipping", line: "27a" },
  { category: "Other", line: "27a" },
];

let editingExpense = null;  // id of the expense the form edits, or null when it adds

function expenseLineOf(category) {
  return EXPENSE_LINES.find((entry) => entry.category === category) || EXPENSE_LINES[EXPENSE_LINES.length - 1];
}

function ledgerTable(head, rows) {
  if (rows.length === 0) return '<p class="ledger-empty">None yet.</p>';
  return `<table class="report-table ledger-table"><thead><tr>${head.map((h) => `<th>${escapeHtml(h)}</th>`).join("")}` +
    `</tr></thead><tbody>${rows.join("")}</tbody></table>`;
}

// A row of a ledger list: cells of text, then its Edit and Delete buttons.
function ledgerRow(cells, editCall, deleteCall) {
  return `<tr>${cells.map((cell) => `<td>${escapeHtml(cell)}</td>`).join("")}` +
    `<td class="ledger-row-actions"><button class="mini edit" onclick="${editCall}">Edit</button>` +
    `<button class="mini del" onclick="${deleteCall}">Delete</button></td></tr>`;
}

function byDateDescending(a, b) {
  return text(b.date).localeCompare(text(a.date));
}

function renderExpenses() {
  const known = new Set(EXPENSE_LINES.map((entry) => entry.category));
  for (const expense of entriesOf("expenses")) if (text(expense.category)) known.add(text(expense.category));
  $("xCategories").innerHTML = [...known].map((category) => `<option value="${escapeHtml(category)}">`).join("");
  const rows = entriesOf("expenses").sort(byDateDescending).map((expense) => ledgerRow(
    [text(expense.date), text(expense.category), "line " + expenseLineOf(text(expense.category)).line,
      fmt(expense.amount), text(expense.note)],
    `editExpense(${callArg(expense.id)})`, `removeExpense(${callArg(expense.id)})`));
  $("expenseList").innerHTML = ledgerTable(["Date", "Category", "Tax line", "Amount", "Note", ""], rows);
}

function openExpenses() {
  resetExpenseForm();
  renderExpenses();
  openLedgerOverlay("expensesOverlay");
}

function resetExpenseForm() {
  editingExpense = null;
  $("xDate").value = today();
  $("xCategory").value = "";
  $("xAmount").value = "";
  $("xNote").value = "";
  $("xSave").textContent = "Add expense";
  $("xCancel").hidden = true;
  showProblem("xProblem", "");
}

function editExpense(id) {
  const expense = entriesOf("expenses").find((entry) => entry.id === id);
  if (!expense) return;
  editingExpense = id;
  $("xDate").value = text(expense.date);
  $("xCategory").value = text(expense.category);
  $("xAmount").value = String(num(expense.amount));
  $("xNote").value = text(expense.note);
  $("xSave").textContent = "Save expense";
  $("xCancel").hidden = false;
  showProblem("xProblem", "");
}

async function saveExpense() {
  const date = $("xDate").value, category = $("xCategory").value.trim(), amount = positiveAmount($("xAmount").value);
  const problem = dateProblem(date, "Give the expense a date.") || (!category ? "Give the expense a category."
    : amount === null ? "Give the amount as a number above zero."
    : ledgerList("expenses") === null ? "The expenses in this file cannot be read; nothing was changed." : "");
  if (showProblem("xProblem", problem)) return;
  const existing = putEntry("expenses", "x", editingExpense, { date, category, amount, note: $("xNote").value.trim() });
  await save();
  toast(existing ? "Expense saved" : "Expense added");
  resetExpenseForm();
  renderExpenses();
  refreshTaxYear();
}

async function removeExpense(id) {
  if (!await deleteEntry("expenses", id,
    (expense) => `Delete expense — ${text(expense.date)} ${text(expense.category)} ${fmt(expense.amount)}?`)) return;
  if (editingExpense === id) resetExpenseForm();
  toast("Expense deleted");
  renderExpenses();
  refreshTaxYear();
}
