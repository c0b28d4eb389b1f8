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
// A check-out empties the room's extension (the guest's names, e-mail,
// wake-up time, settings) and deletes its messages, greetings, call
// history and address book; the room keeps its number, passwords and
// credit, which the question and the answer say.
// Below, the room's change log (/rest/user/{room@d}/log).
import { useState } from "preact/hooks";
import { loadDescriptors } from "../kit/descriptors.js";
import { readDialPlans } from "../kit/domain_lists.js";
import { Facts } from "../kit/facts.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { localTime } from "../kit/record_query.js";
import { get, path, post, query } from "../kit/server.js";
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

// The guest parameters of a check-in, without empty values; the guest's
// "Last, First" as two names without the blanks typed around them.
export function checkinParameters(form) {
  const typed = (n) => (n === "name" ? String(form.name ?? "").split(",").map((part) => part.trim()).join(",")
    : String(form[n] ?? "").trim());
  return ["name", "email", "dialplan", "credit"].filter((n) => typed(n).replaceAll(",", "") !== "")
    .map((n) => ({ name: n, value: typed(n) }));
}

const isHotel = (a) => a?.euse === "hotel";

// The guest of a room's settings or list row: "Last, First".
export const guestOf = (r) => [r.display_name, r.first_name].filter(Boolean).join(", ");

function Room({ room, onChanged }) {
  const d = domain.value;
  const settingsUrl = path`/rest/domain/${d}/user_settings/${room}`;
  const settingsRead = useRead(() => get(settingsUrl).catch(() => false), [room]);
  const logRead = useRead(() => get(path`/rest/user/${room + "@" + d}/log`).then((l) => (Array.isArray(l) ? l : []), () => []), [room]);
  const plans = useRead(() => readDialPlans(d).catch(() => []), [room]).data ?? [];
  // The forms of the commands' values, as the server judges them.
  const described = useRead(() => loadDescriptors().then((all) => all.room_actions ?? [], () => []), []).data ?? [];
  const formOf = (name) => {
    const d = described.find((x) => x.name === name);
    return d ? { kind: d.kind, ...(d.min !== undefined && { min: d.min }), ...(d.max !== undefined && { max: d.max }) } : {};
  };
  const settings = settingsRead.data ?? null;
  const log = logRead.data ?? [];
  const action = useAction();
  // A room command: its text when done; the server's failures (text
  // items) as its error.
  const command = async (name, body = {}, after) => {
    try {
      const failures = failuresOf(await post(path`/rest/domain/${d}/room/${room}/${name}`, body));
      if (failures.length) throw new Error(failures.map((i) => t(i)).join(" "));
      // An `after` may say what it found (a text).
      const said = after ? await after() : undefined;
      return typeof said === "string" ? said : t("done_" + name);
    } finally {
      settingsRead.reload();
      logRead.reload();
      onChanged();
    }
  };
  const run = (name, ask) => action.run({ ask, work: () => command(name, {}, name === "checkout" ? checkedOut : undefined),
    done: (text) => text });
  // After a check-out: the room no longer checked in, and the credit it
  // keeps as read back.
  const checkedOut = async () => {
    await post(settingsUrl, { checked_in: "false" });
    const after = await get(settingsUrl).catch(() => ({}));
    return t("done_checkout", { credit: after?.credit || "0" });
  };
  const checkIn = (form) => command("checkin", { parameters: checkinParameters(form) }, () => post(settingsUrl, { checked_in: "true" }));
  const checkInFields = [
    { name: "name", kind: "text", label: t("guest_name"), placeholder: "Doe,Jane" },
    { name: "email", kind: "email", ...formOf("email"), label: t("email") },
    { name: "dialplan", kind: "choice", label: t("dial_plan"),
      choices: [{ value: "", label: t("plan_unchanged") }, ...plans.map((p) => ({ value: p.name, label: p.name, data: true }))] },
    { name: "credit", kind: "money", ...formOf("credit"), label: t("credit_add"), inputmode: "decimal" },
  ];
  // An incomplete time reads as empty: required, so it is refused on the
  // field instead of clearing the call.
  const wakeupFields = [{ name: "wakeup", kind: "clock", ...formOf("wakeuptime"), type: "time", label: t("wakeup_at"),
    default: "07:00", required: true, missing: "panels.front_desk.bad_time" }];
  const s = settings || {};
  const guest = guestOf(s);
  return html`<section class="room" aria-labelledby="room-title">
    <h2 id="room-title">${t("room", { room })}</h2>
    <${Outcome} of=${action} />
    ${settings && html`<${Facts} label=${t("room", { room })} facts=${[
      [t("guest"), guest || t("nobody")], [t("checked_in"), s.checked_in === "true" ? t("yes") : t("no")],
      [t("credit"), s.credit || "0"], [t("wakeup"), s.wakeup || t("none")], [t("email"), s.email_address || ""]]} />`}
    <${Form} sends="all" className="form search-form" label=${t("check_in")} groups=${[{ fields: checkInFields }]}
      submitLabel=${t("check_in")} onSave=${checkIn} />
    <div class="row-actions">
      <button type="button" class="danger" onClick=${() => run("checkout",
        { title: t("check_out_title", { room }), text: t("check_out_text", { credit: s.credit || "0" }), confirm: t("check_out") })}>${t("check_out")}</button>
      <button type="button" onClick=${() => run("setdnd")}>${t("dnd_on")}</button>
      <button type="button" onClick=${() => run("cleardnd")}>${t("dnd_off")}</button>
    </div>
    <${Form} sends="all" className="form search-form" label=${t("wakeup_at")} groups=${[{ fields: wakeupFields }]}
      submitLabel=${t("set_wakeup")} submitClass="" onSave=${({ wakeup }) => command("setwakeup", { wakeuptime: wakeup })}
      more=${[{ label: t("clear_wakeup"), run: () => command("clearwakeup") }]} />
    <h3>${t("log")}</h3>
    <${List} label=${t("log_of", { room })} rows=${log.map((r, n) => ({ ...r, n }))} rowKey=${(r) => r.n}
      empty=${t("no_log")} searchable=${false} pageSize=${10}
      columns=${[{ key: "time", label: t("time"), value: (r) => r.time, render: (r) => localTime(r.time) },
        { key: "who", label: t("who") }, { key: "msg", label: t("change") }]} />
  </section>`;
}

export default function FrontDesk() {
  const d = domain.value;
  const [shown, setShown] = useState("all");
  const [room, setRoom] = useState("");
  const list = useRead(() => get(path`/rest/domain/${d}/extensions` + query({ size: -1 })).then((l) => (Array.isArray(l) ? l : []).filter(isHotel)),
    [d]);
  const rooms = list.data;
  const read = () => list.reload();
  const rows = (rooms ?? []).filter((r) => shown === "all" || (shown === "in") === (r.checkedin === "true"));
  const columns = [
    { key: "name", label: t("room_column") },
    { key: "guest", label: t("guest"), value: guestOf },
    { key: "checkedin", label: t("checked_in"), value: (r) => (r.checkedin === "true" ? t("yes") : t("no")) },
    { key: "accesslevel", label: t("access_level") },
    { key: "dnd", label: t("dnd"), value: (r) => (r.dnd ? t("yes") : t("no")) },
  ];
  const fields = [
    { name: "room", kind: "text", label: t("room_number"), required: true },
    { name: "shown", kind: "choice", label: t("shown"), default: "all", sent: false,
      choices: [{ value: "all", label: t("all_rooms") }, { value: "in", label: t("occupied") }, { value: "out", label: t("free") }] },
  ];
  return html`<section data-screen="front-desk">
    <h1>${t("title")}</h1>
    <${Form} sends="all" className="form search-form" groups=${[{ fields }]} submitLabel=${t("open_room")} submitClass=""
      onSave=${(v) => { setRoom(v.room.trim()); return false; }} onValues=${(v) => setShown(v.shown)} />
    ${list.problem ? html`<${Problem} text=${list.problem} />`
      : !rooms ? html`<p role="status">${t("reading")}</p>`
      : html`<${List} label=${t("rooms")} rows=${rows} rowKey=${(r) => r.name} columns=${columns} sortedBy="name"
          empty=${t("no_rooms")} onOpen=${(r) => setRoom(r.name)} />`}
    ${room && html`<${Room} key=${room} room=${room} onChanged=${read} />`}
  </section>`;
}
