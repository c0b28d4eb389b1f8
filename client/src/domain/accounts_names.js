// The check of account names typed on the account screen, before
// anything is sent: a name holds no blank, no "/" (which separates the
// names of one account) and no markup characters.  The text keys are
// "domain.accounts.name_*".

export function nameProblem(name) {
  if (name === "") return "domain.accounts.name_empty";
  if (/\s/.test(name)) return "domain.accounts.name_blank";
  if (name.includes("/")) return "domain.accounts.name_slash";
  if (/[<>"'&\\]/.test(name) || /[\u0000-\u001f\u007f]/.test(name)) return "domain.accounts.name_markup";
  return "";
}

// The names of one account typed as "101/alice": { names, problem }.
export function accountNames(text) {
  const typed = String(text ?? "").trim();
  if (/\s/.test(typed)) return { names: [], problem: "domain.accounts.name_blank" };
  const names = typed.split("/");
  const problem = names.map(nameProblem).find(Boolean) ?? "";
  return { names: problem ? [] : names, problem };
}

// Several accounts typed blank-separated, each as "500/sales":
// { accounts: [[names]], problem }.
export function accountList(text) {
  const items = String(text ?? "").trim().split(/\s+/).filter(Boolean);
  if (!items.length) return { accounts: [], problem: "domain.accounts.name_empty" };
  const accounts = [];
  for (const item of items) {
    const { names, problem } = accountNames(item);
    if (problem) return { accounts: [], problem };
    accounts.push(names);
  }
  return { accounts, problem: "" };
}
