// The domain page's script: the domain's accounts listed from the REST
// account list, the domain settings form filled from the REST settings
// (its fields stay disabled, and so are not sent, until they hold the
// stored values).
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);

  async function listAccounts() {
    const table = $("accounts");
    const accounts = await fetch("/rest/domain/self/users").then((r) => (r.ok ? r.json() : [])).catch(() => []);
    for (const account of accounts) {
      const row = table.insertRow();
      row.className = "account";
      for (const text of [account.name, account.displayname, account.usertype]) row.insertCell().textContent = text;
    }
  }

  async function fillSettings() {
    const form = $("domain_form");
    const settings = await fetch("/rest/domain/self/settings").then((r) => (r.ok ? r.json() : null)).catch(() => null);
    if (!settings) return;
    for (const field of form.querySelectorAll("input[name]")) {
      field.value = settings[field.name] || "";
      field.disabled = false;
    }
  }

  listAccounts();
  fillSettings();
})();
