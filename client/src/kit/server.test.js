import assert from "node:assert/strict";
import { test } from "node:test";
import { ServerError, get, onRefusal, path, post, postForm, query, reasonOf, refusalOf, request } from "./server.js";

function answering(status, body, record = []) {
  globalThis.fetch = async (url, init) => {
    record.push({ url, init });
    return { ok: status < 400, status, text: async () => body, blob: async () => body };
  };
  return record;
}

test("URLs escape every value put into them", () => {
  assert.equal(path`/rest/domain/${"a b/c"}/user_settings/${"1?x#"}`, "/rest/domain/a%20b%2Fc/user_settings/1%3Fx%23");
  assert.equal(query({ a: 1, b: "x y&z+", c: undefined }), "?a=1&b=x%20y%26z%2B");
  assert.equal(query({ id: [3, 4], page: 1 }), "?id=3&id=4&page=1");
  assert.equal(query({ id: [] }), "");
  assert.equal(query({}), "");
});

test("every failure is one kind of error, named by its reason", async () => {
  const notSaved = '{"error":"not_saved","reason":"Input/output error"}';
  const cases = [[401, "refused"], [403, "refused"], [404, "missing"], [400, "invalid"], [409, "invalid"], [500, "failed"],
    [503, "failed"], [507, "unsaved"], [507, "unsaved", notSaved], [503, "unsaved", notSaved], [500, "unsaved", notSaved],
    [400, "invalid", notSaved]];
  for (const [status, reason, body = "x"] of cases) {
    assert.equal(reasonOf(status, body), reason, `${status} ${body}`);
    answering(status, body);
    await assert.rejects(get("/rest/x"), (e) => e instanceof ServerError && e.reason === reason && e.status === status);
  }
  globalThis.fetch = async () => { throw new TypeError("network"); };
  await assert.rejects(get("/rest/x"), (e) => e.reason === "unreachable");
});

test("a refusal tells the listeners, other failures do not", async () => {
  const heard = [];
  const stop = onRefusal((status) => heard.push(status));
  answering(403, "");
  await get("/a").catch(() => {});
  answering(500, "");
  await get("/a").catch(() => {});
  stop();
  answering(401, "");
  await get("/a").catch(() => {});
  assert.deepEqual(heard, [403]);
});

test("JSON goes as JSON, answers are JSON or their text, forms go form-encoded", async () => {
  const record = answering(200, '{"ok":true}');
  assert.deepEqual(await post("/rest/a", { name: "auth", value: "x" }), { ok: true });
  assert.equal(record[0].init.body, '{"name":"auth","value":"x"}');
  assert.equal(record[0].init.headers["Content-Type"], "application/json");
  assert.equal(record[0].init.credentials, "same-origin");
  answering(200, "true");
  assert.equal(await get("/x"), true);
  answering(200, "<html>");
  assert.equal(await get("/x"), "<html>");
  answering(200, "");
  assert.equal(await get("/x"), null);
  const form = answering(200, "<p>done</p>");
  assert.equal(await postForm("dom_classic.htm", { pagedel: 7, x: "a b" }), "<p>done</p>");
  assert.equal(form[0].init.body.toString(), "pagedel=7&x=a+b");
  assert.equal(form[0].init.headers["Content-Type"], "application/x-www-form-urlencoded");
  const wav = answering(200, "true");
  await request("POST", "/w", new Uint8Array([1, 2]), { type: "audio/wav" });
  assert.equal(wav[0].init.headers["Content-Type"], "audio/wav");
  assert.ok(wav[0].init.body instanceof Uint8Array);
});

test("a refusal that names a member gives it and the word; any other failure nothing", () => {
  assert.deepEqual(refusalOf(new ServerError("invalid", 400, '{"error":"weak_password","name":"web_pass"}')),
    { name: "web_pass", word: "weak_password" });
  assert.deepEqual(refusalOf(new ServerError("invalid", 400, '{"error":"not_host_port","name":"outbound_proxy"}')),
    { name: "outbound_proxy", word: "not_host_port" });
  assert.equal(refusalOf(new ServerError("invalid", 400, '{"error":"user_exists"}')), null);
  assert.equal(refusalOf(new ServerError("invalid", 400, "nonsense")), null);
  assert.equal(refusalOf(new ServerError("refused", 403, "")), null);
  assert.equal(refusalOf(new Error("x")), null);
});
