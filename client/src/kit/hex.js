// Bytes as lower-case hexadecimal text, two digits a byte: digests the
// server compares as hex, and random ids from the browser's generator
// (crypto.getRandomValues), never from Math.random.

// The bytes of a Uint8Array, an ArrayBuffer or a list of numbers 0-255.
export function hexOf(bytes) {
  const list = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
  return Array.from(list, (b) => b.toString(16).padStart(2, "0")).join("");
}

// `n` random bytes as 2n hex digits.
export function randomHex(n) {
  return hexOf(globalThis.crypto.getRandomValues(new Uint8Array(n)));
}
