// "Call records" of the portal, for a user whose permissions allow it
// ("viewcdr" or "mancdr"): the kit's call-record search on
// /rest/user/{a}/cdrs (the records of the user's domain, as the domain's
// administrators search them) with the extensions named; "Delete selected"
// only with "mancdr" (the server refuses it otherwise).
import { useEffect, useState } from "preact/hooks";
import { CallRecords } from "../kit/call_records.js";
import { html } from "../kit/html.js";
import { get, path } from "../kit/server.js";
import { domain, ownAddress, permissions } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("user.call_records");

export default function UserCallRecords() {
  const [accounts, setAccounts] = useState(null);
  useEffect(() => {
    get(path`/rest/domain/${domain.value}/users`).then(
      (users) => setAccounts(new Map((Array.isArray(users) ? users : []).map((u) => [String(u.id), u.name]))),
      () => setAccounts(new Map()));
  }, [domain.value]);
  const address = ownAddress.value;
  return html`<section data-screen="my-call-records">
    <h1>${t("title")}</h1>
    ${accounts && html`<${CallRecords} url=${path`/rest/user/${address}/cdrs`} names=${{ accounts }}
      canDelete=${permissions.value.mancdr === true} exportName=${address} />`}
  </section>`;
}
