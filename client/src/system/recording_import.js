// A recording made elsewhere brought into a domain (/rest/domain/{d}/import,
// system administrators only): its start in the domain's time, the calling
// and called numbers, optionally the agent group, Call-ID and notes, and
// the sound.  The chosen sound goes through the kit's converter to 8000 Hz
// mono WAV first; then the row is made (a JSON request answering its id)
// and the WAV sent for that id.  The server's refusals (406 with a reason)
// are shown in words.
import { useEffect, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { errorText, get, path, post, query, ServerError } from "../kit/server.js";
import { SoundError, soundToWav } from "../kit/sound.js";
import { text, textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import { Upload } from "../kit/upload.js";

const t = textsOf("system.recording_import");

// A datetime field's "YYYY-MM-DDThh:mm[:ss]" as the digits YYYYMMDDhhmmss;
// "" when it is no such value.
export function importDate(value) {
  const found = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(String(value ?? ""));
  return found ? found.slice(1, 6).join("") + (found[6] ?? "00") : "";
}

// The import's row as the server reads it: empty optional members left out.
export function importRow({ date, caller, called, account, callid, notes }) {
  const row = { type: "recording", date: importDate(date), from: caller.trim(), to: called.trim() };
  for (const [name, value] of Object.entries({ account, callid, notes }))
    if (String(value ?? "").trim()) row[name] = String(value).trim();
  return row;
}

// The server's reasons, as the words of their texts ("Expected date" is
// "refused_expected_date").
const reasons = new Set(["expected_valid_type", "expected_date", "expected_from", "expected_to", "expected_id",
  "row_does_not_match", "unsupported_wav_file"]);

// The text key of a refusal of the import: the server's reason in words.
export function refusalOf(error) {
  if (!(error instanceof ServerError && error.status === 406)) return "";
  const reason = String(error.body).trim().toLowerCase().replace(/\s+/g, "_");
  return reasons.has(reason) ? `refused_${reason}` : "refused_other";
}

const empty = { domain: "", date: "", caller: "", called: "", account: "", callid: "", notes: "" };

export function RecordingImport({ onImported }) {
  const [domains, setDomains] = useState([]);
  const [draft, setDraft] = useState(empty);
  const [file, setFile] = useState(null);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState("");
  useEffect(() => {
    get("/rest/system/domains").then(
      (d) => setDomains(Object.values(d ?? {}).map((x) => x?.name).filter(Boolean).sort()), () => setDomains([]));
  }, []);
  const change = (name) => (e) => setDraft({ ...draft, [name]: e.currentTarget.value });
  const send = async (e) => {
    e.preventDefault();
    if (!file) return setProblem(t("no_file"));
    setBusy(true);
    setProblem("");
    try {
      const wav = await soundToWav(await file.arrayBuffer());
      const url = path`/rest/domain/${draft.domain}/import`;
      const id = await post(url, importRow(draft));
      await post(url + query({ id }), wav, { type: "audio/wav" });
      toast(t("imported", { id, domain: draft.domain }));
      setDraft({ ...empty, domain: draft.domain });
      onImported?.();
    } catch (error) {
      setProblem(error instanceof SoundError ? text(error.item) : refusalOf(error) ? t(refusalOf(error)) : errorText(error));
    } finally {
      setBusy(false);
    }
  };
  const field = (name, type = "text", required = false) => html`<label class="field">${t(name)}
    <input type=${type} value=${draft[name]} required=${required} onInput=${change(name)} /></label>`;
  return html`<form class="recording-form" aria-label=${t("title")} onSubmit=${send}>
    <label class="field">${t("domain")}
      <select value=${draft.domain} required onChange=${change("domain")}>
        <option value="">${t("choose")}</option>
        ${domains.map((d) => html`<option value=${d}>${d}</option>`)}
      </select></label>
    ${field("date", "datetime-local", true)}
    ${field("caller", "text", true)}
    ${field("called", "text", true)}
    ${field("account")}
    ${field("callid")}
    ${field("notes")}
    <${Upload} label=${t("sound")} accept="audio/*" onFile=${setFile} />
    ${problem && html`<p class="message error" role="alert">${problem}</p>`}
    <button type="submit" class="primary" disabled=${busy}>${t("import")}</button>
  </form>`;
}
