// Checks of addresses typed into forms, before anything is sent: an IPv4
// or IPv6 address (no host name), an entry of a network list, a host with
// its port, a web address of the given schemes with a host, and e-mail
// addresses.  The screens map a failed check to their own text.  The
// server judges alike (core/value_forms.h; the cases both run are
// tests/core/value_form_cases.json).
const ipv4 = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;

function isIpv6(word) {
  if (!/^[0-9a-fA-F:.]+$/.test(word) || !word.includes(":") || word.length > 45) return false;
  try {
    return new URL(`http://[${word}]/`).hostname.length > 2;
  } catch {
    return false;
  }
}

export function isIpAddress(word) {
  return ipv4.test(word) || isIpv6(word);
}

export const isPort = (text) => /^\d{1,5}$/.test(text) && Number(text) >= 1 && Number(text) <= 65535;

// A host name: dot-separated labels of letters, digits, "-" and "_".
const hostName = /^(?=.{1,253}$)[A-Za-z0-9_-]{1,63}(\.[A-Za-z0-9_-]{1,63})*$/;

// A host, optionally with its port, as a proxy or registrar is written:
// "sip:" or "sips:" maybe in front, a host name, an IPv4 address or an
// IPv6 address in brackets, maybe ":" and a port 1 to 65535, maybe ";"
// parameters; no blank.
export function isHostPort(text) {
  let rest = String(text ?? "").trim();
  if (/\s/.test(rest)) return false;
  const scheme = /^sips?:/i.exec(rest);
  if (scheme && rest.length > scheme[0].length) rest = rest.slice(scheme[0].length);
  const [address, ...parameters] = rest.split(";");
  return !parameters.some((p) => p === "") && isHostAndPort(address);
}

// A host name, an IPv4 address or a bracketed IPv6 address, maybe with ":"
// and a port: the address of a host with its port and a web address's.
function isHostAndPort(address) {
  let port;
  if (address.startsWith("[")) {
    const close = address.indexOf("]");
    if (close < 0 || !isIpv6(address.slice(1, close))) return false;
    const after = address.slice(close + 1);
    if (after && after[0] !== ":") return false;
    if (after) port = after.slice(1);
  } else {
    const colon = address.indexOf(":");
    const host = colon < 0 ? address : address.slice(0, colon);
    if (colon >= 0) port = address.slice(colon + 1);
    if (!ipv4.test(host) && !hostName.test(host)) return false;
    // A name of digits and dots only is meant as an address.
    if (/^[\d.]+$/.test(host) && !ipv4.test(host)) return false;
  }
  return port === undefined || isPort(port);
}

// A listening entry: a port, or an IP address with its port
// ("127.0.0.1:8080", "[::1]:5060").
export function isListenEntry(word) {
  if (isPort(word)) return true;
  const bracketed = /^\[([^\]]*)\]:(\d+)$/.exec(word);
  if (bracketed) return isIpv6(bracketed[1]) && isPort(bracketed[2]);
  const colon = word.lastIndexOf(":");
  return colon > 0 && ipv4.test(word.slice(0, colon)) && isPort(word.slice(colon + 1));
}

// A web address of any scheme: "scheme://", maybe a user, a host name, an
// IPv4 or bracketed IPv6 address, maybe a port, then maybe a path, query
// or fragment; no blank.
export function isUrl(text) {
  const match = /^[A-Za-z][A-Za-z0-9+.-]*:\/\/([^/?#]*)/.exec(text);
  if (!match || /[\s\x00-\x1f]/.test(text)) return false;
  return isHostAndPort(match[1].slice(match[1].lastIndexOf("@") + 1));
}

// A host name or an IPv4 or IPv6 address without a port, where "{NAME}"
// and "{NAME/DEFAULT}" placeholders may stand inside a label (the system's
// own name, expanded where it is used).
export function isHostName(text) {
  if (/\{[^}]*[\s{.][^}]*\}|\{\}/.test(text)) return false;
  const host = text.replace(/\{[^}]*\}/g, "x");
  if (/[{}]/.test(host)) return false;
  return isIpv6(host) || (!host.includes(":") && isHostAndPort(host));
}

// A MAC address: 12 hexadecimal digits, maybe with colons between them.
export const isMac = (word) => /^[0-9A-Fa-f:]+$/.test(word) && word.replace(/:/g, "").length === 12;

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
// separated by semicolons (the only separator the server's mail reads),
// each an address or a display name with its address in angle brackets
// ("Ann Desk <ann@example.com>").
export function emailAddresses(text) {
  const out = [];
  for (const entry of String(text ?? "").split(";").map((e) => e.trim()).filter(Boolean)) {
    const named = /^[^<>]*<([^<>]*)>$/.exec(entry);
    const address = named ? named[1].trim() : entry;
    if (!isEmailAddress(address)) return null;
    out.push(address);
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
