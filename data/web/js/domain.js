// The domain page's script: the domain's accounts listed from the REST
// account list with a check box each (the ticked names go in the actions
// form's "accounts"), the domain settings and log-level forms filled from
// the REST settings (their fields stay disabled, and so are not sent,
// until they hold the stored values).
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);

  async function listAccounts() {
    const table = $("accounts");
    const accounts = await fetch("/rest/domain/self/users").then((r) => (r.ok ? r.json() : [])).catch(() => []);
    for (const account of accounts) {
      const row = table.insertRow();
      row.className = "account";
      row.dataset.name = account.name;
      const pick = document.createElement("input");
      pick.type = "checkbox";
      pick.className = "pick";
      pick.value = account.name;
      row.insertCell().append(pick);
      for (const text of [account.name, account.displayname, account.usertype]) row.insertCell().textContent = text;
      const state = row.insertCell();
      state.className = "state";
      state.textContent = account.disabled ? table.dataset.disabled : table.dataset.enabled;
    }
  }

  $("account_actions").addEventListener("submit", () => {
    $("selected_accounts").value = [...document.querySelectorAll("#accounts input.pick:checked")]
      .map((box) => box.value)
      .join(" ");
  });

  async function fillSettings() {
    const form = $("domain_form");
    const settings = await fetch("/rest/domain/self/settings").then((r) => (r.ok ? r.json() : null)).catch(() => null);
    if (!settings) return;
    for (const field of form.querySelectorAll("input[name]")) {
      field.value = settings[field.name] || "";
      field.disabled = false;
    }
    const levels = new Map((settings.log_level || "").split(" ").map((pair) => pair.split("=")));
    for (const field of $("log_form").querySelectorAll("input[name]")) {
      field.value = levels.get(field.name) || "";
      field.disabled = false;
    }
  }

  listAccounts();
  fillSettings();
})();
