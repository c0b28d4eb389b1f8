// "Service flags" (#/service-flags): the domain's service flags as the
// user sees them (/rest/user/{a}/srvflags, counted with size=0 and paged
// by the server, in name order): each with its state and, where the
// server says "change" (the flag's allowed extensions name the user and
// it does not follow its time plan), a switch that posts
// {"state":"true"|"false"} to ?name=FLAG.  The answer is true only when
// the state changed; the list is read back after every switch.
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { Problem, useAction } from "../kit/read.js";
import { get, path, post, query } from "../kit/server.js";
import { useServerPages } from "../kit/server_pages.js";
import { ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";

const t = textsOf("user.service_flags");

// The words of a flag's mode: by hand unless it follows its time plan.
export function modeKey(mode) {
  return mode === "clock" ? "mode_clock" : "mode_manual";
}

// The flag's shown name: its display name with its number.
export function flagName(flag) {
  return flag.display && flag.display !== flag.name ? `${flag.display} (${flag.name})` : String(flag.name ?? "");
}

export default function ServiceFlags() {
  const url = path`/rest/user/${ownAddress.value}/srvflags`;
  const list = useServerPages((page, size) => Promise.all([get(url + query({ size: 0 })), get(url + query({ page, size }))])
    .then(([total, rows]) => ({ total, rows })), [url]);
  const action = useAction({ toasts: true });
  const turn = (flag) => {
    const want = !flag.state;
    return action.run({ work: async () => {
      if ((await post(url + query({ name: flag.name }), { state: String(want) })) !== true) throw new Error(t("not_switched", { name: flagName(flag) }));
    }, done: t(want ? "now_on" : "now_off", { name: flagName(flag) }), after: list.reload });
  };
  const columns = [
    { key: "display", label: t("flag"), value: flagName },
    { key: "state", label: t("state"), value: (f) => t(f.state ? "on" : "off") },
    { key: "mode", label: t("mode"), value: (f) => t(modeKey(f.mode)) },
    { key: "actions", label: t("actions"), render: (f) => (f.change
      ? html`<button type="button" onClick=${() => turn(f)} aria-label=${t(f.state ? "switch_off_named" : "switch_on_named", { name: flagName(f) })}>
          ${t(f.state ? "switch_off" : "switch_on")}</button>`
      : html`<span class="note">${t("no_switch")}</span>`) },
  ];
  return html`<section class="service-flags" data-screen="service-flags">
    <h1>${t("title")}</h1>
    <p class="note">${t("intro")}</p>
    <${Problem} text=${list.problem} />
    <${List} label=${t("title")} rows=${list.rows} rowKey=${(f) => f.name} columns=${columns} paged=${list.paged} empty=${t("empty")} />
  </section>`;
}
