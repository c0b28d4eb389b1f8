// What the panels dial for the user: a number, or a star code of the
// domain (/rest/user/{address}/starcodes, read once per page) followed by
// an extension or an orbit, through the phone's dialling
// (phone/dial.js: the browser phone when it is ready, else the user's
// phones ring first); and the call the browser phone is talking on, for
// a transfer or a park.
import { get, path } from "../kit/server.js";
import { ownAddress } from "../kit/state.js";
import { callNumber } from "../phone/dial.js";
import { talkingCall } from "../phone/page_phone.js";

let codes = null;

export function starCodes() {
  codes ??= get(path`/rest/user/${ownAddress.value}/starcodes`).catch((error) => {
    codes = null;
    throw error;
  });
  return codes;
}

// The number a star code makes with its suffix; "" when the domain has no
// such code.
export function codeNumber(all, name, suffix) {
  const code = typeof all?.[name] === "string" ? all[name].trim() : "";
  return code ? code + suffix : "";
}

// Dials the code with the suffix: { where } or { refused }; { missing:
// true } when the domain has no such code.
export async function dialCode(name, suffix) {
  const number = codeNumber(await starCodes(), name, suffix);
  return number ? callNumber(number) : { missing: true };
}

export { callNumber, talkingCall };
