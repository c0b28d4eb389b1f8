// The parties of calls as the server prints them: a name-addr text such
// as "Ada" <sip:110@pbx.test;user=phone> (or a bare URI) read into its
// display name and the user part of its URI, and shown as people read
// them ("Ada (110)", or the number alone).  Text that is no SIP address
// is shown as it came.
const uri = /<?\s*(?:sips?|tel):([^@;>\s]*)/i;

function decoded(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function partyOf(text) {
  const value = String(text ?? "").trim();
  const open = value.indexOf("<");
  let name = open > 0 ? value.slice(0, open).trim() : "";
  if (name.startsWith('"') && name.endsWith('"') && name.length >= 2) name = name.slice(1, -1).replace(/\\(.)/g, "$1");
  const found = uri.exec(open >= 0 ? value.slice(open) : value);
  return { name, number: found ? decoded(found[1]) : open < 0 ? value : "" };
}

// `party` is { name, number } or a name-addr text (none: "").
export function partyText(party) {
  const { name, number } = party && typeof party === "object" ? party : partyOf(party);
  if (name && number && name !== number) return `${name} (${number})`;
  return name || number;
}
