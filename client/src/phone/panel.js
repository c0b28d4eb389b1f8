// The phone panel of the users' frame, on every screen: the user switches
// the page's browser phone (phone/page_phone.js) on (it registers) or
// off, dials from the pad or the number field, takes or rejects a call (a
// second call during a call is a waiting call with its own banner), and
// in a call hangs up, holds and resumes, mutes, sends keys and transfers.
import { signal } from "@preact/signals";
import { useEffect, useRef, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { partyText } from "../kit/name_addr.js";
import { usePoll } from "../kit/poll.js";
import { errorText, get, path } from "../kit/server.js";
import { account, domain, ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import CallerId from "../shared/caller_id.js";
import { chosen, choose, devicesOf } from "./devices.js";
import { answeredBy, answeringAppOf, OwnCalls } from "./own_calls.js";
import { elsewhere, isOn, phone, switchPhone } from "./page_phone.js";
import { park } from "./park.js";

const t = textsOf("phone.panel");
const ot = textsOf("phone.own_calls");
const keys = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"];

// What became of the last call parked: { orbit } while it waits there,
// { failed: error } when it could not be parked (said in the language of
// the moment); null when there is nothing to say.  It goes when the call
// is retrieved from its orbit and when another call starts.
const parked = signal(null);

async function parkCall(call) {
  parked.value = null;
  try {
    const orbit = await park(call.id);
    parked.value = orbit ? { orbit } : { failed: null };
  } catch (error) {
    parked.value = { failed: error };
  }
}

// How often the orbit of a parked call is read while the note shows it.
const parkedReadMs = 3000;

// The note of the parked call, read again until its orbit, once seen
// holding the call, holds none.
function Parked() {
  const note = parked.value;
  const seenHeld = useRef(null);
  usePoll(async () => {
    if (!note?.orbit) return;
    const orbits = await get(path`/rest/user/${ownAddress.value}/orbits`);
    const held = !!(Array.isArray(orbits) ? orbits : []).find((o) => o?.name === note.orbit)?.calls?.length;
    if (held) seenHeld.current = note;
    else if (seenHeld.current === note && parked.value === note) parked.value = null;
  }, parkedReadMs, [note]);
  if (!note) return null;
  const said = note.orbit ? t("parked_on", { orbit: note.orbit }) : note.failed ? errorText(note.failed) : t("no_free_orbit");
  return html`<p class="parked" role="status">${said}</p>`;
}

function RemoteAudio({ stream }) {
  const ref = useRef(null);
  const speaker = chosen.speaker.value;
  useEffect(() => {
    if (ref.current && ref.current.srcObject !== stream) ref.current.srcObject = stream;
  }, [stream]);
  useEffect(() => {
    if (ref.current?.setSinkId && speaker) ref.current.setSinkId(speaker).catch(() => {});
  }, [speaker]);
  return html`<audio class="remote" ref=${ref} autoplay></audio>`;
}

// A number typed for the call (`name`: "transfer" or "conference"), given
// to `act`, which answers the reason when it refuses it.
function NumberForm({ call, name, act }) {
  const [to, setTo] = useState("");
  const [problem, setProblem] = useState("");
  const id = `${name}-${call.id}`;
  const go = (e) => {
    e.preventDefault();
    setProblem(act(to.trim()));
  };
  return html`<form class=${name} onSubmit=${go}>
    <label for=${id}>${t(name + "_to")}</label>
    <input id=${id} value=${to} inputMode="tel" aria-invalid=${problem ? "true" : undefined}
      onInput=${(e) => setTo(e.currentTarget.value)} />
    <button type="submit">${t(name)}</button>
    ${problem && html`<p class="problem" role="alert">${t("number_" + problem)}</p>`}
  </form>`;
}

// The microphone and speaker, read from the browser when opened.
function Devices() {
  const [found, setFound] = useState(null);
  const open = async (e) => {
    if (!e.currentTarget.open || found) return;
    setFound(devicesOf(await navigator.mediaDevices.enumerateDevices()));
  };
  const select = (kind, list) => html`
    <label for=${"phone-" + kind}>${t(kind)}</label>
    <select id=${"phone-" + kind} value=${chosen[kind].value} onChange=${(e) => choose(kind, e.currentTarget.value)}>
      <option value="">${t("default_device")}</option>
      ${list.map((d) => html`<option key=${d.id} value=${d.id}>${d.label || t(kind + "_n", { n: d.place })}</option>`)}
    </select>`;
  return html`<details class="devices" onToggle=${open}>
    <summary>${t("devices")}</summary>
    ${found && html`<div class="device-choice">
      ${select("microphone", found.microphones)}
      ${found.speakers.length > 0 && select("speaker", found.speakers)}
    </div>`}
  </details>`;
}

// The caller ID the calls go out with, read when opened.
function CallerIdChoice() {
  const [open, setOpen] = useState(false);
  return html`<details class="caller-id-choice" onToggle=${(e) => setOpen(e.currentTarget.open)}>
    <summary>${t("caller_id")}</summary>
    ${open && html`<${CallerId} domain=${domain.value} account=${account.value} />`}
  </details>`;
}

function Members({ call }) {
  if (!call.members?.length) return null;
  return html`<ul class="members" aria-label=${t("members")}>
    ${call.members.map((m) => html`<li key=${m.id}>${partyText(m.party)}</li>`)}
  </ul>`;
}

// What a call's line says: "In call" only while its audio is connected.
function shownState(call) {
  if (call.state !== "talking") return call.state;
  if (call.audio === "failed") return "no_audio";
  if (call.audio === "connecting") return "connecting";
  return call.muted ? "muted" : "talking";
}

function Call({ p, call, others }) {
  // A call the mailbox or an announcement took says so, not "In call",
  // once its audio is up.
  const answering = shownState(call) === "talking" ? answeringAppOf(call.id) : "";
  const waiting = call.state === "ringing" && others.some((c) => c.state === "talking" || c.state === "held");
  const heldOther = others.find((c) => c.held);
  return html`<section class=${"call " + call.state} aria-label=${t("call_with", { party: partyText(call.party) })}>
    ${call.state === "ringing"
      ? html`<p class="banner" role="alert">${t(waiting ? "waiting_from" : "incoming_from", { party: partyText(call.party) })}</p>`
      : answering ? html`<p class="party"><strong>${ot(answeredBy(answering), { party: partyText(call.party) })}</strong></p>`
      : html`<p class="party"><strong>${partyText(call.party)}</strong> · <span class="state">${t("state_" + shownState(call))}</span></p>`}
    ${shownState(call) === "no_audio" && html`<p class="problem" role="alert">${t("no_audio_" + call.audioProblem)}</p>`}
    ${call.remote && html`<${RemoteAudio} stream=${call.remote} />`}
    <div class="actions">
      ${call.state === "ringing" && html`
        <button type="button" class="primary" onClick=${() => p.answer(call.id)}>${t("answer")}</button>
        <button type="button" class="danger" onClick=${() => p.reject(call.id)}>${t("reject")}</button>`}
      ${call.state !== "ringing" && html`
        <button type="button" class="danger" onClick=${() => p.hangUp(call.id)}>${t("hang_up")}</button>`}
      ${(call.state === "talking" || call.state === "held") && html`
        <button type="button" aria-pressed=${call.held ? "true" : "false"}
          onClick=${() => (call.held ? p.switchTo(call.id) : p.hold(call.id, true))}>${t(call.held ? "resume" : "hold")}</button>
        <button type="button" aria-pressed=${call.muted ? "true" : "false"}
          onClick=${() => p.mute(call.id, !call.muted)}>${t(call.muted ? "unmute" : "mute")}</button>
        ${call.state === "talking" && !call.conference && html`
          <button type="button" onClick=${() => parkCall(call)}>${t("park")}</button>`}
        <button type="button" aria-pressed=${call.recording ? "true" : "false"}
          onClick=${() => p.record(call.id, !call.recording)}>${t(call.recording ? "record_off" : "record")}</button>
        ${heldOther && !call.held && html`<button type="button" onClick=${() => p.attended(heldOther.id, call.id)}>
          ${t("connect_calls")}</button>`}`}
    </div>
    <${Members} call=${call} />
    ${call.state === "talking" && !call.conference && html`
      <${NumberForm} call=${call} name="transfer" act=${(to) => p.transfer(call.id, to)} />
      <${NumberForm} call=${call} name="conference" act=${(room) => p.conference(call.id, room)} />`}
  </section>`;
}

export function PhonePanel() {
  const p = phone();
  const state = p.state.value;
  const calls = p.calls.value;
  const [number, setNumber] = useState("");
  const [problem, setProblem] = useState("");
  const active = calls.find((c) => c.state === "talking" || c.state === "calling");
  // Another call than the one parked: the note of the parked one goes.
  const callIds = calls.map((c) => c.id).join(" ");
  const seen = useRef(callIds);
  useEffect(() => {
    if (calls.some((c) => !seen.current.split(" ").includes(c.id))) parked.value = null;
    seen.current = callIds;
  }, [callIds]);
  const away = elsewhere.value;
  const on = isOn(p);
  const toggle = () => switchPhone(!on);
  const dial = async (e) => {
    e.preventDefault();
    parked.value = null;
    const why = await p.dial(number.trim());
    setProblem(why);
    if (!why) setNumber("");
  };
  const press = (key) => (active?.state === "talking" ? p.key(active.id, key) : setNumber(number + key));
  return html`<aside class="phone" aria-labelledby="phone-title">
    <h2 id="phone-title">${t("title")}</h2>
    <div class="phone-state">
      <button type="button" role="switch" aria-checked=${on ? "true" : "false"} onClick=${toggle}>${t("switch")}</button>
      <span role="status" class=${"registration " + (away ? "elsewhere" : state)}>${t("state_" + (away ? "elsewhere" : state))}</span>
    </div>
    ${on && !away && html`
      <form class="dial" onSubmit=${dial}>
        <label for="phone-number">${t("number")}</label>
        <input id="phone-number" value=${number} inputMode="tel" autocomplete="off"
          aria-invalid=${problem ? "true" : undefined} aria-describedby=${problem ? "phone-problem" : undefined}
          onInput=${(e) => setNumber(e.currentTarget.value)} />
        <button type="submit" class="primary" disabled=${state !== "registered"}>${t("call")}</button>
        ${problem && html`<p id="phone-problem" class="problem" role="alert">${t("number_" + problem)}</p>`}
      </form>
      <div class="pad" role="group" aria-label=${t(active?.state === "talking" ? "keys" : "pad")}>
        ${keys.map((k) => html`<button type="button" key=${k} onClick=${() => press(k)}>${k}</button>`)}
      </div>
      ${calls.map((c) => html`<${Call} key=${c.id} p=${p} call=${c} others=${calls.filter((o) => o.id !== c.id)} />`)}
      ${!calls.length && p.ended.value && html`<p class="ended" role="status">${t("ended_" + p.ended.value)}</p>`}
      <${Parked} />
      <${CallerIdChoice} />
      <${Devices} />`}
    <${OwnCalls} />
  </aside>`;
}
