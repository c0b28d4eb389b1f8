// The connections to MongoDB servers (/rest/system/mongodb) that call
// records and table exports made: each with its state and counters, read
// whole; by hand a connection is pointed at a server and connected,
// closed (its queued requests stay), sent one document, or removed (the
// next delivery to its server makes it again).  A document is typed as
// JSON and sent as BSON.  The server answers "true" or 404, so the list is
// read back after each action.
import { useEffect, useState } from "preact/hooks";
import { isIpAddress } from "../kit/addresses.js";
import { base64OfBytes } from "../kit/base64.js";
import { confirmAction } from "../kit/dialog.js";
import { Form } from "../kit/form.js";
import { html } from "../kit/html.js";
import { List } from "../kit/list.js";
import { errorText, get, post, query, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { toast } from "../kit/toast.js";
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
  const [clients, setClients] = useState(null);
  const [problem, setProblem] = useState("");
  const read = () => get(url).then((c) => { setClients(c); setProblem(""); return c; })
    .catch((e) => { setProblem(errorText(e)); return []; });
  useEffect(() => { read(); }, []);
  // Runs a request of the resource; its 404 means the connection is gone
  // or the server refused the values.
  const act = async (send, done) => {
    try {
      await send();
      return done;
    } catch (error) {
      throw new Error(error?.status === 404 ? t("refused") : errorText(error));
    } finally {
      await read();
    }
  };
  const close = async (client) => {
    try {
      toast(await act(() => post(url, { id: client.id, action: "close" }), t("closed", { id: client.id })));
    } catch (error) {
      toast(error.message, "error");
    }
  };
  const drop = async (client) => {
    if (!(await confirmAction({ title: t("remove_title", { id: client.id }), text: t("remove_text"), confirm: t("remove") }))) return;
    try {
      toast(await act(() => remove(url + query({ id: client.id })), t("removed", { id: client.id })));
    } catch (error) {
      toast(error.message, "error");
    }
  };
  const ids = (clients ?? []).map((c) => ({ value: c.id, label: c.id }));
  const clientField = { name: "id", kind: "choice", label: t("connection"), required: true, choices: ids, default: ids[0]?.value ?? "" };
  const connectFields = [clientField,
    { name: "server", kind: "text", label: t("server"), required: true, check: addressProblem },
    { name: "port", kind: "number", label: t("port"), required: true, min: 1, max: 65535, default: "27017" }];
  const insertFields = [clientField,
    { name: "collection", kind: "text", label: t("collection"), required: true, check: collectionProblem },
    { name: "document", kind: "lines", label: t("document"), required: true, check: documentProblem }];
  const filled = (fields, changes) => ({ ...Object.fromEntries(fields.map((f) => [f.name, f.default ?? ""])), ...changes });
  const connect = (changes) => {
    const v = filled(connectFields, changes);
    return act(() => post(url, { id: v.id, action: "connect", server: v.server, port: Number(v.port) }),
      t("connected_to", { id: v.id, server: v.server, port: v.port }));
  };
  const insert = (changes) => {
    const v = filled(insertFields, changes);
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
    ${problem && html`<p class="problem" role="alert">${problem}</p>`}
    <button type="button" onClick=${read}>${t("read_again")}</button>
    ${clients && html`<${List} label=${t("connections")} rows=${clients} rowKey=${(r) => r.id} columns=${columns}
      empty=${t("empty")} />`}
    ${clients?.length > 0 && html`
      <${Form} key=${"connect " + ids.map((i) => i.value).join(" ")} groups=${[{ legend: t("connect"), fields: connectFields }]}
        onSave=${connect} submitLabel=${t("connect")} />
      <${Form} key=${"insert " + ids.map((i) => i.value).join(" ")} groups=${[{ legend: t("insert"), fields: insertFields }]}
        onSave=${insert} submitLabel=${t("send")} />`}
  </section>`;
}
