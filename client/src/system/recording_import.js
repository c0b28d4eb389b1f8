// A recording made elsewhere brought into a domain (/rest/domain/{d}/import,
// system administrators only): its start in the domain's time, the calling
// and called numbers, optionally the agent group, Call-ID and notes, and
// the sound.  The chosen sound goes through the kit's converter to 8000 Hz
// mono WAV first; then the row is made (a JSON request answering its id)
// and the WAV sent for that id.  The server's refusals (406 with a reason)
// are shown in words.
import { useState } from "preact/hooks";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { useRead } from "../kit/read.js";
import { errorText, get, path, post, query, ServerError } from "../kit/server.js";
import { SoundError, soundToWav } from "../kit/sound.js";
import { text as textOf, textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
import { domainNames } from "../shell/domain_switcher.js";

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

export function RecordingImport({ onImported }) {
  const [last, setLast] = useState("");
  const domains = useRead(() => get("/rest/system/domains").then((d) => domainNames(d), () => []), []).data ?? [];
  const text = (name, more = {}) => ({ name, kind: "text", label: t(name), ...more });
  const fields = [
    { name: "domain", kind: "choice", label: t("domain"), required: true,
      choices: [{ value: "", label: t("choose") }, ...domains.map((d) => ({ value: d, label: d, data: true }))] },
    text("date", { type: "datetime-local", required: true }),
    text("caller", { required: true }),
    text("called", { required: true }),
    text("account"),
    text("callid"),
    text("notes"),
    { name: "sound", kind: "file", label: t("sound"), accept: "audio/*", required: true, missing: "system.recording_import.no_file" },
  ];
  const send = async ({ sound: [file], ...draft }) => {
    try {
      const wav = await soundToWav(await file.arrayBuffer());
      const url = path`/rest/domain/${draft.domain}/import`;
      const id = await post(url, importRow(draft));
      await post(url + query({ id }), wav, { type: "audio/wav" });
      toast(t("imported", { id, domain: draft.domain }));
    } catch (error) {
      throw new Error(error instanceof SoundError ? textOf(error.item) : refusalOf(error) ? t(refusalOf(error)) : errorText(error));
    }
    setLast(draft.domain);
    onImported?.();
  };
  return html`<${Form} sends="all" resets className="form recording-form" label=${t("title")} groups=${[{ fields }]}
    stored=${{ domain: last }} submitLabel=${t("import")} onSave=${send} />`;
}
