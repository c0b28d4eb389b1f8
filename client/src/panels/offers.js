// What the live panels offer the signed-in extension, found once after
// the sign-in for the menu's "offer:NAME" rules (shell/rules.js):
//
//   "operator"  the domain state ("get-users" over the WebSocket) lists
//               another extension the user may watch (a "blf", "viewcid"
//               or "pickup" right, or a shared group)
//   "agent"     /rest/user/{address}/acdinfo?info=groups names an agent
//               group the user is an agent or manager of (the agent
//               panel and the wallboards)
//
// Sessions without an account (administrators not working on one) are
// offered nothing here.  `offersRead` turns true once both answers came
// (the menu is marked busy until then).
import { get, path, query } from "../kit/server.js";
import { account, offers, offersRead, ownAddress } from "../kit/state.js";

// Whether a domain-state document lists an extension other than `me`.
export function watchesOthers(document, me) {
  return (Array.isArray(document?.accounts) ? document.accounts : [])
    .some((a) => a?.type === "extensions" && a.account !== me);
}

function offer(name) {
  if (!offers.value.has(name)) offers.value = new Set([...offers.value, name]);
}

// The domain state's answer comes over the WebSocket; a page whose socket
// does not open within this time is offered no console.
export const stateWaitMs = 10000;

export function watchOffers(ws, timers = globalThis) {
  const me = account.value;
  if (!me) {
    offersRead.value = true;
    return;
  }
  const groups = get(path`/rest/user/${ownAddress.value}/acdinfo` + query({ info: "groups" })).then(
    (list) => { if (Array.isArray(list) && list.length) offer("agent"); },
    () => {});
  const state = new Promise((resolve) => {
    let end = () => {};
    const timer = timers.setTimeout(() => done(), stateWaitMs);
    const stop = ws.listen((m) => m?.action === "domain-state", (m) => {
      if (watchesOthers(m, me)) offer("operator");
      done();
    });
    function done() {
      timers.clearTimeout(timer);
      end();
      stop();
      resolve();
    }
    end = ws.subscribe({ action: "get-users" });
  });
  Promise.all([groups, state]).then(() => { offersRead.value = true; });
}
