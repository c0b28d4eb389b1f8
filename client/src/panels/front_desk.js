// The hotel front desk of a domain's administrators: the hotel rooms (the
// extensions of /rest/domain/{d}/extensions used as "hotel") with guest,
// check-in, access level and do-not-disturb, filtered in the browser; a
// room opened (from the list, or any room by its number) shows its guest,
// credit and wake-up time (/rest/domain/{d}/user_settings/{room}) and runs
// the room commands (/rest/domain/{d}/room/{room}/{command}): check in
// with guest name ("Last,First"), e-mail, dial plan and credit, check out,
// do-not-disturb on and off, wake-up at HH:MM and its clearing.  The room
// command leaves "checked_in" alone, which the hotel dial plan reads, so
// the desk writes it through the room's settings after a check-in or
// check-out, and reads the room back; a failed command names each reason.
// Below, the room's change log (/rest/user/{room@d}/log).
import { useEffect, useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { readDialPlans } from "../kit/domain_lists.js";
import { Facts } from "../kit/facts.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { localTime } from "../kit/record_query.js";
import { errorText, get, path, post, query } from "../kit/server.js";
import { domain } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("panels.front_desk");
const reasons = {
  "User not found.": "reason_not_found",
  "User is not extension.": "reason_not_extension",
  "Could not find wakeuptime.": "reason_no_time",
  "Command not found.": "reason_no_command",
  "Requested dial plan not found.": "reason_no_plan",
};

// The text items of a command's answer: [] for {"status":"ok"}, else one
// per reason (a reason the desk does not know is named as a failure).
export function failuresOf(answer) {
  if (answer?.status === "ok") return [];
  const errors = Array.isArray(answer?.errors) ? answer.errors : [];
  return errors.length ? errors.map((e) => reasons[e?.reason] ?? "reason_other") : ["reason_other"];
}

// The guest parameters of a check-in, without empty values.
export function checkinParameters(form) {
  return ["name", "email", "dialplan", "credit"].filter((n) => String(form[n] ?? "").trim() !== "")
    .map((n) => ({ name: n, value: String(form[n]).trim() }));
}

export const isWakeupTime = (text) => /^([01]\d|2[0-3]):[0-5]\d$/.test(text);

const isHotel = (a) => a?.euse === "hotel";

// The guest of a room's settings or list row: "Last, First".
export const guestOf = (r) => [r.display_name, r.first_name].filter(Boolean).join(", ");

function Room({ room, onChanged }) {
  const d = domain.value;
  const [settings, setSettings] = useState(null);
  const [log, setLog] = useState([]);
  const [plans, setPlans] = useState([]);
  const [form, setForm] = useState({ name: "", email: "", dialplan: "", credit: "" });
  const [wakeup, setWakeup] = useState("07:00");
  // The message shown: text items (shown in the language of the moment),
  // or a server's failure text.
  const [message, setMessage] = useState({ items: [], problem: false });
  const settingsUrl = path`/rest/domain/${d}/user_settings/${room}`;
  const read = () => {
    get(settingsUrl).then(setSettings, () => setSettings(false));
    get(path`/rest/user/${room + "@" + d}/log`).then((l) => setLog(Array.isArray(l) ? l : []), () => setLog([]));
  };
  useEffect(() => {
    setSettings(null);
    setMessage({ items: [], problem: false });
    read();
    readDialPlans(d).then(setPlans, () => setPlans([]));
  }, [room]);
  const command = async (name, body = {}, after) => {
    try {
      const failures = failuresOf(await post(path`/rest/domain/${d}/room/${room}/${name}`, body));
      if (!failures.length && after) await after();
      setMessage(failures.length ? { items: failures, problem: true } : { items: ["done_" + name], problem: false });
    } catch (error) {
      setMessage({ items: [], text: errorText(error), problem: true });
    }
    read();
    onChanged();
  };
  const checkIn = (e) => {
    e.preventDefault();
    if (form.credit.trim() && !/^\d+(\.\d{1,2})?$/.test(form.credit.trim())) return setMessage({ items: ["bad_credit"], problem: true });
    command("checkin", { parameters: checkinParameters(form) }, () => post(settingsUrl, { checked_in: "true" }));
  };
  const checkOut = async () => {
    if (!(await confirmAction({ title: t("check_out_title", { room }), text: t("check_out_text"), confirm: t("check_out") }))) return;
    command("checkout", {}, () => post(settingsUrl, { checked_in: "false" }));
  };
  const setWake = () => (isWakeupTime(wakeup) ? command("setwakeup", { wakeuptime: wakeup })
    : setMessage({ items: ["bad_time"], problem: true }));
  const set = (name) => (e) => setForm({ ...form, [name]: e.currentTarget.value });
  const s = settings || {};
  const guest = guestOf(s);
  return html`<section class="room" aria-labelledby="room-title">
    <h2 id="room-title">${t("room", { room })}</h2>
    <p class=${message.problem ? "message problem" : "message"} role="status">${message.text ?? message.items.map((i) => t(i)).join(" ")}</p>
    ${settings && html`<${Facts} label=${t("room", { room })} facts=${[
      [t("guest"), guest || t("nobody")], [t("checked_in"), s.checked_in === "true" ? t("yes") : t("no")],
      [t("credit"), s.credit || "0"], [t("wakeup"), s.wakeup || t("none")], [t("email"), s.email_address || ""]]} />`}
    <form class="search-form" onSubmit=${checkIn} aria-label=${t("check_in")}>
      <div class="field"><label for="desk-name">${t("guest_name")}</label>
        <input id="desk-name" value=${form.name} onInput=${set("name")} placeholder="Doe,Jane" /></div>
      <div class="field"><label for="desk-email">${t("email")}</label>
        <input id="desk-email" type="email" value=${form.email} onInput=${set("email")} /></div>
      <div class="field"><label for="desk-plan">${t("dial_plan")}</label>
        <select id="desk-plan" value=${form.dialplan} onChange=${set("dialplan")}>
          <option value="">${t("plan_unchanged")}</option>
          ${plans.map((p) => html`<option key=${p.name} value=${p.name}>${p.name}</option>`)}</select></div>
      <div class="field"><label for="desk-credit">${t("credit_add")}</label>
        <input id="desk-credit" inputmode="decimal" value=${form.credit} onInput=${set("credit")} /></div>
      <button type="submit" class="primary">${t("check_in")}</button>
    </form>
    <div class="row-actions">
      <button type="button" class="danger" onClick=${checkOut}>${t("check_out")}</button>
      <button type="button" onClick=${() => command("setdnd")}>${t("dnd_on")}</button>
      <button type="button" onClick=${() => command("cleardnd")}>${t("dnd_off")}</button>
    </div>
    <div class="search-form">
      <div class="field"><label for="desk-wakeup">${t("wakeup_at")}</label>
        <input id="desk-wakeup" type="time" value=${wakeup} onInput=${(e) => setWakeup(e.currentTarget.value)} /></div>
      <button type="button" onClick=${setWake}>${t("set_wakeup")}</button>
      <button type="button" onClick=${() => command("clearwakeup")}>${t("clear_wakeup")}</button>
    </div>
    <h3>${t("log")}</h3>
    <${List} label=${t("log_of", { room })} rows=${log.map((r, n) => ({ ...r, n }))} rowKey=${(r) => r.n}
      empty=${t("no_log")} searchable=${false} pageSize=${10}
      columns=${[{ key: "time", label: t("time"), value: (r) => r.time, render: (r) => localTime(r.time) },
        { key: "who", label: t("who") }, { key: "msg", label: t("change") }]} />
  </section>`;
}

export default function FrontDesk() {
  const d = domain.value;
  const [rooms, setRooms] = useState(null);
  const [problem, setProblem] = useState("");
  const [shown, setShown] = useState("all");
  const [typed, setTyped] = useState("");
  const [room, setRoom] = useState("");
  const read = () => get(path`/rest/domain/${d}/extensions` + query({ size: -1 })).then(
    (list) => setRooms((Array.isArray(list) ? list : []).filter(isHotel)), (e) => setProblem(errorText(e)));
  useEffect(() => { read(); }, [d]);
  const rows = (rooms ?? []).filter((r) => shown === "all" || (shown === "in") === (r.checkedin === "true"));
  const columns = [
    { key: "name", label: t("room_column") },
    { key: "guest", label: t("guest"), value: guestOf },
    { key: "checkedin", label: t("checked_in"), value: (r) => (r.checkedin === "true" ? t("yes") : t("no")) },
    { key: "accesslevel", label: t("access_level") },
    { key: "dnd", label: t("dnd"), value: (r) => (r.dnd ? t("yes") : t("no")) },
  ];
  const open = (e) => {
    e.preventDefault();
    if (typed.trim()) setRoom(typed.trim());
  };
  return html`<section data-screen="front-desk">
    <h1>${t("title")}</h1>
    <form class="search-form" onSubmit=${open}>
      <div class="field"><label for="desk-room">${t("room_number")}</label>
        <input id="desk-room" value=${typed} onInput=${(e) => setTyped(e.currentTarget.value)} /></div>
      <button type="submit">${t("open_room")}</button>
      <div class="field"><label for="desk-shown">${t("shown")}</label>
        <select id="desk-shown" value=${shown} onChange=${(e) => setShown(e.currentTarget.value)}>
          <option value="all">${t("all_rooms")}</option><option value="in">${t("occupied")}</option>
          <option value="out">${t("free")}</option></select></div>
    </form>
    ${problem ? html`<p class="message error">${problem}</p>`
      : !rooms ? html`<p role="status">${t("reading")}</p>`
      : html`<${List} label=${t("rooms")} rows=${rows} rowKey=${(r) => r.name} columns=${columns}
          empty=${t("no_rooms")} onOpen=${(r) => setRoom(r.name)} />`}
    ${room && html`<${Room} key=${room} room=${room} onChanged=${read} />`}
  </section>`;
}
