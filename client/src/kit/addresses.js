// Checks of addresses typed into forms, before anything is sent: an IPv4
// or IPv6 address (no host name), an entry of a network list, a web
// address of the given schemes with a host, and e-mail addresses.  The
// screens map a failed check to their own text.
const ipv4 = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;

export function isIpAddress(word) {
  if (ipv4.test(word)) return true;
  if (!/^[0-9a-fA-F:.]+$/.test(word) || !word.includes(":")) return false;
  try {
    return new URL(`http://[${word}]/`).hostname.length > 2;
  } catch {
    return false;
  }
}

export function isWebAddress(text, schemes = ["http", "https"]) {
  const match = /^([a-z]+):\/\/[^/\s]+/i.exec(text);
  return !!match && schemes.includes(match[1].toLowerCase());
}

// An e-mail address: a local part, "@" and a domain of dot-separated
// labels, without blanks, angle brackets, separators or slashes.
export function isEmailAddress(word) {
  return /^[^@\s<>,;/]+@[^@\s<>,;/.]+(\.[^@\s<>,;/.]+)*$/.test(word);
}

// The addresses of a typed list, or null when an entry is none: entries
// separated by semicolons, commas or blanks, each an address or a display
// name with its address in angle brackets ("Ann Desk <ann@example.com>").
export function emailAddresses(text) {
  const out = [];
  for (const entry of String(text ?? "").split(/[;,]/).map((e) => e.trim()).filter(Boolean)) {
    const named = /^[^<>]*<([^<>]*)>$/.exec(entry);
    const words = named ? [named[1].trim()] : entry.split(/\s+/);
    if (!words.every(isEmailAddress)) return null;
    out.push(...words);
  }
  return out;
}

// An entry of a network list as the server matches it: an address, an
// address with its prefix length ("10.0.0.0/8", "fd00::/8") or "localhost".
export function isNetwork(word) {
  if (word.toLowerCase() === "localhost") return true;
  const [address, prefix, ...rest] = word.split("/");
  if (rest.length || !isIpAddress(address)) return false;
  if (prefix === undefined) return true;
  return /^\d{1,3}$/.test(prefix) && Number(prefix) <= (address.includes(":") ? 128 : 32);
}
