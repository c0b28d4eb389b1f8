// The kinds of accounts and the uses of extensions, as the server names
// them ("hunts", "extensions-full", "hotel"), in the person's language;
// the server's word itself for one the client has no text for.
import { texts } from "../kit/texts.js";

export function kindText(word, dictionary = texts.value) {
  const kind = word === "extensions-full" ? "extensions_full" : word === "full" ? "extensions" : word;
  return dictionary["shared.kind_names." + kind] ?? word;
}
