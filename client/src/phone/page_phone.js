// The page's browser phone: one `Phone` (phone/calls.js) per page, made
// when the users' frame first shows its panel, on the page's WebSocket,
// with the system's ring tones and ring notices.  It registers in one tab
// of the browser only (phone/tab_claim.js): the others show "elsewhere"
// and take it when it is free.  Whether the user left it on is kept in
// the browser per account, so another person signing in on the same
// browser starts with it off.
//
// The panel (phone/panel.js) shows and drives it; the portal's screens
// and the live panels reach it only through `pagePhoneIfAny` and
// `talkingCall` (none on a page whose frame has no panel).
import { effect, signal } from "@preact/signals";
import { partyText } from "../kit/name_addr.js";
import { get, path } from "../kit/server.js";
import { socket } from "../kit/socket.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { Phone } from "./calls.js";
import { microphone } from "./devices.js";
import { askToNotify, ringNotices } from "./notices.js";
import { TabClaim } from "./tab_claim.js";
import { ringFileOf, Tones } from "./tones.js";

const t = textsOf("phone.panel");
const stored = () => "calvorn.phone.on:" + ownAddress.value;

let pagePhone = null;
let tabs = null;
// Switched on while another tab of this browser has the phone.
export const elsewhere = signal(false);

async function switchOn(p) {
  if (tabs && !(await tabs.claim())) {
    elsewhere.value = true;
    tabs.waiting = () => switchOn(p);
    return;
  }
  elsewhere.value = false;
  p.on();
}

function switchOff(p) {
  elsewhere.value = false;
  tabs?.release();
  p.off();
}

// Whether the user has the phone on (registered or waiting for a tab).
export const isOn = (p) => p.state.value !== "off" || elsewhere.value;

// The user's switch: on (asking first for the right to notify, from the
// click) or off, kept for the next page.
export function switchPhone(on) {
  const p = phone();
  if (on) {
    askToNotify();
    switchOn(p);
  } else switchOff(p);
  localStorage.setItem(stored(), on ? "on" : "off");
}

// The page's phone when the panel made one (an extension's frame).
export const pagePhoneIfAny = () => pagePhone;

// The browser phone's call in progress (not held), or undefined.
export function talkingCall() {
  return pagePhone?.calls.value.find((c) => c.state === "talking");
}

// The page's phone, made on the first call.
export function phone() {
  if (pagePhone) return pagePhone;
  const ws = socket();
  // The system's ring tones, for a call whose Alert-Info names one's file.
  let ringTones = [];
  get(path`/rest/user/${ownAddress.value}/ringtones`).then((list) => (ringTones = list), () => {});
  pagePhone = new Phone({
    socket: ws,
    connection: () => new RTCPeerConnection({ iceServers: [] }),
    microphone: () => microphone(),
    tones: new Tones(),
    // The name the server gives the browser's calls too ("calvorn-WebRTC/"
    // and its version): one name for the browser phone wherever it shows.
    userAgent: "calvorn-WebRTC",
    ringFile: (alertInfo) => ringFileOf(alertInfo, ringTones),
  });
  let was = ws.state.value;
  effect(() => {
    const now = ws.state.value;
    if (now === was) return;
    if (now === "reconnecting") pagePhone.lost();
    else if (now === "open" && pagePhone.state.value === "registering") ws.send({ action: "wskeepalive" });
    was = now;
  });
  const notify = ringNotices({ text: (call) => t("incoming_from", { party: partyText(call.party) }) });
  effect(() => notify(pagePhone.calls.value));
  if (typeof BroadcastChannel === "function") {
    tabs = new TabClaim({ channel: new BroadcastChannel("calvorn.phone") });
    addEventListener("pagehide", () => tabs.release());
  }
  if (localStorage.getItem(stored()) === "on") switchOn(pagePhone);
  return pagePhone;
}
