// The kinds of accounts a domain holds, in the order of the account
// screen's tabs: each the word of its list resource
// (/rest/domain/{d}/KIND?size=-1) and of its texts
// ("domain.account_kinds.KIND", the plural; "KIND_one", one of them), and
// its table: the "type" that addacc takes, that /rest/domain/{d}/users
// answers as "usertype", and the descriptors' table of its columns.
// Extensions have their own editor (domain/extension.js); the other kinds'
// editors belong to the call-object screens.
import { readAccounts } from "../kit/domain_lists.js";
import { get, path, query } from "../kit/server.js";

export const accountKinds = [
  "extensions", "srvflags", "paging", "callingcards", "orbits", "acds", "hunts", "conferences", "attendants",
  "ivrnodes", "colines",
].map((kind) => ({ kind, table: kind === "paging" ? "hoots" : kind }));

export function kindOf(kind) {
  return accountKinds.find((k) => k.kind === kind);
}

// The column of the kind's table that holds its display name: "display",
// else "name" ("" for a kind that has neither; extensions have
// "display_name").
export function displayColumn(descriptors, table) {
  if (table === "extensions") return "display_name";
  const names = new Set((descriptors.tables?.[table] ?? []).map((d) => d.name));
  return names.has("display") ? "display" : names.has("name") ? "name" : "";
}

// The rows of one kind: its list, each row with the account's id, the
// names it goes by and its display name from the domain's users.
export function kindRows(list, users) {
  const byName = new Map(users.map((u) => [u.name, u]));
  return (Array.isArray(list) ? list : []).map((row) => {
    const user = byName.get(row.name);
    return { ...row, id: row.id ?? user?.id, aliases: user?.alias ?? row.alias ?? [],
      displayname: user?.displayname ?? row.display ?? row.display_name ?? "" };
  });
}

export async function readKind(domain, kind) {
  const [list, users] = await Promise.all([get(path`/rest/domain/${domain}/${kind}` + query({ size: -1 })), readAccounts(domain)]);
  return kindRows(list, users);
}
