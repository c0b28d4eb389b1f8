// The extension editor's permission groups: those the account is a
// member of (/rest/domain/{d}/groups?member=NAME), the "*" groups too,
// each a link to the group's editor.
import { useEffect, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { link } from "../kit/route.js";
import { errorText, get, path, query } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("domain.extension_groups");

export default function Groups({ domain, account }) {
  const [groups, setGroups] = useState(null);
  const [message, setMessage] = useState("");
  useEffect(() => {
    get(path`/rest/domain/${domain}/groups` + query({ member: account }))
      .then((g) => setGroups(Array.isArray(g) ? g : []), (e) => { setGroups([]); setMessage(errorText(e)); });
  }, [account]);
  if (!groups) return html`<p role="status">${t("loading")}</p>`;
  return html`<div class="account-groups">
    ${message && html`<p class="message error">${message}</p>`}
    ${groups.length ? html`<ul>${groups.map((g) => html`<li key=${g.id}>
        <a href=${link("groups", [String(g.id)])}>${g.name}</a></li>`)}</ul>`
      : html`<p class="empty">${t("none")}</p>`}
  </div>`;
}
