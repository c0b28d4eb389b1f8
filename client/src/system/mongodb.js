// The connections to MongoDB servers (/rest/system/mongodb) that call
// records and table exports made: each with its state and counters, read
// whole; by hand a connection is pointed at a server and connected,
// closed (its queued requests stay), sent one document, or removed (the
// next delivery to its server makes it again).  A document is typed as
// JSON and sent as BSON.  The server answers "true" or 404, so the list is
// read back after each action.
import { isIpAddress } from "../kit/addresses.js";
import { base64OfBytes } from "../kit/base64.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { failureText, Problem, useAction, useRead } from "../kit/read.js";
import { get, post, query, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { bson } from "./bson.js";

const t = textsOf("system.mongodb");
const url = "/rest/system/mongodb";

export function documentProblem(text) {
  try {
    bson(JSON.parse(text));
    return "";
  } catch {
    return "system.mongodb.not_document";
  }
}

export const collectionProblem = (v) => (/^[^.\s]+\.[^\s]+$/.test(v) ? "" : "system.mongodb.not_collection");
const addressProblem = (v) => (isIpAddress(v) ? "" : "system.mongodb.not_address");

export default function MongoDb() {
  const list = useRead(() => get(url), []);
  const clients = list.data;
  const problem = list.problem;
  const read = () => list.reload();
  const action = useAction({ toasts: true });
  // A 404 of the resource means the connection is gone or the server
  // refused the values.
  const failed = (error) => (error?.status === 404 ? t("refused") : failureText(error));
  // Runs a request of a form, which shows its outcome.
  const act = async (send, done) => {
    try {
      await send();
      return done;
    } catch (error) {
      throw new Error(failed(error));
    } finally {
      await read();
    }
  };
  const close = (client) => action.run({ work: () => post(url, { id: client.id, action: "close" }), done: t("closed", { id: client.id }),
    failed, after: read });
  const drop = (client) => action.run({ ask: { title: t("remove_title", { id: client.id }), text: t("remove_text"), confirm: t("remove") },
    work: () => remove(url + query({ id: client.id })), done: t("removed", { id: client.id }), failed, after: read });
  const ids = (clients ?? []).map((c) => ({ value: c.id, label: c.id }));
  const clientField = { name: "id", kind: "choice", label: t("connection"), required: true, choices: ids, default: ids[0]?.value ?? "" };
  const connectFields = [clientField,
    { name: "server", kind: "text", label: t("server"), required: true, check: addressProblem },
    { name: "port", kind: "number", label: t("port"), required: true, min: 1, max: 65535, default: "27017" }];
  const insertFields = [clientField,
    { name: "collection", kind: "text", label: t("collection"), required: true, check: collectionProblem },
    { name: "document", kind: "lines", label: t("document"), required: true, check: documentProblem }];
  const connect = (v) => {
    return act(() => post(url, { id: v.id, action: "connect", server: v.server, port: Number(v.port) }),
      t("connected_to", { id: v.id, server: v.server, port: v.port }));
  };
  const insert = (v) => {
    const document = base64OfBytes(bson(JSON.parse(v.document)));
    return act(() => post(url, { id: v.id, action: "insert", collection: v.collection, document }), t("queued", { id: v.id }));
  };
  const yes = (flag) => (flag ? t("yes") : t("no"));
  const columns = [
    { key: "id", label: t("connection") }, { key: "connected", label: t("connected"), value: (r) => yes(r.connected) },
    { key: "pending", label: t("pending") }, { key: "sent", label: t("sent") }, { key: "dropped", label: t("dropped") },
    { key: "input", label: t("input") }, { key: "request", label: t("request") },
    { key: "actions", label: t("actions"), sort: false, search: false, render: (r) => html`<span class="actions">
      <button type="button" onClick=${() => close(r)}>${t("close")}</button>
      <button type="button" class="danger" onClick=${() => drop(r)}>${t("remove")}</button></span>` },
  ];
  return html`<section data-screen="mongodb"><h1>${t("title")}</h1>
    <p>${t("intro")}</p>
    <${Problem} text=${problem} />
    <button type="button" onClick=${read}>${t("read_again")}</button>
    ${clients && html`<${List} label=${t("connections")} rows=${clients} rowKey=${(r) => r.id} columns=${columns}
      empty=${t("empty")} />`}
    ${clients?.length > 0 && html`
      <${Form} key=${"connect " + ids.map((i) => i.value).join(" ")} groups=${[{ legend: t("connect"), fields: connectFields }]}
        sends="all" onSave=${connect} submitLabel=${t("connect")} />
      <${Form} key=${"insert " + ids.map((i) => i.value).join(" ")} groups=${[{ legend: t("insert"), fields: insertFields }]}
        sends="all" onSave=${insert} submitLabel=${t("send")} />`}
  </section>`;
}
