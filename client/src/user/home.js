// The user portal's start screen: the shell's start screen, then
// do-not-disturb (the extension editor's panel), and the counts that ask
// for attention: missed calls of the last day (/rest/user/{a}/history),
// new voicemail (/rest/user/{a}/messages?api=2) and unread chats
// (/rest/user/{a}/chat-history?new=true), each kept live by its WebSocket
// event ("missed-calls" and "new-vm" carry the new count, "chat" makes the
// chats be read again).
import { useEffect, useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { link } from "../kit/route.js";
import { get, path, query } from "../kit/server.js";
import { socket } from "../kit/socket.js";
import { account, domain, ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import Dnd from "../shared/extension_dnd.js";
import ShellHome from "../shell/home.js";
import { allowedMenu } from "../shell/session.js";

const t = textsOf("user.home");

// The counts: each read once and again on its event.
const counts = [
  { id: "missed", route: "history", read: (a) => get(path`/rest/user/${a}/history` + query({ page: 1, size: 1 })).then((h) => h?.missed),
    event: "missed-calls", live: (m) => m.count },
  { id: "voicemail", route: "voicemail", read: (a) => get(path`/rest/user/${a}/messages` + query({ api: 2 })).then((m) => m?.new),
    event: "new-vm", live: (m) => m.count },
  { id: "chats", route: "chat", read: (a) => get(path`/rest/user/${a}/chat-history` + query({ api: 2, new: "true", page: 1, size: 1 })).then((c) => c?.total),
    event: "chat" },
];

function Count({ count, routes }) {
  const [n, setN] = useState(null);
  useEffect(() => {
    const address = ownAddress.value;
    const read = () => count.read(address).then((v) => setN(Number(v) || 0), () => setN(null));
    read();
    return socket().listen((m) => m?.action === count.event, (m) => (count.live ? setN(Number(count.live(m)) || 0) : read()));
  }, [account.value, domain.value]);
  const label = t(count.id, { n: n ?? "…" });
  return html`<li class=${n ? "count attention" : "count"} data-count=${count.id}>
    ${routes.has(count.route) ? html`<a href=${link(count.route)}>${label}</a>` : label}</li>`;
}

export default function Home(props) {
  const routes = new Set(allowedMenu().map((e) => e.route));
  return html`<div class="user-home">
    <${ShellHome} ...${props} />
    <section class="attention" aria-label=${t("attention")}>
      <h2>${t("attention")}</h2>
      <ul class="counts" aria-live="polite">${counts.map((c) => html`<${Count} key=${c.id} count=${c} routes=${routes} />`)}</ul>
    </section>
    <section class="dnd-panel" aria-labelledby="home-dnd">
      <h2 id="home-dnd">${t("dnd")}</h2>
      <${Dnd} domain=${domain.value} account=${account.value} />
    </section>
  </div>`;
}
