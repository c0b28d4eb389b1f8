// The domain page's script: the domain's accounts, trunks and dial plans
// listed from the REST lists with a check box each (the ticked account
// names go in the actions form's "accounts", the trunk ids in "trunk"; a
// dial plan's box is its own "dialplan_ID" field), the domains for a
// system administrator (ids in "domains"; the list stays hidden for
// everyone else), the domain settings and log-level forms filled from the
// REST settings (their fields stay disabled, and so are not sent, until
// they hold the stored values).
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);

  const list = (path) => fetch(path).then((r) => (r.ok ? r.json() : null)).catch(() => null);

  // One row of a list: its check box (named `field` when given), then the
  // texts; the row carries its key for the tests.
  function addRow(table, key, texts, field) {
    const row = table.insertRow();
    row.dataset.key = key;
    const pick = document.createElement("input");
    pick.type = "checkbox";
    pick.className = "pick";
    pick.value = key;
    if (field) pick.name = field;
    row.insertCell().append(pick);
    for (const text of texts) row.insertCell().textContent = text;
    return row;
  }

  function addState(table, row, disabled) {
    const state = row.insertCell();
    state.className = "state";
    state.textContent = disabled ? table.dataset.disabled : table.dataset.enabled;
  }

  // The ticked boxes of the table go into the hidden field on submission.
  function collect(form, table, field) {
    $(form).addEventListener("submit", () => {
      $(field).value = [...$(table).querySelectorAll("input.pick:checked")].map((box) => box.value).join(" ");
    });
  }

  async function listAccounts() {
    const table = $("accounts");
    for (const account of (await list("/rest/domain/self/users")) || []) {
      const row = addRow(table, account.name, [account.name, account.displayname, account.usertype]);
      row.className = "account";
      row.dataset.name = account.name;
      addState(table, row, account.disabled);
    }
  }

  async function listTrunks() {
    const table = $("trunks");
    for (const trunk of (await list("/rest/domain/self/domain_trunks")) || []) {
      if (!trunk.own) continue;
      addState(table, addRow(table, trunk.id, [trunk.name, trunk.type]), trunk.disabled === "true");
    }
  }

  async function listDialPlans() {
    for (const plan of (await list("/rest/domain/self/dialplans")) || [])
      if (plan.local) addRow($("dialplans"), plan.value, [plan.name], "dialplan_" + plan.value);
  }

  async function listDomains() {
    const domains = await list("/rest/system/domains");
    if (!domains) return;
    for (const [id, domain] of Object.entries(domains)) addRow($("domains"), id, [domain.name]);
    $("domain_list").hidden = false;
  }

  collect("account_actions", "accounts", "selected_accounts");
  collect("trunk_actions", "trunks", "selected_trunks");
  collect("domain_actions", "domains", "selected_domains");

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
  // The ajax questions of the account form and the search box: whether the
  // typed name exists, and the accounts that begin with the typed letters
  // (shown as text, whatever they hold).
  const ask = (query) =>
    fetch("ajax.htm?" + new URLSearchParams(query))
      .then((r) => r.text())
      .then((t) => new DOMParser().parseFromString(t, "text/xml"))
      .catch(() => null);
  const text = (node, name) => (node.querySelector(name) || { textContent: "" }).textContent;
  $("account_ext").addEventListener("input", async () => {
    const name = $("account_ext").value.trim();
    const xml = name ? await ask({ action: "verify_extension", extension: name }) : null;
    if (name !== $("account_ext").value.trim()) return;
    $("account_check").dataset.code = xml ? text(xml, "code") : "";
    $("account_check").textContent = xml ? text(xml, "explanation") : "";
  });
  $("account_search").addEventListener("input", async () => {
    const typed = $("account_search").value;
    const xml = typed ? await ask({ action: "search_suggest", accounts: typed }) : null;
    if (typed !== $("account_search").value) return;
    $("suggestions").replaceChildren();
    for (const row of xml ? xml.querySelectorAll("L") : []) {
      const item = document.createElement("li");
      item.textContent = [text(row, "N"), text(row, "F"), text(row, "D")].filter((t) => t).join(" ");
      $("suggestions").append(item);
    }
  });
  listTrunks();
  listDialPlans();
  listDomains();
  fillSettings();
})();
