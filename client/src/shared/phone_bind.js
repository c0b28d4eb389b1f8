// Binding a desk phone's MAC address to an extension
// (/rest/system/prov_phones, which opens the extension for plug-and-play),
// for the domain's phones (domain/phones.js) and the phones the system's
// provisioning has seen (system/seen_phones.js).  The server answers true
// also for an extension it does not know, so the domain's phones are read
// back to say whether the binding was made.
import { useState } from "preact/hooks";
import { useAccounts } from "../kit/domain_lists.js";
import { FieldProblem, Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { post } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shared.phone_bind");

// A typed MAC address as the server stores it (twelve upper-case hex
// digits, separators ":", "-", "." and blanks left out), or "" when it is
// none.
export function macOf(typed) {
  const bare = String(typed ?? "").trim().replace(/[-:.\s]/g, "");
  return /^[0-9a-fA-F]{12}$/.test(bare) ? bare.toUpperCase() : "";
}

// Binds a MAC to an extension of `d`, or, given `domains`, of the domain
// chosen among them (the system's seen phones), picked from its
// extensions.  `onBound(domain)` reads
// the domain's phones again and answers them.
export function Bind({ d, domains, onBound }) {
  // The extensions to pick from: the domain's, or the chosen domain's.
  const [chosen, setChosen] = useState(domains?.[0] ?? "");
  const extensions = useAccounts(domains ? chosen : d, ["extensions"]).accounts;
  const fields = [
    { name: "mac", kind: "text", label: t("mac"), autocomplete: "off", spellcheck: "false", required: true, missing: "shared.phone_bind.mac_wrong",
      check: (v) => (macOf(v) ? "" : "shared.phone_bind.mac_wrong") },
    ...(domains ? [{ name: "domain", kind: "choice", label: t("domain"), default: domains[0] ?? "",
      choices: domains.map((x) => ({ value: x, label: x, data: true })) }] : []),
    { name: "extension", kind: "account", accounts: extensions, label: t("extension"), required: true,
      missing: "shared.phone_bind.extension_missing" },
  ];
  const bind = async (values) => {
    const address = macOf(values.mac);
    const name = values.extension.trim();
    const target = domains ? values.domain : d;
    await post("/rest/system/prov_phones", { mac: address, extension: name, domain: target });
    // The server answers true also for an extension it does not know:
    // the phone list says whether the binding was made.
    const phones = await onBound(target);
    if (!phones.some((p) => p.address === address && (p.extensions ?? []).includes(name)))
      throw new FieldProblem("extension", t("not_bound", { mac: address, name }));
    return t("bound", { mac: address, name });
  };
  return html`<${Form} sends="all" groups=${[{ legend: t("bind"), fields }]} submitLabel=${t("bind_button")} onSave=${bind}
    onValues=${(v) => domains && setChosen(v.domain ?? "")} />`;
}
