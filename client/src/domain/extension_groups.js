// The extension editor's permission groups: those the account is a
// member of (/rest/domain/{d}/groups?member=NAME), the "*" groups too,
// each a link to the group's editor.
import { html } from "../kit/html.js";
import { Problem, useRead } from "../kit/read.js";
import { link } from "../kit/route.js";
import { get, path, query } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.extension_groups");

export default function Groups({ domain, account }) {
  const read = useRead(() => get(path`/rest/domain/${domain}/groups` + query({ member: account })).then((g) => (Array.isArray(g) ? g : [])),
    [account]);
  const groups = read.data ?? (read.problem ? [] : null);
  if (!groups) return html`<p role="status">${t("loading")}</p>`;
  return html`<div class="account-groups">
    <${Problem} text=${read.problem} />
    ${groups.length ? html`<ul>${groups.map((g) => html`<li key=${g.id}>
        <a href=${link("groups", [String(g.id)])}>${g.name}</a></li>`)}</ul>`
      : html`<p class="empty">${t("none")}</p>`}
  </div>`;
}
