// Dialling from the portal's screens (history, contacts, address book):
// with the browser phone ready the call is made in the browser (blanks
// left out of the number; the panel shows it), otherwise the user's phones
// ring first and then call the number ("make-call").
import { socket } from "../kit/socket.js";
import { textsOf } from "../kit/texts.js";
import { pagePhoneIfAny } from "./page_phone.js";

const t = textsOf("phone.panel");

// { where: "browser" or "phones" }, or { refused: the text why } when the
// browser refuses the number.
export async function callNumber(number) {
  const p = pagePhoneIfAny();
  if (p?.state.value === "registered") {
    const problem = await p.dial(String(number).replace(/\s+/g, ""));
    return problem ? { refused: t("number_" + problem) } : { where: "browser" };
  }
  socket().send({ action: "make-call", to: number });
  return { where: "phones" };
}
