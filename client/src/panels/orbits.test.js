import assert from "node:assert/strict";
import { test } from "node:test";
import { parkedCallers, parkedSeconds } from "./orbits.js";

test("a parked call's seconds count on from those the server counted when read", () => {
  assert.equal(parkedSeconds({ duration: 4 }, 10000, 10000), 4);
  assert.equal(parkedSeconds({ duration: 4 }, 10000, 13999), 7);
  assert.equal(parkedSeconds({}, 10000, 12500), 2);
  assert.equal(parkedSeconds({ duration: 4 }, 10000, 9000), 4, "a clock that went back adds nothing");
});

test("each parked caller is known by its number with the orbit it is parked on", () => {
  const orbits = [
    { name: "700", display: "Front", calls: [{ callerid: '"Cy Caller" <sip:112@pbx.test>' }] },
    { name: "701", calls: [{ from: "<sip:113@pbx.test>;tag=x" }, { callerid: "" }] },
    { name: "702", calls: [] },
  ];
  assert.deepEqual([...parkedCallers(orbits)], [["112", "Front (700)"], ["113", "701"]]);
  assert.deepEqual([...parkedCallers(undefined)], []);
});
