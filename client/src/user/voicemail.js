// "Voicemail": the messages of the user's mailbox, paged by the server
// (/rest/user/{a}/messages?api=2&page&size), each with Play (the kit's
// player on /rest/user/{a}/message/{id}, which fetches nothing before the
// click and never marks), Mark heard (?mark=read; also when a playback
// ends), E-mail (POST {"id","email":true}) and Delete (after asking; the
// copies in other boxes go with it).  A received fax (type "fax") is its
// PDF, fetched on "Show the fax" (its pages drawn, kit/pdf_pages.js) or
// "Fax as PDF" (saved).  A "new-vm" event reads the page
// again.  A call the user recorded (type "rec", kept in the mailbox) is
// labelled as a recording: its caller is the call's, often the user.
// Below, the greetings (user/greetings.js).
import { useEffect, useState } from "preact/hooks";
import { AudioPlayer } from "../kit/audio.js";
import { saveFile } from "../kit/download.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { partyText } from "../kit/name_addr.js";
import { PdfPages } from "../kit/pdf_pages.js";
import { Problem, useAction } from "../kit/read.js";
import { localTime } from "../kit/record_query.js";
import { get, path, post, query, remove } from "../kit/server.js";
import { useServerPages } from "../kit/server_pages.js";
import { socket } from "../kit/socket.js";
import { elapsedColumn } from "../kit/spans.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import Greetings from "./greetings.js";

const t = textsOf("user.voicemail");

// Who left the message: the name and the number, as far as known.
export const caller = (message) => partyText({ name: message.cnam ?? "", number: message.ani ?? "" });

// The From column and the player's name of a message.
const sender = (m) => (m.type === "rec" ? t("call_recording") : caller(m));

export default function Voicemail() {
  const address = ownAddress.value;
  const base = path`/rest/user/${address}`;
  const list = useServerPages((page, size) => get(base + "/messages" + query({ api: 2, page, size }))
    .then((a) => ({ total: a?.total, rows: a?.data })), [address]);
  useEffect(() => socket().listen((m) => m?.action === "new-vm", () => list.reload()), [address]);
  const action = useAction({ toasts: true });
  const act = (work, done, ask) => action.run({ ask, work, done, after: list.reload });
  const messageUrl = (m) => base + path`/message/${m.id}`;
  // A received fax is its PDF, fetched only on the click (no "mark").
  const saveFax = (m) => action.run({ work: async () => saveFile(`fax-${m.id}.pdf`, await get(messageUrl(m), { as: "blob" })) });
  const [fax, setFax] = useState(null);
  const showFax = (m) => action.run({ work: async () =>
    setFax({ data: await (await get(messageUrl(m), { as: "blob" })).arrayBuffer(), who: caller(m) }) });
  const markHeard = (m) => act(() => get(messageUrl(m) + query({ mark: "read" }), { as: "response" }).then((r) => r.body?.cancel()),
    t("heard", { who: caller(m) }));
  const email = (m) => act(() => post(base + "/messages", { id: String(m.id), email: true }), t("mailed", { who: caller(m) }));
  const del = async (m) => {
    act(() => remove(messageUrl(m)), t("deleted", { who: caller(m) }),
      { title: t("delete_title", { who: caller(m) }), text: localTime(m.start), confirm: t("delete") });
  };
  const columns = [
    { key: "caller", label: t("from"), value: sender },
    { key: "start", label: t("received"), value: (m) => localTime(m.start) },
    elapsedColumn("duration", t("duration"), (m) => Math.round(Number(m.duration) || 0)),
    { key: "isnew", label: t("state"), value: (m) => (m.isnew === "true" ? t("new") : t("old")) },
    { key: "actions", label: t("actions"), sort: false, search: false, render: (m) => html`<span class="row-actions">
      ${m.type === "fax" && html`<button type="button" onClick=${() => showFax(m)}>${t("fax_show")}</button>
        <button type="button" onClick=${() => saveFax(m)}>${t("fax_pdf")}</button>`}
      ${m.type !== "fax" && html`<${AudioPlayer} src=${messageUrl(m)}
        label=${m.type === "rec" ? t("recording_at", { time: localTime(m.start) }) : t("message_of", { who: caller(m) })}
        onEnded=${() => m.isnew === "true" && markHeard(m)} />`}
      ${m.isnew === "true" && html`<button type="button" onClick=${() => markHeard(m)}>${t("mark_heard")}</button>`}
      <button type="button" onClick=${() => email(m)}>${t("email")}</button>
      <button type="button" class="danger" onClick=${() => del(m)}>${t("delete")}</button></span>` },
  ];
  return html`<section class="voicemail" data-screen="voicemail">
    <h1>${t("title")}</h1>
    <${Problem} text=${list.problem} />
    <${List} label=${t("messages")} rows=${list.rows} rowKey=${(m) => m.id} columns=${columns} paged=${list.paged}
      empty=${t("empty")} />
    ${fax && html`<section class="fax-shown" aria-labelledby="fax-shown"><h2 id="fax-shown">${t("fax_of", { who: fax.who })}</h2>
      <${PdfPages} data=${fax.data} label=${t("fax_of", { who: fax.who })} /></section>`}
    <${Greetings} />
  </section>`;
}
