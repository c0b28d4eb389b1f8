import assert from "node:assert/strict";
import { test } from "node:test";
import { fill } from "../kit/texts.js";
import { statusFacts, uptimeText } from "./dashboard.js";
import texts from "./dashboard.texts.json" with { type: "json" };

const tr = (item, params) => fill(texts[item].en, params);

test("the uptime reads in days, hours and minutes", () => {
  assert.equal(uptimeText(93784, tr), "1 d 2 h 3 min");
  assert.equal(uptimeText(undefined, tr), "0 d 0 h 0 min");
});

test("the status figures name every counter the dashboard shows", () => {
  const facts = Object.fromEntries(statusFacts({ version: "1.2", fsstat: "", memstat: "800", sip_transmit: 4, sip_receive: 5,
    obj_cdrs: 1, trunk_cdrs: 2, ext_cdr: 3, ivr_cdr: 4, http_sessions: 2 }, tr));
  assert.equal(facts["Version"], "1.2");
  assert.equal(facts["Disk space free"], "unknown");
  assert.equal(facts["Memory in use"], "800 KiB");
  assert.equal(facts["SIP packets"], "4 sent, 5 received");
  assert.equal(facts["Call records"], "1 of call objects, 2 of trunks, 3 of extensions, 4 of IVRs");
  assert.equal(facts["Web sessions"], 2);
});
