// The rules an extension's new passwords follow before they are sent:
// the system's policy and whether empty passwords are allowed
// (/rest/domain/{d}/system_setting/...), read once per screen, and
// whether a value is in the account's history (/rest/user/{address}/pwhist
// with the SHA-256 of the value): the server drops a reused password
// without saying so, so the client asks first and sends nothing then.
import { hexOf } from "../kit/hex.js";
import { passwordProblem, pinProblem } from "../kit/password.js";
import { get, path, query } from "../kit/server.js";

export async function readPasswordRules(domain) {
  const [policy, empty] = await Promise.all([
    get(path`/rest/domain/${domain}/system_setting/password_policy`),
    get(path`/rest/domain/${domain}/system_setting/allow_empty_passwords`),
  ]);
  return { policy: policy?.password_policy ?? "", allowEmpty: empty?.allow_empty_passwords === "true" };
}

// The text key of what keeps a typed secret from being sent ("" when it
// may go); an empty value is not checked (it keeps the stored one).
export function secretProblem(rules, name, value) {
  if (value === "") return "";
  if (name === "mb_pin") return /^\d+$/.test(value) ? pinProblem(rules.policy, value) : "domain.accounts.pin_digits";
  return passwordProblem(rules.policy, value, { allowEmpty: rules.allowEmpty });
}

export const historyPools = { password: "sip", web_pass: "http" };

export async function sha256Hex(text) {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return hexOf(digest);
}

// Whether the account had this password before (pool "sip" or "http").
export async function usedBefore(address, pool, value) {
  const answer = await get(path`/rest/user/${address}/pwhist` + query({ pool, hash: await sha256Hex(value) }));
  return answer === true || answer === "true";
}

// The same rules as the session tells them (GET /rest/system/session), for
// those who may not read the system's settings.
export function rulesOfSession(s) {
  return { policy: s?.password_policy ?? "", allowEmpty: s?.allow_empty_passwords === "true" };
}
