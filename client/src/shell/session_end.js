// The end of a session while a screen is open: a refusal (401 or 403) of
// any request makes the shell read GET /rest/system/session; without a
// "type" the session has ended (expired, signed out elsewhere, the server
// restarted), so the page goes to the sign-in, which says "Your session
// has ended", and after the sign-in back to where it was (on the page of
// the same kind, from the same origin only).  A WebSocket whose
// reconnection fails is checked the same way: a restarted server refuses
// it, having forgotten the session; one not listening yet is tried again.
import { ServerError, get, onRefusal } from "../kit/server.js";
import { pageKind } from "./kinds.js";

const key = "calvorn.return";

export function rememberReturn(href) {
  try {
    sessionStorage.setItem(key, href);
  } catch {
    // no storage: the sign-in goes to the start page
  }
}

// The address to go back to after signing in as `type`; "" for none.
export function returnAddress(type, here = globalThis.location) {
  let href = "";
  try {
    href = sessionStorage.getItem(key) ?? "";
    sessionStorage.removeItem(key);
  } catch {
    return "";
  }
  return safeReturn(href, type, here);
}

export function safeReturn(href, type, here) {
  if (!href) return "";
  let url;
  try {
    url = new URL(href, here.href);
  } catch {
    return "";
  }
  if (url.origin !== here.origin || !type || pageKind(url.pathname) !== type) return "";
  return url.pathname + url.hash;
}

// Whether the server says that the session has ended: it answers the
// session without a "type", or refuses to.  A server that cannot be
// reached (stopped or starting again) has said nothing yet: the page
// stays, its socket tries again, and the next refusal asks again.
export async function sessionEnded(read = () => get("/rest/system/session")) {
  try {
    return !(await read())?.type;
  } catch (error) {
    return !(error instanceof ServerError && error.reason === "unreachable");
  }
}

// Reads the session; when it has ended, goes to the sign-in.  One check
// at a time, however many refusals arrive together.
let checking = false;
export async function checkSessionEnd() {
  if (checking) return;
  checking = true;
  const ended = await sessionEnded();
  checking = false;
  if (!ended) return;
  rememberReturn(location.href);
  location.replace("welcome.htm#ended");
}

export function watchSessionEnd() {
  return onRefusal(checkSessionEnd);
}
