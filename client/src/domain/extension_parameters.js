// The extension editor's plug-and-play parameters: the account's own
// values (/rest/user/{address}/parameters) over the domain's.
import { html } from "../kit/html.js";
import { path } from "../kit/server.js";
import { Parameters } from "../shared/pnp_parameters.js";

export default function ExtensionParameters({ domain, account }) {
  return html`<${Parameters} base=${path`/rest/user/${account + "@" + domain}/parameters`} />`;
}
