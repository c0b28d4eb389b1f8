// Base64 both ways for texts whose every byte must survive (the served
// files' copies travel as "encoding=base64"): bytes, not characters, are
// encoded, and a text is read as UTF-8 only when it is valid UTF-8.
//
//   const { text } = textOfBase64(answer.content);   // null when not UTF-8
//   post(url, { content: base64OfText(edited) });

// The bytes of Base64 text (line breaks and blanks ignored); throws on
// anything else.
export function bytesOfBase64(encoded) {
  const bare = String(encoded ?? "").replace(/\s+/g, "");
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(bare) || bare.length % 4 === 1) throw new Error("not base64");
  const binary = atob(bare);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function base64OfBytes(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// { text, bytes }: the UTF-8 text of Base64 content, `text` null when the
// bytes are no valid UTF-8 (such a file is not edited as text).
export function textOfBase64(encoded) {
  const bytes = bytesOfBase64(encoded);
  try {
    return { text: new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes), bytes };
  } catch {
    return { text: null, bytes };
  }
}

export function base64OfText(text) {
  return base64OfBytes(new TextEncoder().encode(String(text ?? "")));
}
