import assert from "node:assert/strict";
import { test } from "node:test";
import { csvColumns, durationOf, namesOf, recordColumns } from "./call_records.js";

const tr = (key) => key;
const record = { id: 9, call_id: "c9", domain: 3, from: '"Ada" <sip:110@pbx.test>', to: "<sip:111@pbx.test>",
  start: "100.000", connect: "102.400", end: "163.000", rating: "", cmc: "77", pcap: false, extensions: [5, 6], trunks: ["t1"] };

test("ids show by name where known", () => {
  assert.equal(namesOf([5, 6, 7], new Map([["5", "110"], ["6", "111"]])), "110, 111, 7");
  assert.equal(namesOf(undefined), "");
});

test("the duration counts from the answer; an unanswered call lasted 0 s", () => {
  assert.equal(durationOf(record), "61");
  assert.equal(durationOf({ start: "100", connect: "", end: "130" }), "0");
  assert.equal(durationOf({}), "");
});

test("the columns show parties and names; the CSV carries the parties as printed", () => {
  const names = { accounts: new Map([["5", "110"]]), domains: new Map([["3", "pbx.test"]]) };
  const shown = Object.fromEntries(recordColumns({ names, withDomain: true, tr }).map((c) => [c.key, c.value ? c.value(record) : record[c.key]]));
  assert.equal(shown.caller, "Ada (110)");
  assert.equal(shown.extensions, "110, 6");
  assert.equal(shown.domain, "pbx.test");
  const csv = Object.fromEntries(csvColumns({ names, tr }).map((c) => [c.label, c.value(record)]));
  assert.equal(csv.caller, record.from);
  assert.equal(csv.id, "9");
  assert.equal(csv.call_id, "c9");
  assert.equal(csv.cmc, "77");
  assert.equal(csv.duration, "61");
});
