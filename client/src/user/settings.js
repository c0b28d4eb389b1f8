// "My settings" (#/my-settings/TAB): the extension editor
// (shared/extension_editor.js) on the account's own resource,
// /rest/domain/{d}/account/{a}/user_settings.  Its GET answers
// {"settings":{NAME:{"name","value"}}} with only the columns a user may
// write, so the editor shows those and the write-only passwords; a write
// posts {"table":"users","settings":[{"name","value"}]} and is read back.
// A password the policy refuses (400 {"error","name"}) stores nothing of
// the request.
import { html } from "../kit/html.js";
import { go } from "../kit/route.js";
import { get, path, post } from "../kit/server.js";
import { account, domain, session } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { rulesOfSession } from "../shared/account_passwords.js";
import { Editor } from "../shared/extension_editor.js";

const t = textsOf("user.settings");
const userRoles = new Set(["user"]);

// The answer's settings as one object of names and values.
export function flatSettings(answer) {
  const flat = {};
  for (const [name, entry] of Object.entries(answer?.settings ?? {}))
    if (typeof entry?.value === "string") flat[name] = entry.value;
  return flat;
}

export function settingsBody(changes) {
  return { table: "users", settings: Object.entries(changes).map(([name, value]) => ({ name, value })) };
}

function userStore(d, a) {
  const url = path`/rest/domain/${d}/account/${a}/user_settings`;
  return {
    read: () => get(url).then(flatSettings),
    // A refusal that names a setting (a weak secret, a value of the
    // wrong form) is put on its field by the kit's form.
    write: (changes) => post(url, settingsBody(changes)),
  };
}

export default function Settings({ route }) {
  const d = domain.value;
  const a = account.value;
  return html`<${Editor} key=${d + "/" + a} name=${a} tab=${route.parts[0]} store=${userStore(d, a)} role="user"
    roles=${userRoles} rules=${() => Promise.resolve(rulesOfSession(session.value))} title=${t("title", { name: a })}
    onTab=${(id) => go("my-settings", [id])} />`;
}
