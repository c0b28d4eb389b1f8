// The extension editor's file copies: the account's own copies of served
// files (/rest/user/{address}/webtempl), over the domain's and the
// system's.
import { html } from "../kit/html.js";
import { path } from "../kit/server.js";
import { FileCopies } from "../shared/file_copies.js";

export default function ExtensionFiles({ domain, account }) {
  return html`<${FileCopies} base=${path`/rest/user/${account + "@" + domain}/webtempl`} />`;
}
