// The strength rules of passwords and PINs, as the server applies them
// (accounts/password_rules.h), so that a form can say what is wrong
// before anything is sent.  The policy is the setting "password_policy"
// (GET /rest/system/session or /rest/system/visibility answer it):
// "medium" or "high"; any other value lets everything pass.  A password
// scores its character's class weight (digits 10, upper and lower case
// letters 26 each, the 28 special characters 28) for each byte that is no
// neighbour in code of the one before it; "medium" needs 120, "high" 200.
// A PIN scores 2 per jump of more than one and 1 per step of exactly one;
// "medium" needs 4 characters and 4 points, "high" 6 and 6.  Bytes are
// the UTF-8 bytes of the text, as the server sees them.  Under either
// policy a password of the list of common ones is weak whatever it scores.
//
// tests/accounts/password_strength_cases.json holds the cases both the
// server's test and this module's test run.
//
// A new password typed twice is checked by `retyped`, whose refusal stands
// beside the second field, which takes the focus.
import { FieldProblem } from "./form.js";
import { get } from "./server.js";
import { textsOf } from "./texts.js";

const t = textsOf("kit.password");

const specials = ";:-_=+\\|/?^&!.@#*()%~<$>{}[]";

function bytesOf(text) {
  return new TextEncoder().encode(text);
}

function classWeight(c) {
  if (c >= 0x30 && c <= 0x39) return 10;
  if ((c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a)) return 26;
  return c < 0x80 && specials.includes(String.fromCharCode(c)) ? 28 : 0;
}

export function passwordScore(password) {
  const b = bytesOf(password);
  let total = 0;
  for (let i = 0; i < b.length; ++i) if (i === 0 || Math.abs(b[i] - b[i - 1]) > 1) total += classWeight(b[i]);
  return total;
}

export function pinScore(pin) {
  const b = bytesOf(pin);
  let total = 0;
  for (let i = 1; i < b.length; ++i) {
    const step = Math.abs(b[i] - b[i - 1]);
    if (step > 1) total += 2;
    else if (step === 1) total += 1;
  }
  return total;
}

// The passwords the server refuses whatever they score ("common-passwords.txt"
// of the data archive, one a line, "#" lines are notes), compared in
// lower case; read once, when a form first judges a password.  Until the
// list is read the score alone decides here, and the server's refusal
// stands on the field.
let common = new Set();
let commonRead = null;

export function setCommonPasswords(text) {
  common = new Set(String(text).split("\n").map((line) => line.replace(/\r$/, "")).filter((line) => line && !line.startsWith("#"))
    .map(asciiLower));
}

const asciiLower = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

function readCommonPasswords() {
  commonRead ??= get("/common-passwords.txt", { as: "text" }).then(setCommonPasswords, () => { commonRead = null; });
}

export function passwordStrong(policy, password) {
  const high = policy === "high";
  if (!high && policy !== "medium") return true;
  if (typeof window !== "undefined") readCommonPasswords(); // in the page; a test sets the list itself
  return passwordScore(password) >= (high ? 200 : 120) && !common.has(asciiLower(password));
}

export function pinStrong(policy, pin) {
  if (policy === "medium") return bytesOf(pin).length >= 4 && pinScore(pin) >= 4;
  if (policy === "high") return bytesOf(pin).length >= 6 && pinScore(pin) >= 6;
  return true;
}

// The text key of what keeps a new password from being stored, "" when
// it may be sent: empty (unless `allowEmpty`), or too weak for the policy.
export function passwordProblem(policy, password, { allowEmpty = false } = {}) {
  if (password === "") return allowEmpty ? "" : "kit.password.empty";
  return passwordStrong(policy, password) ? "" : "kit.password.weak";
}

export function pinProblem(policy, pin) {
  return pinStrong(policy, pin) ? "" : "kit.password.pin_weak";
}

// A password drawn from the browser's random source that passes the
// "high" policy: 16 characters of letters, digits and a few specials
// (without look-alikes such as "l", "1", "O" and "0"), each drawn without
// bias; drawn again in the rare case that neighbours lower its score.
export function drawPassword(random = (n) => crypto.getRandomValues(new Uint8Array(n))) {
  const alphabet = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!#*-_";
  const limit = 256 - (256 % alphabet.length);
  for (;;) {
    let out = "";
    while (out.length < 16) for (const p of random(16)) if (p < limit && out.length < 16) out += alphabet[p % alphabet.length];
    if (passwordStrong("high", out)) return out;
  }
}

// Throws the refusal of the field `againName` when the password typed
// there differs from `first` (both may be empty: nothing typed).
export function retyped(first, again, againName) {
  if ((first ?? "") !== (again ?? "")) throw new FieldProblem(againName, t("differ"));
}
