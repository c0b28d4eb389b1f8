// "Call records" of the portal, for a user whose permissions allow it
// ("viewcdr" or "mancdr"): the kit's call-record search on
// /rest/user/{a}/cdrs (the records of the user's domain, as the domain's
// administrators search them) with the extensions named; "Delete selected"
// only with "mancdr" (the server refuses it otherwise).
import { useMemo } from "preact/hooks";
import { CallRecords } from "../shared/call_records.js";
import { useAccounts } from "../kit/domain_lists.js";
import { html } from "../kit/html.js";
import { path } from "../kit/server.js";
import { domain, ownAddress, permissions } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("user.call_records");

export default function UserCallRecords() {
  const users = useAccounts(domain.value);
  const ready = users.loaded || !!users.problem;
  const accounts = useMemo(() => (ready ? new Map(users.accounts.map((u) => [String(u.id), u.name])) : null), [ready, users.accounts]);
  const address = ownAddress.value;
  return html`<section data-screen="my-call-records">
    <h1>${t("title")}</h1>
    ${accounts && html`<${CallRecords} url=${path`/rest/user/${address}/cdrs`} names=${{ accounts }}
      canDelete=${permissions.value.mancdr === true} exportName=${address} />`}
  </section>`;
}
