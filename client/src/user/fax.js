// "Fax" (#/fax): PDFs and pictures sent as fax pages (user/fax_pages.js: 1728
// dots a row at fine resolution, one bit a dot, previewed before sending)
// to a number (/rest/user/{a}/fax POST {"to","pages"}, answered with the
// call's "callid").  A fax sent from this page is followed by the
// "fax-update" events of its call, read again on each and every 2 s while
// open (`?callid=`: the call's state and the engine's page, pages and
// percent; an answer with the callid alone means the call has ended);
// "Cancel" asks and ends it (DELETE ?callid=).  There is no list of sent
// faxes on the server: the receipt goes by e-mail.
import { useEffect, useRef, useState } from "preact/hooks";
import { base64OfBytes } from "../kit/base64.js";
import { confirmAction } from "../kit/dialog.js";
import { html } from "../kit/html.js";
import { usePoll } from "../kit/poll.js";
import { errorText, get, path, post, query, remove } from "../kit/server.js";
import { socket } from "../kit/socket.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import { dots, pageOfPicture, pagesOfPdf, unpackPage } from "./fax_pages.js";

const t = textsOf("user.fax");

// What a progress answer says: "ended" (the callid alone), "starting"
// (no report yet) or "sending" with the page and percent.
export function progressOf(answer) {
  if (!answer || answer.state === undefined) return { kind: "ended" };
  if (!answer.pages && !answer.page && !answer.percent) return { kind: "starting" };
  return { kind: "sending", page: answer.page || "0", pages: answer.pages || "?", percent: answer.percent || "0" };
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
  const [to, setTo] = useState("");
  const [pages, setPages] = useState([]);
  const [problem, setProblem] = useState("");
  const [sent, setSent] = useState([]);
  const follow = async (callid) => {
    const answer = await get(url + query({ callid })).catch(() => null);
    if (answer) setSent((list) => list.map((f) => (f.callid === callid ? { ...f, progress: progressOf(answer) } : f)));
  };
  useEffect(() => socket().listen((m) => m?.action === "fax-update", (m) => follow(String(m.id ?? ""))), [url]);
  // The end of a call sends no event: the open ones are read again.
  usePoll(() => Promise.all(sent.filter((f) => f.progress.kind !== "ended").map((f) => follow(f.callid))), 2000);
  const choose = async (e) => {
    const files = [...(e.currentTarget.files ?? [])];
    setProblem("");
    try {
      const chosen = await Promise.all(files.map((f) => (f.type === "application/pdf" ? pagesOfPdf(f) : pageOfPicture(f).then((p) => [p]))));
      setPages(chosen.flat());
    } catch {
      setPages([]);
      setProblem(t("not_picture"));
    }
  };
  const send = async (e) => {
    e.preventDefault();
    if (!to.trim()) return setProblem(t("no_number"));
    if (!pages.length) return setProblem(t("no_pages"));
    setProblem("");
    try {
      const answer = await post(url, { to: to.trim(), pages: pages.map((p) => base64OfBytes(p.bytes)) });
      const callid = String(answer?.callid ?? "");
      setSent((list) => [{ callid, to: to.trim(), pages: pages.length, progress: { kind: "starting" } }, ...list]);
      toast(t("sending", { to: to.trim() }));
      follow(callid);
    } catch (error) {
      setProblem(errorText(error));
    }
  };
  const cancel = async (fax) => {
    if (!(await confirmAction({ title: t("cancel_title", { to: fax.to }), confirm: t("cancel") }))) return;
    try {
      await remove(url + query({ callid: fax.callid }));
    } catch (error) {
      toast(errorText(error), "error");
    }
    await follow(fax.callid);
  };
  const words = (p) => (p.kind === "sending" ? t("sending_page", p) : t(p.kind));
  return html`<section class="fax" data-screen="fax">
    <h1>${t("title")}</h1>
    <form class="form" onSubmit=${send} noValidate>
      <fieldset class="group"><legend>${t("new")}</legend>
        <div class="field"><label for="fax-to">${t("to")}</label>
          <input id="fax-to" value=${to} inputmode="tel" onInput=${(e) => setTo(e.currentTarget.value)} /></div>
        <div class="field"><label for="fax-pages">${t("pictures")}</label>
          <input id="fax-pages" type="file" accept="application/pdf,image/png,image/jpeg,image/gif,image/webp" multiple onChange=${choose} /></div>
        <p class="note">${t("pictures_note")}</p>
        <div class="fax-pages">${pages.map((p, i) => html`<${Preview} key=${i} page=${p} n=${i + 1} />`)}</div>
      </fieldset>
      <div class="form-end"><button type="submit" class="primary">${t("send")}</button>
        <p class=${problem ? "message error" : "message"} role="status">${problem}</p></div>
    </form>
    ${sent.length > 0 && html`<h2>${t("sent")}</h2>
      <ul class="sent-faxes" aria-live="polite">${sent.map((f) => html`<li key=${f.callid} data-callid=${f.callid}>
        <span>${t("fax_to", { to: f.to, n: f.pages })}: ${words(f.progress)}</span>
        ${f.progress.kind !== "ended" && html` <button type="button" onClick=${() => cancel(f)}>${t("cancel")}</button>`}</li>`)}</ul>`}
  </section>`;
}
