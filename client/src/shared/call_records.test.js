import assert from "node:assert/strict";
import { test } from "node:test";
import { csvColumns, documentParts, durationOf, exitReasonText, mosText, namesOf, recordColumns } from "./call_records.js";
import { clockText, timeText } from "../kit/record_query.js";

const tr = (key) => key;
const record = { id: 9, call_id: "c9", domain: 3, from: '"Ada" <sip:110@pbx.test>', to: "<sip:111@pbx.test>",
  start: "100.000", connect: "102.400", end: "163.000", rating: "", cmc: "77", pcap: false, extensions: [5, 6], trunks: ["t1"],
  referred_by: '"Bert" <sip:112@pbx.test>' };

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
  assert.equal(shown.referred_by, "Bert (112)", "who transferred the call");
  assert.equal(shown.referred_by, recordColumns({ tr }).at(-1).value(record), "the last column, after the rating");
  const csv = Object.fromEntries(csvColumns({ names, tr }).map((c) => [c.label, c.value(record)]));
  assert.equal(csv.caller, record.from);
  assert.equal(csv.id, "9");
  assert.equal(csv.call_id, "c9");
  assert.equal(csv.cmc, "77");
  assert.equal(csv.seconds, "61", "the file has the seconds");
  const duration = recordColumns({ names, tr }).find((c) => c.key === "duration");
  assert.deepEqual([duration.value(record), duration.render(record)], ["61", "1:01"], "the list sorts by the seconds and shows a clock");
  assert.equal(csv.referred_by, record.referred_by);
  assert.equal(recordColumns({ tr }).at(-1).value({}), "", "a call nobody transferred");
});

test("a call's document is labelled: local times, parties and names, the times of its states, only the parts it has", () => {
  const doc = { callid: "c9", from: '"Ada" <sip:110@pbx.test>', to: "<sip:0301234@pbx.test>", start: "100.000", connect: "102.400",
    end: "163.000", rating: "", recordings: [],
    trunklegs: [{ direction: "O", from: "110", to: "0301234", trunk: "1", "trunk-name": "Carrier", start: "101.000", connect: "102.400",
      end: "163.000", cost: "0.02", codec: "PCMA", mos: "43", extension: "110", "extension-name": "Ada" }],
    extensionlegs: [], states: [{ type: "acd", account: "800", "account-name": "Sales", durationivr: "4400", durationtalk: "", reason: "hw" }] };
  const [facts, parts] = documentParts(doc, tr);
  const fact = Object.fromEntries(facts);
  assert.equal(fact.caller, "Ada (110)");
  assert.equal(fact.duration, "1:01");
  assert.deepEqual(parts.map((p) => p.label), ["trunk_legs", "states"]);
  const cells = (part) => Object.fromEntries(part.columns.map((c) => [c.key, c.render ? c.render(part.rows[0])
    : c.value ? c.value(part.rows[0]) : part.rows[0][c.key]]));
  const trunk = cells(parts[0]);
  assert.deepEqual([trunk.trunk, trunk.direction, trunk.mos, trunk.extension], ["Carrier", "outbound", "4.3", "Ada (110)"]);
  const state = cells(parts[1]);
  assert.deepEqual([state.account, state.ivr, state.reason], ["Sales (800)", "0:04", "reason_hw"]);
  // A column empty in every row (no talk, no extension on the state) is left out.
  assert.deepEqual(parts[1].columns.map((c) => c.key), ["account", "ivr", "reason"]);
  // One form of time in the whole record: the lists' date and time, the time of day after the start.
  assert.deepEqual([fact.start, fact.answer, fact.end], [timeText("100.000"), clockText("102.400"), clockText("163.000")]);
  assert.equal(trunk.start, clockText("101.000"));
  assert.equal(mosText("127"), "", "no estimate");
  assert.equal(exitReasonText("odd", tr), "reason_other");
});
