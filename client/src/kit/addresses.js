// Checks of addresses typed into forms, before anything is sent: an IPv4
// or IPv6 address (no host name), and a web address of the given schemes
// with a host.  The screens map a failed check to their own text.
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
