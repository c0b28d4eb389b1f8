// The frame's help: the manual in the language of the page
// (/rest/system/help/{lang}/pbx_uguide_link) opened in a new window.
import { html } from "../kit/html.js";
import { get, path } from "../kit/server.js";
import { language } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("shell.frame");

// A help link as the page reaches it: one on the installation itself
// (its own host name, "localhost" of the shipped help base, or a path)
// goes to the page's own origin, with the port the page came over; one
// to another host stays as it is.
export function helpAddress(link, page = globalThis.location) {
  if (!link) return "";
  let url;
  try {
    url = new URL(link, page.origin);
  } catch {
    return "";
  }
  const own = url.hostname === page.hostname || url.hostname === "localhost";
  return own ? page.origin + url.pathname + url.search + url.hash : url.href;
}

export function Help() {
  const open = async () => {
    const links = await get(path`/rest/system/help/${language.value}/pbx_uguide_link`).catch(() => null);
    const target = helpAddress(links?.pbx_uguide_link || links?.["#"] || "");
    if (target) window.open(target, "_blank", "noopener");
  };
  return html`<button type="button" class="help" onClick=${open} title=${t("help_note")}>${t("help")}</button>`;
}
