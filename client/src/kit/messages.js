// What a screen tells the person about an action belongs to that action.
// Each action starts a round (`newRound()`: a form's send, an action run
// by kit/read.js, a message a screen sets itself, and the change to
// another screen, kit/route.js), and what an earlier round said is not
// shown any more: the form's message, an action's outcome and its toast
// go when the next action starts.  A message said in another language
// than the page's now is not shown either.
//
//   const message = useMessage();
//   const mine = newRound();  ...  message.say(text, error, mine);
//   html`<p role="status">${message.shown?.text ?? ""}</p>`
import { signal } from "@preact/signals";
import { useState } from "preact/hooks";
import { language } from "./state.js";

export const round = signal(0);

export function newRound() {
  round.value += 1;
  return round.value;
}

// A message ({ text, error, round, lang }) while it is of the current round
// and language; null otherwise.
export function current(message, now = round.value, lang = language.value) {
  return message && message.text && message.round === now && message.lang === lang ? message : null;
}

// A message made now for the round `of` (by default the current one).
export function message(text, error = false, of = round.value) {
  return { text, error, round: of, lang: language.value };
}

export function useMessage() {
  const [said, setSaid] = useState(null);
  return {
    shown: current(said),
    say: (text, error = false, of = round.value) => setSaid(text ? message(text, error, of) : null),
  };
}
