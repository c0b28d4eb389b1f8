// The one door to the server: every REST call and classic form post of
// the client goes through here.  Requests go to the page's own origin
// with its session cookie (sessions are tied to the Origin of their
// login), bodies are JSON unless a screen hands bytes or a form.
//
// A refusal (401, 403), a missing resource (404), any other client error,
// a change the server's disk did not take (507, or a 5xx that says
// "not_saved": nothing of it was kept), another server error (5xx) and a
// connection that failed all become one kind of error, `ServerError`,
// whose `reason` names which; `errorText` gives the text a screen shows,
// and `refusalOf` the member and the word of a refusal that names one (the
// kit's form puts it on that field).  A 401 or 403 also tells the listeners of
// `onRefusal` (the shell reads the session then: a refusal may mean that
// the session has ended).
//
// URLs are built with the tag `path`, which escapes every value put into
// them, and `query`; no screen joins unescaped input into a URL.
import { textsOf } from "./texts.js";

const t = textsOf("kit.server");

export class ServerError extends Error {
  constructor(reason, status = 0, body = "") {
    super(`${reason} ${status}`);
    this.reason = reason; // "refused", "missing", "invalid", "unsaved", "failed", "unreachable"
    this.status = status;
    this.body = body;
  }
}

// The reason of an answer that is no success, by its status and body.
export function reasonOf(status, body = "") {
  if (status === 401 || status === 403) return "refused";
  if (status === 404) return "missing";
  if (status === 507 || (status >= 500 && notSaved(body))) return "unsaved";
  if (status >= 500) return "failed";
  return "invalid";
}

function notSaved(body) {
  try {
    return JSON.parse(body)?.error === "not_saved";
  } catch {
    return false;
  }
}

// What the server refused of a request that names a member: { name,
// word } of its answer 400 {"error":WORD,"name":MEMBER} (a value of the
// wrong form, a weak password, a name another holds); null for any other
// failure.
export function refusalOf(error) {
  if (!(error instanceof ServerError) || error.status !== 400) return null;
  try {
    const answer = JSON.parse(error.body);
    return typeof answer?.error === "string" && typeof answer?.name === "string" && answer.name
      ? { name: answer.name, word: answer.error } : null;
  } catch {
    return null;
  }
}

export function errorText(error) {
  if (error instanceof ServerError) return t(error.reason);
  return t("failed");
}

// path`/rest/domain/${d}/user_settings/${a}`: each value escaped as one
// path segment (or query value).
export function path(strings, ...values) {
  return strings.reduce((out, piece, i) => out + piece + (i < values.length ? encodeURIComponent(String(values[i])) : ""), "");
}

// "?a=1&b=x%20y" of the members whose value is not undefined, an array
// giving the name once per element; "" for none.  A blank is written as
// %20, never "+": the server's resources that keep "+" as it is (call
// records, recordings) read %20 as a blank all the same.
export function query(params) {
  const items = [];
  for (const [name, value] of Object.entries(params)) {
    if (value === undefined) continue;
    for (const one of Array.isArray(value) ? value : [value])
      items.push(encodeURIComponent(name) + "=" + encodeURIComponent(String(one)));
  }
  return items.length ? "?" + items.join("&") : "";
}

const refusalListeners = new Set();
export function onRefusal(listener) {
  refusalListeners.add(listener);
  return () => refusalListeners.delete(listener);
}

// The request's fetch options for a body: a plain value goes as JSON, a
// string, Blob, ArrayBuffer, FormData or URLSearchParams as it is (with
// `type` as its content type where given).
function requestOf(method, body, type) {
  const init = { method, credentials: "same-origin", headers: {} };
  if (body === undefined) return init;
  const raw = typeof body === "string" || body instanceof ArrayBuffer || ArrayBuffer.isView(body) ||
    (typeof Blob !== "undefined" && body instanceof Blob) ||
    (typeof FormData !== "undefined" && body instanceof FormData) || body instanceof URLSearchParams;
  init.body = raw ? body : JSON.stringify(body);
  if (type) init.headers["Content-Type"] = type;
  else if (!raw) init.headers["Content-Type"] = "application/json";
  return init;
}

// One request; the answer read `as` "json" (default: JSON, or the text
// when it is none), "text", "blob" or "response".
export async function request(method, url, body, { type, as = "json" } = {}) {
  let response;
  try {
    response = await fetch(url, requestOf(method, body, type));
  } catch {
    throw new ServerError("unreachable");
  }
  if (!response.ok) {
    const text = await response.text().catch(() => "");
    if (response.status === 401 || response.status === 403) for (const listener of refusalListeners) listener(response.status);
    throw new ServerError(reasonOf(response.status, text), response.status, text);
  }
  if (as === "response") return response;
  if (as === "blob") return response.blob();
  const text = await response.text();
  if (as === "text") return text;
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export const get = (url, options) => request("GET", url, undefined, options);
export const post = (url, body, options) => request("POST", url, body, options);
export const put = (url, body, options) => request("PUT", url, body, options);
export const remove = (url, body, options) => request("DELETE", url, body, options);

// A classic form action (where REST has none), posted form-encoded to a
// page of the same origin as its form would; the page's text.
export function postForm(page, fields) {
  const body = new URLSearchParams();
  for (const [name, value] of Object.entries(fields)) body.append(name, String(value));
  return request("POST", page, body, { type: "application/x-www-form-urlencoded", as: "text" });
}

// The same as multipart/form-data (file uploads); the browser sets the
// boundary.
export function postFormData(page, formData) {
  return request("POST", page, formData, { as: "text" });
}
