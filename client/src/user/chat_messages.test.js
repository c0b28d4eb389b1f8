import assert from "node:assert/strict";
import { test } from "node:test";
import { merged, messageOf, multipartMessage, textMessage } from "./chat_messages.js";

test("an item becomes its text, direction and attachment", () => {
  const item = { id: 7, dir: "out", meta: '{"type":"text","text":"<b>hi</b>","date":1767000000000}', url: "/rest/user/110%40pbx.test/chat?id=7",
    "content-type": "image/png" };
  assert.deepEqual(messageOf(item), { id: 7, dir: "out", text: "<b>hi</b>", date: 1767000000000, url: item.url, type: "image/png",
    image: true, name: "" });
  assert.equal(messageOf({ id: 8, dir: "in", meta: "not json" }).text, "");
  assert.equal(messageOf({ id: 9, meta: '{"text":"x"}', "content-type": "application/pdf" }).image, false);
});

test("a message with a file is multipart/related with a Base64 part", () => {
  const { body, type } = multipartMessage(textMessage("pic", 5), new Uint8Array([137, 80, 78, 71]), "image/png", () => "a-b");
  assert.equal(type, "multipart/related; boundary=chat-ab");
  assert.equal(body, '--chat-ab\r\nContent-Type: application/json\r\n\r\n{"type":"text","text":"pic","date":5}\r\n' +
    "--chat-ab\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw==\r\n--chat-ab--\r\n");
});

test("messages read again are merged by id", () => {
  assert.deepEqual(merged([{ id: 3 }, { id: 5 }], [{ id: 4 }, { id: 5, again: true }]), [{ id: 3 }, { id: 4 }, { id: 5, again: true }]);
});

test("templates are strings or objects with a text", async () => {
  const { templateTexts } = await import("./chat_messages.js");
  assert.deepEqual(templateTexts({ messages: ["Back soon", { text: "In a meeting" }, {}, 3] }), ["Back soon", "In a meeting"]);
  assert.deepEqual(templateTexts(null), []);
});
