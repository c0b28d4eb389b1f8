// "Chat" (#/chat/NUMBER): the user's conversations
// (/rest/user/{a}/chat-history?api=2, newest first, unread ones marked)
// and the one opened: its last 25 messages and, on demand, the 25 before
// (/rest/user/{a}/chat?number=N&last=-ID/25); "read=true" is sent only
// while the conversation is shown.  A text, or a text with one file
// (multipart/related), is posted to ?number=N; a message is deleted
// (?id=) or the whole conversation, after asking.  Images show inline
// from their ?id= address, other files are downloaded.  "chat" events
// read the newer messages and the conversations again.  The domain's
// templates (/rest/domain/{d}/account/{a}/msgtempl) fill the text; the
// instant message to phones is user/instant_message.js.
import { useEffect, useRef, useState } from "preact/hooks";
import { textChoice } from "../kit/fields.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { partyText } from "../kit/name_addr.js";
import { useAction, useRead } from "../kit/read.js";
import { localTime } from "../kit/record_query.js";
import { go, link } from "../kit/route.js";
import { SearchBox } from "../kit/search_box.js";
import { get, path, post, query, remove } from "../kit/server.js";
import { socket } from "../kit/socket.js";
import { account, domain, ownAddress } from "../kit/state.js";
import { textsOf } from "../kit/texts.js";
import { merged, messageOf, multipartMessage, templateTexts, textMessage } from "./chat_messages.js";
import InstantMessage from "./instant_message.js";

const t = textsOf("user.chat");

function Conversations({ list, open }) {
  return html`<nav class="conversations" aria-label=${t("conversations")}>
    <h2>${t("conversations")}</h2>
    <${SearchBox} label=${t("with")} submitLabel=${t("open")} required autocomplete="off" onSearch=${(number) => go("chat", [number])} />
    ${list === undefined ? html`<p role="status">${t("loading")}</p>` : !list.length ? html`<p>${t("none")}</p>` : html`<ul>
      ${list.map((c) => html`<li key=${c.number} class=${c.new ? "unread" : undefined}>
        <a href=${link("chat", [c.number])} aria-current=${c.number === open ? "page" : undefined}>
          ${partyText({ name: c.name ?? "", number: c.number })}</a>${c.new && html` <span class="badge">${t("new")}</span>`}</li>`)}</ul>`}
  </nav>`;
}

function Message({ m, party, onDelete }) {
  return html`<li class=${"message-" + m.dir}>
    ${m.dir === "out" ? html`<span class="who">${t("you")}</span>` : html`<span class="who" translate=${false}>${party}</span>`}
    ${m.date > 0 && html` <time>${localTime(m.date / 1000)}</time>`}
    ${m.text && html`<p class="chat-text">${m.text}</p>`}
    ${m.url && (m.image ? html`<img class="chat-image" src=${m.url} alt=${m.name || t("image")} />`
      : html`<p><a href=${m.url} download=${m.name || "attachment"}>${t("download", { type: m.type })}</a></p>`)}
    <button type="button" class="link" onClick=${() => onDelete(m)}>${t("delete")}</button>
  </li>`;
}

function Conversation({ base, number, party, onChanged }) {
  const at = (params = {}) => base + "/chat" + query({ number, ...params });
  const url = at();
  const [messages, setMessages] = useState([]);
  const [first, setFirst] = useState(0);
  const [templates, setTemplates] = useState([]);
  const action = useAction({ toasts: true });
  const shown = useRef([]);
  const keep = (list) => { shown.current = list; setMessages(list); };
  const readLast = () => action.run({ work: async () => {
    const a = await get(at({ last: "-/25", read: "true" }));
    setFirst(a?.first ?? 0);
    keep(merged(shown.current, (a?.content ?? []).map(messageOf)));
  } });
  useEffect(() => {
    shown.current = [];
    setMessages([]);
    readLast();
    get(path`/rest/domain/${domain.value}/account/${account.value}/msgtempl`).then((a) => setTemplates(templateTexts(a)), () => {});
    return socket().listen((m) => m?.action === "chat", (m) => {
      if (m.dest === number || m.chatdest === number) readLast();
      onChanged();
    });
  }, [url]);
  const earlier = () => {
    const oldest = shown.current[0]?.id;
    action.run({ work: async () => keep(merged(shown.current, ((await get(at({ last: `-${oldest}/25` })))?.content ?? []).map(messageOf))) });
  };
  const send = async ({ text, file: [file] }) => {
    if (!text.trim() && !file) return false;
    const message = textMessage(text);
    if (file) {
      const { body, type } = multipartMessage({ ...message, filename: file.name }, new Uint8Array(await file.arrayBuffer()), file.type);
      await post(url, body, { type });
    } else await post(url, message);
    await readLast();
    onChanged();
  };
  const deleteMessage = (m) => action.run({ ask: { title: t("delete_message"), text: m.text, confirm: t("delete") },
    work: async () => {
      await remove(base + "/chat" + query({ id: m.id }));
      keep(shown.current.filter((x) => x.id !== m.id));
    } });
  const deleteAll = () => action.run({ ask: { title: t("delete_all_title", { number }), confirm: t("delete_all") },
    work: async () => {
      await remove(url);
      keep([]);
      onChanged();
    } });
  return html`<section class="conversation" aria-labelledby="chat-title">
    <h2 id="chat-title">${t("with_number", { number: party })}</h2>
    ${messages.length > 0 && first > 0 && messages[0].id > first && html`<button type="button" onClick=${earlier}>${t("earlier")}</button>`}
    <ol class="messages" aria-live="polite">${messages.map((m) => html`<${Message} key=${m.id} m=${m} party=${party} onDelete=${deleteMessage} />`)}</ol>
    ${!messages.length && html`<p>${t("no_messages")}</p>`}
    <${Form} sends="all" resets className="form chat-send" label=${t("send")} groups=${[{ fields: [
      ...(templates.length ? [textChoice("template", t("template"), t("choose"), templates, "text")] : []),
      { name: "text", kind: "lines", rows: 2, label: t("text"), spellcheck: "true" },
      { name: "file", kind: "file", label: t("file"), maxBytes: 5 * 1024 * 1024 },
    ] }]} submitLabel=${t("send")} onSave=${send}
      end=${html`<button type="button" class="danger" onClick=${deleteAll}>${t("delete_all")}</button>`} />
  </section>`;
}

export default function Chat({ route }) {
  const base = path`/rest/user/${ownAddress.value}`;
  const number = route.parts[0] ?? "";
  const [version, setVersion] = useState(0);
  const changed = () => setVersion((v) => v + 1);
  useEffect(() => (number ? undefined : socket().listen((m) => m?.action === "chat", changed)), [number]);
  const conversations = useRead(() => get(base + "/chat-history" + query({ api: 2, page: 1, size: 50 })).then((a) => a?.data ?? [], () => []),
    [base, version]);
  const list = conversations.data;
  // The other party by the name the conversations give it, else its number.
  const named = list?.find((c) => c.number === number);
  const party = partyText({ name: named?.name ?? "", number });
  return html`<section class="chat" data-screen="chat">
    <h1>${t("title")}</h1>
    <div class="chat-panes">
      <${Conversations} list=${list} open=${number} />
      ${number ? html`<${Conversation} key=${number} base=${base} number=${number} party=${party} onChanged=${changed} />`
        : html`<p class="chat-hint">${t("choose_conversation")}</p>`}
    </div>
    <${InstantMessage} />
  </section>`;
}
