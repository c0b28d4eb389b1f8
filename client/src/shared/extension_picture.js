// The extension editor's picture: the account's image of category
// "picture" (/rest/domain/{d}/account/{a}/image), replaced by an upload
// or removed after asking.
import { useState } from "preact/hooks";
import { html } from "../kit/html.js";
import { Outcome, useAction } from "../kit/read.js";
import { path, post, query, remove } from "../kit/server.js";
import { textsOf } from "../kit/texts.js";
import { Upload } from "../kit/upload.js";

const t = textsOf("shared.extension_picture");
const key = { category: "picture", resolution: "150x150" };

export default function Picture({ domain, account }) {
  const [version, setVersion] = useState(0);
  const action = useAction();
  const url = path`/rest/domain/${domain}/account/${account}/image`;
  const upload = (file) => action.run({ work: async () => {
    await post(url + query({ ...key, type: file.type || "image/png" }), file, { type: file.type || "image/png" });
    setVersion((v) => v + 1);
  }, done: t("stored") });
  const drop = () => action.run({ ask: { title: t("remove_title", { name: account }), confirm: t("remove") }, work: async () => {
    await remove(url + query(key));
    setVersion((v) => v + 1);
  }, done: t("removed") });
  return html`<div class="picture">
    <img class="account-picture" src=${url + query({ ...key, v: version })} alt=${t("alt", { name: account })} width="150" height="150" />
    <${Upload} label=${t("upload")} accept="image/png,image/jpeg,image/gif" maxBytes=${1024 * 1024} onFile=${upload} />
    <button type="button" onClick=${drop}>${t("remove")}</button>
    <${Outcome} of=${action} />
  </div>`;
}
