import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import {
  accountWords, changesOf, checkStored, choicesOf, cleared, jsonShape, keptChoices, notStored, problemOf, problemsOf, serverProblem,
  startValue, startValues, textChoice, valuesOf, withKept,
} from "./fields.js";

test("each kind's check", () => {
  const cases = [
    [{ kind: "number" }, "42", ""], [{ kind: "number" }, "-3", ""], [{ kind: "number" }, "abc", "kit.form.not_number"],
    [{ kind: "number" }, "4.5", "kit.form.not_number"], [{ kind: "number" }, "", ""],
    [{ kind: "number", required: true }, "", "kit.form.required"], [{ kind: "number", min: 1 }, "0", "kit.form.too_small"],
    [{ kind: "number", max: 9 }, "10", "kit.form.too_large"], [{ kind: "number", or: "eot|eod" }, "eod", ""],
    [{ kind: "number", or: "eot|eod" }, "eot", ""], [{ kind: "number", or: "eot|eod" }, "eo", "kit.form.not_number"],
    [{ kind: "number", multiple: true, min: 1 }, "6 2", ""], [{ kind: "number", multiple: true, min: 1 }, "6 0", "kit.form.too_small"],
    [{ kind: "number", multiple: true }, "6 x", "kit.form.not_number"], [{ kind: "switch" }, "true", ""],
    [{ kind: "switch" }, "yes", "kit.form.not_switch"], [{ kind: "choice", choices: [{ value: "a" }] }, "a", ""],
    [{ kind: "choice", choices: [{ value: "a" }] }, "b", "kit.form.not_choice"], [{ kind: "text", maxLength: 3 }, "abcd", "kit.form.too_long"],
    [{ kind: "secret", required: true }, "", ""], [{ kind: "secret" }, cleared, ""],
    [{ kind: "lines", required: true }, "", "kit.form.required"], [{ kind: "lines" }, "a\nb", ""],
    [{ kind: "text", check: (v) => (v.includes("<") ? "own.markup" : "") }, "<b>", "own.markup"],
    [{ kind: "duration", unit: "s", min: 0 }, "30", ""], [{ kind: "duration", unit: "s" }, "abc", "kit.form.not_number"],
    [{ kind: "duration", unit: "s", min: 0 }, "-1", "kit.form.too_small"], [{ kind: "duration", unit: "period" }, "4w", ""],
    [{ kind: "duration", unit: "period" }, "3600", ""], [{ kind: "duration", unit: "period" }, "4W", "kit.form.not_period"],
    [{ kind: "duration", unit: "period" }, "w", "kit.form.not_period"],
    [{ kind: "email" }, "ann@example.com", ""], [{ kind: "email" }, "not-an-email", "kit.form.not_email"],
    [{ kind: "email" }, "a@x.test; b@x.test", "kit.form.not_email"], [{ kind: "email", multiple: true }, "a@x.test; B <b@x.test>", ""],
    [{ kind: "email", multiple: true }, "a@x.test; nobody", "kit.form.not_emails"], [{ kind: "email" }, "", ""],
    [{ kind: "addresses" }, "10.0.0.0/8 192.168.1.10 localhost", ""], [{ kind: "addresses" }, "999.1.1.1", "kit.form.not_addresses"],
    [{ kind: "addresses" }, "10.0.0.1 pbx.example", "kit.form.not_addresses"],
    [{ kind: "phone_number" }, "+49301234", ""], [{ kind: "phone_number" }, "*72101", ""], [{ kind: "phone_number" }, "sip:a@b.c", ""],
    [{ kind: "phone_number" }, "+1 (555) 010-7788", ""], [{ kind: "phone_number" }, "<101>", "kit.form.not_phone_number"],
    [{ kind: "phone_number" }, "101, 102", "kit.form.not_phone_number"],
    [{ kind: "phone_number", multiple: true }, "101 +49301234", ""],
    [{ kind: "time" }, "8:00-12:00 13:00-17:00", ""], [{ kind: "time" }, "8:00-", "kit.time_ranges.bad"],
    [{ kind: "language" }, "de", ""], [{ kind: "language", multiple: true }, "en de pt-br", ""],
    [{ kind: "language", multiple: true }, "en deutsch", "kit.form.not_language"],
    [{ kind: "capture" }, "true", ""], [{ kind: "capture" }, "1767000000.123 600", ""], [{ kind: "capture" }, "600", "kit.form.not_capture"],
    [{ kind: "capture", timed: true }, "600", ""], [{ kind: "capture", timed: true }, "soon", "kit.form.not_capture"],
  ];
  for (const [field, value, problem] of cases) assert.equal(problemOf(field, value), problem, `${field.kind} ${String(value)}`);
  assert.deepEqual(problemsOf([{ name: "a", kind: "number" }, { name: "b", kind: "text" }], { a: "x", b: "y" }), { a: "kit.form.not_number" });
});

// The cases the server's test runs too (tests/core/value_forms_test.cpp):
// the client refuses what the server refuses, with the server's word.
test("each form judges as the server does", () => {
  const table = JSON.parse(readFileSync(new URL("../../../tests/core/value_form_cases.json", import.meta.url), "utf8"));
  const fieldOf = {
    number: (c) => ({ kind: "number", min: c.min, max: c.max }), period: () => ({ kind: "duration", unit: "period" }),
    dial: (c) => ({ kind: "phone_number", multiple: c.many }), telephone: () => ({ kind: "telephone" }),
    host_port: (c) => ({ kind: "host_port", multiple: c.many }), port: (c) => ({ kind: "port", multiple: c.many }),
    ip_address: (c) => ({ kind: "ip_address", multiple: c.many }), url: (c) => ({ kind: "url", multiple: c.many }), mac: (c) => ({ kind: "mac", multiple: c.many }),
    date: () => ({ kind: "date" }), money: () => ({ kind: "money" }), dscp: () => ({ kind: "dscp" }), networks: () => ({ kind: "addresses" }), times: () => ({ kind: "time" }),
    email: (c) => ({ kind: "email", multiple: c.many }), decimal: (c) => ({ kind: "decimal", min: c.min, max: c.max }),
    host_name: () => ({ kind: "host_name" }), schedule: () => ({ kind: "schedule" }), levels: () => ({ kind: "levels" }), clock: () => ({ kind: "clock" }),
    event_agents: () => ({ kind: "event_agents" }),
  };
  assert.ok(table.cases.length > 50);
  for (const c of table.cases)
    assert.equal(problemOf(fieldOf[c.form](c), c.text), c.word ? serverProblem(c.word) : "", `${c.form} "${c.text}": ${c.why}`);
});

test("a field with a default shows it for an empty stored value, and sends nothing while it is left so", () => {
  const field = { name: "cw", kind: "switch", default: "true" };
  assert.equal(startValue(field, { cw: "" }), "true");
  assert.equal(startValue(field, {}), "true");
  assert.equal(startValue(field, { cw: "false" }), "false");
  assert.deepEqual(changesOf([field], { cw: "" }, { cw: "true" }), {});
  assert.deepEqual(changesOf([field], { cw: "" }, { cw: "false" }), { cw: "false" });
});

const fields = [
  { name: "log_keep", kind: "number", default: "3" },
  { name: "sys_name", kind: "text", default: "" },
  { name: "email_pass", kind: "secret", default: "" },
  { name: "flag", kind: "switch", default: "false" },
];

test("a save sends only the changed fields, as strings", () => {
  const stored = { log_keep: 3, sys_name: "pbx" };
  const values = startValues(fields, stored);
  assert.deepEqual(values, { log_keep: "3", sys_name: "pbx", email_pass: "", flag: "false" });
  assert.deepEqual(changesOf(fields, stored, values), {});
  assert.deepEqual(changesOf(fields, stored, { ...values, log_keep: "5", flag: "true" }), { log_keep: "5", flag: "true" });
  assert.deepEqual(changesOf(fields, stored, { ...values, sys_name: "" }), { sys_name: "" });
});

test("a secret is kept while empty, replaced when typed, sent empty only when cleared", () => {
  const values = startValues(fields, {});
  assert.equal("email_pass" in changesOf(fields, {}, values), false);
  assert.deepEqual(changesOf(fields, {}, { ...values, email_pass: "n3w" }), { email_pass: "n3w" });
  assert.deepEqual(changesOf(fields, {}, { ...values, email_pass: cleared }), { email_pass: "" });
});

test("the read-back names what was not stored, never a secret", () => {
  assert.deepEqual(notStored({ log_keep: "5", email_pass: "x", sys_name: "a" }, { log_keep: "3", sys_name: "a" }, fields), ["log_keep"]);
});

test("a read-back that differs from the write throws, naming the fields", () => {
  const fields = [{ name: "a" }, { name: "b" }, { name: "pin", kind: "secret" }];
  const message = (list) => `not stored: ${list}`;
  assert.doesNotThrow(() => checkStored({ a: "1", pin: "9" }, { a: "1" }, fields, message));
  assert.throws(() => checkStored({ a: "1", b: "2" }, { a: "0", b: "3" }, fields, message), { message: "not stored: a, b" });
  assert.throws(() => checkStored({ b: "2" }, undefined, fields, message, (n) => n.toUpperCase()), { message: "not stored: B" });
});

test("a read-only field is never checked nor sent", () => {
  const shown = [{ name: "max_extensions", kind: "number", readOnly: true }, { name: "cfn_timeout", kind: "number" }];
  assert.equal(problemOf(shown[0], "many"), "");
  assert.deepEqual(changesOf(shown, { max_extensions: "10", cfn_timeout: "20" }, { max_extensions: "99", cfn_timeout: "30" }),
    { cfn_timeout: "30" });
  assert.deepEqual(changesOf([{ name: "prov_pass", kind: "secret", readOnly: true }], {}, { prov_pass: "x" }), {});
});

test("an accounts field's value is its names in order, each once", () => {
  assert.deepEqual(accountWords(" 101  102\t101\n103 "), ["101", "102", "103"]);
  assert.deepEqual(accountWords(""), []);
  assert.deepEqual(accountWords(undefined), []);
});

test("list choices start with not set and keep a stored value the list lacks", () => {
  const entries = [{ name: "Out", value: "7" }, { value: "" }, { value: 9 }];
  assert.deepEqual(choicesOf(entries, "12", "none").map((c) => [c.value, c.label]), [["", "none"], ["7", "Out"], ["9", "9"], ["12", "12"]]);
  assert.equal(choicesOf(entries, "7", "none").length, 3);
  assert.deepEqual(choicesOf(entries, "12", "none", (v) => `gone ${v}`).at(-1), { value: "12", label: "gone 12" });
  assert.deepEqual(choicesOf(entries, 12, "none").at(-1), { value: "12", label: "12", data: true });
  assert.deepEqual(choicesOf(entries, "12", "none").map((c) => Boolean(c.data)), [false, true, true, true], "names of the server's rows are data");
  assert.equal(choicesOf(entries, undefined, "none").length, 3);
});

test("a stored value its list lacks is added once, with its own label", () => {
  const listed = [{ value: "a", label: "A" }];
  assert.deepEqual(withKept(listed, "b"), [{ value: "a", label: "A" }, { value: "b", label: "b", data: true }]);
  assert.deepEqual(withKept(listed, "b", (v) => "unknown " + v).at(-1), { value: "b", label: "unknown b" });
  for (const stored of ["a", "", undefined, null]) assert.equal(withKept(listed, stored), listed, String(stored));
});

test("a JSON field's shape as typed", () => {
  for (const [typed, shape] of [["", "empty"], [" \n", "empty"], [undefined, "empty"], ['{"1":{"type":"blf"}}', "object"],
    [" {} ", "object"], ["[]", "list"], ['[{"a":1}]', "list"], ["null", "other"], ["1", "other"], ['"x"', "other"],
    ["true", "other"], ["{", "wrong"], ["{'a':1}", "wrong"]]) assert.equal(jsonShape(typed), shape, String(typed));
});

test("a choice keeps its stored value, so the value passes the check; other fields are left alone", () => {
  const field = { name: "email_vmail", kind: "choice", choices: [{ value: "attach", label: "attach" }, { value: "none", label: "none" }] };
  const kept = keptChoices(field, { email_vmail: "inline" });
  assert.equal(problemOf(field, "inline"), "kit.form.not_choice");
  assert.equal(problemOf(kept, "inline"), "");
  assert.deepEqual(kept.choices.map((c) => c.value), ["attach", "none", "inline"]);
  assert.equal(keptChoices(field, { email_vmail: "none" }).choices.length, 2);
  const text = { name: "display", kind: "text" };
  assert.equal(keptChoices(text, { display: "x" }), text);
});

test("an action sends every value as typed, never a read-only or a helping field", () => {
  const shown = [
    { name: "did", kind: "text" }, { name: "ani", kind: "switch" }, { name: "pin", kind: "secret" },
    { name: "max", kind: "number", readOnly: true }, { name: "template", kind: "choice", sent: false },
    { name: "pages", kind: "file" }, { name: "members", kind: "accounts" },
  ];
  const file = { name: "a.pdf", size: 3 };
  assert.deepEqual(valuesOf(shown, { did: " 123 ", ani: "false", pin: cleared, max: "9", template: "x", pages: [file], members: "a b" }),
    { did: " 123 ", ani: "false", pin: "", pages: [file], members: "a b" });
  assert.deepEqual(valuesOf(shown, {}), { did: "", ani: "", pin: "", pages: [], members: "" });
  assert.deepEqual(startValues(shown, { did: 5 }).pages, []);
  assert.equal(startValue({ name: "did", default: "1" }, {}), "1");
});

test("a required field of blanks is empty; a file field checks what was chosen", () => {
  assert.equal(problemOf({ kind: "text", required: true }, "  "), "kit.form.required");
  assert.equal(problemOf({ kind: "accounts", required: true }, ""), "kit.form.required");
  assert.equal(problemOf({ kind: "text" }, "  "), "");
  assert.equal(problemOf({ kind: "text", required: true, missing: "own.name_first" }, ""), "own.name_first");
  assert.equal(problemOf({ kind: "file", required: true, missing: "own.pick_file" }, []), "own.pick_file");
  const big = { size: 2048 };
  for (const [field, files, problem] of [
    [{ kind: "file" }, [], ""], [{ kind: "file", required: true }, [], "kit.upload.none"],
    [{ kind: "file", required: true }, undefined, "kit.upload.none"], [{ kind: "file", maxBytes: 1024 }, [big], "kit.upload.too_large"],
    [{ kind: "file", maxBytes: 4096 }, [big], ""], [{ kind: "file", check: (l) => (l.length > 1 ? "own.one" : "") }, [big, big], "own.one"],
  ]) assert.equal(problemOf(field, files), problem, JSON.stringify([field, files]));
  assert.deepEqual(changesOf([{ name: "f", kind: "file" }], {}, { f: [big] }), { f: [big] });
  assert.deepEqual(changesOf([{ name: "f", kind: "file" }, { name: "h", sent: false }], { h: "a" }, { f: [], h: "b" }), {});
});

test("a choice of ready texts fills in another field and is never sent", () => {
  const choice = textChoice("template", "Template", "Choose", ["Back soon", "In a meeting"], "text");
  assert.deepEqual(choice.choices.map((c) => c.value), ["", "Back soon", "In a meeting"]);
  assert.deepEqual(choice.fill("In a meeting"), { text: "In a meeting" });
  assert.deepEqual(choice.fill(""), {});
  assert.deepEqual(valuesOf([choice, { name: "text" }], { template: "Back soon", text: "Back soon" }), { text: "Back soon" });
});
