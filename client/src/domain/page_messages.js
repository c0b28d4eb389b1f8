// A paging group's page messages and "Page now" (/rest/page/{a}/playback).
// Paging rings every member, so "Page now" asks first: a typed text goes
// as "application/json" {"lang","text"} and is spoken; a chosen sound is
// converted to 8000 Hz mono WAV in the browser and goes as "audio/wav",
// which the server keeps as a page message.  Stopping a message has no
// resource: it is the classic form "pagedel", which acts on the session's
// account, so the session is set to the group first ("id") and back to the
// account it had afterwards.  The list is read again after each action.
import { useState } from "preact/hooks";
import { confirmAction } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { failureText, Outcome, Problem, useAction, useRead } from "../kit/read.js";
import { get, post, postForm } from "../kit/server.js";
import { SoundError, soundToWav } from "../kit/sound.js";
import { account, language } from "../kit/state.js";
import { text, textsOf } from "../kit/texts.js";
import { Upload } from "../kit/upload.js";

const t = textsOf("domain.page_messages");

// The message's id, which its file "recordings/msg<id>.wav" carries (the
// list names no id of its own); "" for none.
export function messageId(row) {
  return /msg(\d+)\.wav$/.exec(String(row?.filename ?? ""))?.[1] ?? "";
}

export function PageMessages({ url, group }) {
  const [busy, setBusy] = useState(false);
  const list = useRead(() => get(url).then((r) => (Array.isArray(r) ? r : [])), [url]);
  const rows = list.data;
  const action = useAction();
  const failed = (error) => (error instanceof SoundError ? text(error.item) : failureText(error));
  const act = (work, done) => action.run({ work: async () => {
    setBusy(true);
    try {
      await work();
      await list.reload();
    } finally {
      setBusy(false);
    }
  }, done, failed });
  const ask = (what) => confirmAction({ title: t("confirm_title"), text: what, confirm: t("page"), danger: false });
  const speak = async (changes) => {
    const lang = (changes.lang ?? "").trim() || language.value;
    if (!(await ask(t("confirm_text", { group })))) return { cancelled: t("not_paged") };
    await post(url, { lang, text: changes.text }, { type: "application/json" });
    await list.reload();
    return t("paged", { group });
  };
  const record = async (file) => {
    const wav = await soundToWav(await file.arrayBuffer()).catch((e) => e);
    if (wav instanceof Error) return action.setOutcome({ text: failed(wav), error: true });
    if (await ask(t("confirm_text_sound", { group, name: file.name })))
      act(() => post(url, wav, { type: "audio/wav" }), t("paged", { group }));
  };
  const stop = async (row) => {
    const id = messageId(row);
    if (!(await confirmAction({ title: t("stop_title"), text: t("stop_text", { group }), confirm: t("stop") }))) return;
    const before = account.value;
    act(async () => {
      await post("/rest/system/session", { name: "id", value: group });
      try {
        await postForm("/dom_index.htm", { pagedel: id });
      } finally {
        await post("/rest/system/session", { name: "id", value: before });
      }
    }, t("stopped"));
  };
  const columns = [
    { key: "sender", label: t("sender"), data: true, value: (r) => r.from }, { key: "to", label: t("to") },
    { key: "new", label: t("state"), value: (r) => (r.new === "marked_for_delete" ? t("stopping") : r.new ? t("waiting") : t("played")) },
    { key: "urgent", label: t("urgent"), value: (r) => (r.urgent === "true" ? t("yes") : "") },
    { key: "stop", label: t("actions"), sort: false, search: false, render: (r) => messageId(r) &&
      html`<button type="button" class="danger" disabled=${busy} onClick=${() => stop(r)}
        aria-label=${t("stop_named", { sender: r.from || messageId(r) })}>${t("stop")}</button>` },
  ];
  return html`<section class="page-messages"><h2>${t("title")}</h2>
    ${rows && html`<${List} label=${t("title")} rows=${rows} rowKey=${(r) => r.filename || r.callid} columns=${columns}
      empty=${t("none")} />`}
    <${Problem} text=${list.problem} />
    <${Outcome} of=${action} />
    <${Form} sends="all" resets groups=${[{ legend: t("page_now"), fields: [
      { name: "text", kind: "lines", label: t("text"), required: true, rows: 3 },
      { name: "lang", kind: "text", label: t("lang"), check: (v) => (/^[A-Za-z0-9_-]{0,16}$/.test(v.trim()) ? "" : "domain.page_messages.bad_lang") }] }]}
      submitLabel=${t("page_text")} onSave=${speak} />
    <${Upload} label=${t("page_sound")} accept="audio/*" disabled=${busy} onFile=${record} />
  </section>`;
}
