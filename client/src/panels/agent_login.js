// Logging an agent into or out of agent groups
// (/rest/domain/{d}/account/{a}/acd_login): the server answers "true"
// also when the group's rules refused a self-service change, so the state
// is read back and an unchanged one reported as refused.
import { get, path, post, query } from "../kit/server.js";
import { account, domain } from "../kit/state.js";

const loginUrl = (who, group) => path`/rest/domain/${domain.value}/account/${who}/acd_login` +
  query({ group: group || undefined });

// Whether the extension is logged into the group (into any, without one).
export async function loggedIn(who, group) {
  return (await get(loginUrl(who, group)))?.loggedin === true;
}

// The outcome of a change: "done" when the state read back is the one
// asked for, else "refused".
export const outcomeOf = (wanted, after) => (after === wanted ? "done" : "refused");

// Logs `extension` (the user by default, through the user's own account,
// with "extension" for another) in or out of `group` (every group without
// one); the outcome as above, read back from the extension's state.
export async function setLogin({ login, group, extension }) {
  const me = account.value;
  await post(loginUrl(me, group), extension && extension !== me ? { login, extension } : { login });
  return outcomeOf(login, await loggedIn(extension || me, group));
}
