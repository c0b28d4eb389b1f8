// The user's greetings (/rest/user/{a}/greetings): the recorded name,
// personal greetings 1 to 5 and the ringback, each the kit's stored sound
// (play, upload or record, delete; kit/stored_sound.js), and which personal
// greeting the mailbox plays ("personal" of the account's settings,
// /rest/domain/{d}/account/{a}/user_settings, read back after saving).
import { useEffect, useState } from "preact/hooks";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { Problem, useRead } from "../kit/read.js";
import { get, path, post, query } from "../kit/server.js";
import { account, domain, ownAddress } from "../kit/state.js";
import { StoredSound } from "../kit/stored_sound.js";
import { textsOf } from "../kit/texts.js";
import { flatSettings, settingsBody } from "./settings.js";

const t = textsOf("user.greetings");
const greetingNames = ["name", "personal1", "personal2", "personal3", "personal4", "personal5", "ringback"];

// The choices of the greeting in use: the system's, then each personal
// greeting that is recorded or in use.
export function inUseChoices(recorded, current, label) {
  const choices = [{ value: "", label: label("") }];
  for (let k = 1; k <= 5; ++k)
    if (recorded["personal" + k] === true || current === String(k)) choices.push({ value: String(k), label: label(String(k)) });
  return choices;
}

function InUse({ recorded }) {
  const url = path`/rest/domain/${domain.value}/account/${account.value}/user_settings`;
  const [stored, setStored] = useState(null);
  const read = () => get(url + query({ name: "personal" })).then((a) => {
    const flat = flatSettings(a);
    setStored(flat);
    return flat;
  });
  useEffect(() => { read().catch(() => setStored({})); }, [url]);
  if (!stored) return null;
  const field = { name: "personal", kind: "choice", label: t("in_use"),
    choices: inUseChoices(recorded, stored.personal ?? "", (k) => (k ? t("personal_n", { n: k }) : t("system_greeting"))) };
  const save = async (changes) => {
    await post(url, settingsBody(changes));
    const again = await read();
    return again.personal === changes.personal ? t("saved") : t("not_saved");
  };
  return html`<${Form} groups=${[{ legend: t("in_use_legend"), fields: [field] }]} stored=${stored} onSave=${save} />`;
}

export default function Greetings() {
  const base = path`/rest/user/${ownAddress.value}/greetings`;
  const greetings = useRead(() => get(base).then((r) => r ?? {}), [base]);
  const recorded = greetings.data;
  const read = () => greetings.reload();
  return html`<section class="greetings" aria-labelledby="greetings-title">
    <h2 id="greetings-title">${t("title")}</h2>
    <${Problem} text=${greetings.problem} />
    ${recorded && html`<${InUse} recorded=${recorded} />
      ${greetingNames.map((g) => html`<${StoredSound} key=${g} url=${base + path`/${g}`} name=${t(g)} record
        stored=${recorded[g] === true} onWritten=${read} />`)}`}
  </section>`;
}
