// "Fax" (#/fax): PDFs and pictures sent as fax pages (user/fax_pages.js: 1728
// dots a row at fine resolution, one bit a dot, previewed before sending)
// to a number (/rest/user/{a}/fax POST {"to","pages"}, answered with the
// call's "callid").  A fax sent from this page is followed by the
// "fax-update" events of its call (the engine's state, page, pages and
// percent, which come once pages are sent) and read every 2 s while open
// (`?callid=`: the call's state, calling, ringing or answered, and the
// engine's report; an answer with the callid alone means the call has
// ended); "Stop sending" asks and ends it (DELETE ?callid=).  There is no
// list of sent faxes on the server: the receipt goes by e-mail.
import { useEffect, useRef, useState } from "preact/hooks";
import { base64OfBytes } from "../kit/base64.js";
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { usePoll } from "../kit/poll.js";
import { useAction } from "../kit/read.js";
import { get, path, post, query, remove } from "../kit/server.js";
import { socket } from "../kit/socket.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import { dots, pageOfPicture, pagesOfPdf, unpackPage } from "./fax_pages.js";

const t = textsOf("user.fax");

const ringing = new Set(["alerting", "ringback", "ringing", "early"]);

// What a progress answer says: "ended" (the callid alone), "sending" with
// the page and percent once the engine reports, before that the call's
// state: "answered" (connected), "ringing" or "starting" (calling).
export function progressOf(answer) {
  if (!answer || answer.state === undefined) return { kind: "ended" };
  if (answer.pages || answer.page || answer.percent)
    return { kind: "sending", page: answer.page || "0", pages: answer.pages || "?", percent: answer.percent || "0" };
  if (answer.state === "connected") return { kind: "answered" };
  return { kind: ringing.has(answer.state) ? "ringing" : "starting" };
}

// The progress a "fax-update" event tells (the engine sends while the
// call is answered); null for an event without a page report.
export function progressOfEvent(event) {
  const { page, pages, percent } = event ?? {};
  return page || pages || percent ? progressOf({ state: "connected", page, pages, percent }) : null;
}

function Preview({ page, n }) {
  const ref = useRef(null);
  useEffect(() => {
    const canvas = ref.current;
    canvas.width = dots;
    canvas.height = page.rows;
    canvas.getContext("2d").putImageData(new ImageData(unpackPage(page.bytes, page.rows), dots, page.rows), 0, 0);
  }, [page]);
  return html`<figure class="fax-page"><canvas ref=${ref} role="img" aria-label=${t("page_n", { n })}></canvas>
    <figcaption>${t("page_n", { n })}</figcaption></figure>`;
}

export default function Fax() {
  const url = path`/rest/user/${ownAddress.value}/fax`;
  const [pages, setPages] = useState([]);
  const [unread, setUnread] = useState("");
  const [sent, setSent] = useState([]);
  const action = useAction({ toasts: true });
  const show = (callid, progress) => setSent((list) => list.map((f) => (f.callid === callid ? { ...f, progress } : f)));
  const follow = async (callid) => {
    const answer = await get(url + query({ callid })).catch(() => null);
    if (answer) show(callid, progressOf(answer));
  };
  useEffect(() => socket().listen((m) => m?.action === "fax-update", (m) => {
    const progress = progressOfEvent(m);
    if (progress) show(String(m.id ?? ""), progress);
    else follow(String(m.id ?? ""));
  }), [url]);
  // The end of a call sends no event: the open ones are read again.
  usePoll(() => Promise.all(sent.filter((f) => f.progress.kind !== "ended").map((f) => follow(f.callid))), 2000);
  const choose = async (files) => {
    setUnread("");
    try {
      const chosen = await Promise.all(files.map((f) => (f.type === "application/pdf" ? pagesOfPdf(f) : pageOfPicture(f).then((p) => [p]))));
      setPages(chosen.flat());
    } catch {
      setPages([]);
      setUnread("user.fax.not_picture");
    }
  };
  const fields = [
    { name: "to", kind: "text", label: t("to"), inputmode: "tel", required: true, missing: "user.fax.no_number" },
    { name: "pages", kind: "file", label: t("pictures"), note: t("pictures_note"), multiple: true, required: true,
      accept: "application/pdf,image/png,image/jpeg,image/gif,image/webp", problem: unread },
  ];
  const send = async (values) => {
    if (!pages.length) throw new FieldProblem("pages", t("no_pages"));
    const to = values.to.trim();
    const answer = await post(url, { to, pages: pages.map((p) => base64OfBytes(p.bytes)) });
    const callid = String(answer?.callid ?? "");
    setSent((list) => [{ callid, to, pages: pages.length, progress: { kind: "starting" } }, ...list]);
    toast(t("sending", { to }));
    follow(callid);
  };
  const cancel = (fax) => action.run({ ask: { title: t("stop_title", { to: fax.to }), confirm: t("stop"), cancel: t("keep") },
    work: () => remove(url + query({ callid: fax.callid })), after: () => follow(fax.callid) });
  const words = (p) => (p.kind === "sending" ? t("sending_page", p) : t(p.kind));
  return html`<section class="fax" data-screen="fax">
    <h1>${t("title")}</h1>
    <${Form} sends="all" groups=${[{ legend: t("new"), fields }]} submitLabel=${t("send")} onSave=${send}
      onValues=${(v, name) => name === "pages" && choose(v.pages)}>
      <div class="fax-pages">${pages.map((p, i) => html`<${Preview} key=${i} page=${p} n=${i + 1} />`)}</div>
    <//>
    ${sent.length > 0 && html`<h2>${t("sent")}</h2>
      <ul class="sent-faxes" aria-live="polite">${sent.map((f) => html`<li key=${f.callid} data-callid=${f.callid}>
        <span>${t("fax_to", { to: f.to, n: f.pages })}: ${words(f.progress)}</span>
        ${f.progress.kind !== "ended" && html` <button type="button" aria-label=${t("stop_to", { to: f.to })}
          onClick=${() => cancel(f)}>${t("stop")}</button>`}</li>`)}</ul>`}
  </section>`;
}
