// The system administrators (/rest/system/administrators, read whole):
// the list, a new one (a name without "@" and a password), a change of
// one's contact data or password, and deletion after asking
// (shared/admin_form.js); and one's own name and password, the settings
// "pw_user" and "pw_pass" of /rest/system/config.
//
// The resource answers every write with "true", and a list written whole
// deletes every administrator it does not name, so a deletion re-reads
// the list right before and sends it whole without the deleted one, and
// every write is read back.
import { loadDescriptors, pick } from "../kit/descriptors.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { passwordProblem, retyped } from "../kit/password.js";
import { Problem, useRead } from "../kit/read.js";
import { get, post, put } from "../kit/server.js";
import { visibility } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { AdminEditor, listWithout, notSavedText } from "../shared/admin_form.js";

const t = textsOf("system.administrators");
const url = "/rest/system/administrators";

function OwnAccount({ settings, policy }) {
  const own = useRead(() => get("/rest/system/config?name=pw_user").then((name) => ({ pw_user: name }), () => ({})), []);
  const stored = own.data;
  if (!stored) return null;
  const [user, pass] = pick(settings, ["pw_user", "pw_pass"]);
  const typed = { ...pass, kind: "text", type: "password" };
  const fields = [
    { ...user, label: t("own_name"), required: true },
    { ...typed, label: t("own_password"), check: (v) => passwordProblem(policy, v) },
    { ...typed, name: "pw_pass_again", label: t("own_password_again") },
  ];
  const save = async ({ pw_pass_again: again = "", ...changes }) => {
    retyped(changes.pw_pass, again, "pw_pass_again");
    await post("/rest/system/config", changes);
    const name = await get("/rest/system/config?name=pw_user");
    own.setData({ pw_user: name });
    if (changes.pw_user && name !== changes.pw_user) throw new Error(t("not_saved"));
    return t("own_saved");
  };
  return html`<${Form} groups=${[{ legend: t("own"), fields }]} stored=${stored} onSave=${save} />`;
}

export default function Administrators() {
  const policy = visibility.value?.password_policy;
  const listed = useRead(() => get(url), []);
  const described = useRead(loadDescriptors, []);
  const rows = listed.data;
  const descriptors = described.data;
  const problem = listed.problem || described.problem;
  const read = listed.readBack;
  const write = async (sent) => {
    await post(url, sent);
    const text = notSavedText(sent, (await read()).find((r) => r.name === sent.name));
    if (text) throw new Error(text);
  };
  const remove = async (name) => {
    await put(url, listWithout(await read(), name));
    return !(await read()).some((r) => r.name === name);
  };
  return html`<section data-screen="administrators"><h1>${t("title")}</h1>
    <${Problem} text=${problem} />
    ${rows && descriptors && html`<${AdminEditor} label=${t("list")} columns=${descriptors.tables.admins} rows=${rows}
      policy=${policy} onAdd=${write} onChange=${write} onDelete=${remove} />`}
    ${descriptors && html`<${OwnAccount} settings=${descriptors.settings} policy=${policy} />`}
  </section>`;
}
