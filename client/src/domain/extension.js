// The domain administrators' extension editor (#/accounts/extensions/NAME/TAB):
// the shared editor (shared/extension_editor.js) on the account's
// settings, /rest/domain/{d}/user_settings/{account}, with the tabs the
// session's roles allow.
import { html } from "../kit/html.js";
import { go, link } from "../kit/route.js";
import { get, path, post } from "../kit/server.js";
import { domain, session } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { readPasswordRules } from "../shared/account_passwords.js";
import { Editor } from "../shared/extension_editor.js";
import { rolesOf } from "../shell/kinds.js";

const t = textsOf("domain.extension");

// The administrators' store: /rest/domain/{d}/user_settings/{account}.
function domainStore(d, name) {
  const url = path`/rest/domain/${d}/user_settings/${name}`;
  return { read: () => get(url), write: (changes) => post(url, changes) };
}

export default function Extension({ name, tab }) {
  const d = domain.value;
  return html`<${Editor} name=${name} tab=${tab} store=${domainStore(d, name)} role="domain" roles=${rolesOf(session.value)}
    rules=${() => readPasswordRules(d)} onTab=${(id) => go("accounts", ["extensions", name, id])}
    back=${html`<p><a href=${link("accounts", ["extensions"])}>${t("back")}</a></p>`} />`;
}
