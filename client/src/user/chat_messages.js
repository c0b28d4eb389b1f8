// The chat's messages as the server keeps them, without the DOM: an item
// of /rest/user/{a}/chat carries the message as JSON text ("meta": its
// "type", "text" and "date") and, with an attachment, its "url" and
// "content-type"; a message with an attachment is sent as
// multipart/related (the message as application/json, the file as a
// Base64 part), one attachment a message.

// { id, dir, text, date, url, type, image } of an item.
export function messageOf(item) {
  let meta = {};
  try {
    meta = JSON.parse(item?.meta ?? "{}") ?? {};
  } catch {
    meta = {};
  }
  const type = item?.["content-type"] ?? "";
  return {
    id: item?.id, dir: item?.dir === "out" ? "out" : "in", text: typeof meta.text === "string" ? meta.text : "",
    date: Number(meta.date) || 0, url: item?.url ?? "", type, image: /^image\/(png|jpeg|gif|webp)$/i.test(type),
    name: typeof meta.filename === "string" ? meta.filename : "",
  };
}

export function textMessage(text, now = Date.now()) {
  return { type: "text", text, date: now };
}

function base64Of(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// The body and content type of a message with an attachment; `random`
// makes the boundary (kept out of the Base64 alphabet's runs by its
// prefix).
export function multipartMessage(message, bytes, fileType, random = () => crypto.randomUUID()) {
  const boundary = "chat-" + random().replace(/[^A-Za-z0-9]/g, "");
  const lines = (b64) => b64.replace(/.{1,76}/g, "$&\r\n");
  const body = `--${boundary}\r\nContent-Type: application/json\r\n\r\n${JSON.stringify(message)}\r\n` +
    `--${boundary}\r\nContent-Type: ${fileType || "application/octet-stream"}\r\nContent-Transfer-Encoding: base64\r\n\r\n` +
    `${lines(base64Of(bytes))}--${boundary}--\r\n`;
  return { body, type: `multipart/related; boundary=${boundary}` };
}

// The messages shown after a read: the earlier ones kept, the new ones
// added by id, in id order.
export function merged(shown, more) {
  const byId = new Map(shown.map((m) => [m.id, m]));
  for (const m of more) byId.set(m.id, m);
  return [...byId.values()].sort((a, b) => a.id - b.id);
}

// The texts of the domain's templates (strings, or objects with a text).
export function templateTexts(answer) {
  return (Array.isArray(answer?.messages) ? answer.messages : [])
    .map((m) => (typeof m === "string" ? m : m?.text ?? m?.name ?? ""))
    .filter((m) => typeof m === "string" && m !== "");
}
