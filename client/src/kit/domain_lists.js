// The lists of a domain that many screens show, each read once per view
// (kit/read.js readOnce): its accounts (/rest/domain/{d}/users: id, name,
// alias, displayname and "usertype", the table of its kind, e.g.
// "extensions", "srvflags"), its dial plans
// (/rest/domain/{d}/dialplans: name, value (its id), local, global, inuse)
// its trunks (/rest/domain/{d}/domain_trunks: id, name, ...; the
// domain's own and the global ones), its music-on-hold sources
// (/rest/domain/{d}/moh: by id, its own and the system's) and the audio
// files it may use (/rest/domain/{d}/audiofiles: its own and the shared
// ones).  A screen that writes
// accounts or plans says so (`accountsChanged`, `dialPlansChanged`), so
// the next read is fresh and every piece shown reads again.  A failed read gives an empty list to the
// pieces that only offer choices; `useAccounts` also hands the failure's
// text to the screens that show it.
import { signal } from "@preact/signals";
import { forget, readOnce, useRead } from "./read.js";
import { path } from "./server.js";
import { kind } from "./state.js";

// Bumped by each change, which the hooks' reads depend on.
const changes = signal(0);

const accountsUrl = (d) => path`/rest/domain/${d}/users`;
const plansUrl = (d) => path`/rest/domain/${d}/dialplans`;
const trunksUrl = (d) => path`/rest/domain/${d}/domain_trunks`;

// The domain's accounts, of the tables `kinds` (a usertype or a list of
// them; every account when none is given).
export async function readAccounts(d, kinds) {
  const rows = await readOnce(accountsUrl(d));
  const all = Array.isArray(rows) ? rows : [];
  if (!kinds) return all;
  const wanted = new Set([kinds].flat());
  return all.filter((a) => wanted.has(a.usertype));
}

// The accounts a picker is given while the domain's are not read (yet, or
// the read failed): it offers none and refuses no name as unknown.
export const accountsUnread = Object.freeze([]);

// { accounts, problem, loaded } of the domain `d` ("" reads nothing).  The
// list read for another domain or kinds before is not this one's: until
// this one's comes, `accounts` is `accountsUnread`.
export function useAccounts(d, kinds) {
  const key = `${d}\n${String(kinds ?? "")}`;
  const read = useRead(() => (d ? readAccounts(d, kinds) : Promise.resolve([])).then((accounts) => ({ key, accounts })),
    [d, String(kinds ?? ""), changes.value]);
  const loaded = read.data?.key === key;
  return { accounts: loaded ? read.data.accounts : accountsUnread, problem: read.problem, loaded };
}

// The whole name of an account as a list of the domain gives it
// ("displayname": the server joins an extension's first and last name in
// the domain's name format); "" for an extension without either, where
// the list gives its number: a list with the names says so by them, the
// domain's list of accounts by giving the account's name.
export function wholeName(row) {
  if (!row) return "";
  const named = "first_name" in row || "display_name" in row ? !!(row.first_name || row.display_name) : row.displayname !== row.name;
  return row.usertype === "extensions" && !named ? "" : row.displayname ?? "";
}

// The whole name of the domain's account `name` (kit/domain_lists.js
// wholeName), "" until the list is read.
export function useWholeName(d, name) {
  const { accounts } = useAccounts(d);
  return wholeName(accounts.find((a) => a.name === name));
}

export function accountsChanged(d) {
  forget(accountsUrl(d));
  changes.value++;
}

// The domain's dial plans (its own and the global ones); `fresh` for a
// piece opened on demand.
export async function readDialPlans(d, { fresh = false } = {}) {
  const rows = await readOnce(plansUrl(d), { fresh });
  return Array.isArray(rows) ? rows : [];
}

export function useDialPlans(d) {
  const read = useRead(() => readDialPlans(d).catch(() => []), [d, changes.value]);
  return read.data ?? null;
}

export function dialPlansChanged(d) {
  forget(plansUrl(d));
  changes.value++;
}

// The domain's trunks as { name, value (its id) }; none where the read
// fails (a list to choose from).
export function useTrunks(d) {
  const read = useRead(() => (d ? readOnce(trunksUrl(d)) : Promise.resolve([]))
    .then((rows) => (Array.isArray(rows) ? rows : []).map((r) => ({ name: r.name ?? String(r.id), value: String(r.id) })), () => []),
  [d, changes.value]);
  return read.data ?? null;
}

// A list of an administrator's to choose from: { name, value } of the
// rows `rowsOf` gives, none where the read fails or there is no domain;
// null while unread, and for a user, who may not read it.
function useChoices(d, url, rowsOf) {
  const mayRead = kind.value !== "user";
  const read = useRead(() => (d && mayRead ? readOnce(url).then(rowsOf) : Promise.resolve(mayRead ? [] : null)).catch(() => []),
    [d, mayRead, changes.value]);
  return read.data ?? null;
}

// The music-on-hold sources of /moh's answer ({ maxsize, ID: source })
// by name, each by its id, in the order of the ids.
export const musicSourcesOf = (answer) => Object.entries(answer ?? {})
  .filter(([id, source]) => /^\d+$/.test(id) && source && typeof source === "object")
  .map(([id, source]) => ({ name: source.name || id, value: id }));

export const useMusicSources = (d) => useChoices(d, path`/rest/domain/${d}/moh`, musicSourcesOf);

// The audio files of /audiofiles' answer by description (else file
// name), each by its id.
export const audioFilesOf = (rows) => (Array.isArray(rows) ? rows : [])
  .map((r) => ({ name: r.description || r.name || String(r.id), value: String(r.id) }));

export const useAudioFiles = (d) => useChoices(d, path`/rest/domain/${d}/audiofiles`, audioFilesOf);
