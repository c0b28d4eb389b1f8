// A JSON value as one BSON document, for the documents an
// administrator sends to a MongoDB server by hand: objects and arrays
// nest; strings are UTF-8; whole numbers within 32 bits are int32, those
// within 2^53 int64, other numbers doubles; true, false and null as
// themselves.  The top level must be an object.
const encoder = new TextEncoder();

function cstring(text) {
  if (text.includes("\0")) throw new Error("a name holds a NUL character");
  return [...encoder.encode(text), 0];
}

const int32 = (n) => [n & 255, (n >> 8) & 255, (n >> 16) & 255, (n >>> 24) & 255];

function number(n) {
  const bytes = new Uint8Array(8);
  const view = new DataView(bytes.buffer);
  if (Number.isInteger(n) && n >= -(2 ** 31) && n < 2 ** 31) return [0x10, int32(n)];
  if (Number.isSafeInteger(n)) {
    view.setBigInt64(0, BigInt(n), true);
    return [0x12, [...bytes]];
  }
  view.setFloat64(0, n, true);
  return [0x01, [...bytes]];
}

function element(name, value) {
  let type;
  let data = [];
  if (value === null) type = 0x0a;
  else if (typeof value === "boolean") [type, data] = [0x08, [value ? 1 : 0]];
  else if (typeof value === "number") [type, data] = number(value);
  else if (typeof value === "string") {
    const text = [...encoder.encode(value), 0];
    [type, data] = [0x02, [...int32(text.length), ...text]];
  } else if (Array.isArray(value)) [type, data] = [0x04, documentBytes(Object.fromEntries(value.map((v, i) => [String(i), v])))];
  else [type, data] = [0x03, documentBytes(value)];
  return [type, ...cstring(name), ...data];
}

function documentBytes(object) {
  const body = Object.entries(object).flatMap(([name, value]) => element(name, value));
  return [...int32(body.length + 5), ...body, 0];
}

// The BSON bytes of `object` (a plain object from JSON.parse).
export function bson(object) {
  if (object === null || typeof object !== "object" || Array.isArray(object)) throw new Error("not an object");
  return Uint8Array.from(documentBytes(object));
}
