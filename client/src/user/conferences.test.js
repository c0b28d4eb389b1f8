import assert from "node:assert/strict";
import { test } from "node:test";
import { roomsOf, scheduleBody, startsInPast, unescaped } from "./conferences.js";

test("rooms come as text, without the no-room entry", () => {
  assert.deepEqual(roomsOf({ list: [{ name: "Board &amp; Co &lt;b&gt; (700)", value: "700", selected: "false" }] }),
    [{ value: "700", label: "Board & Co <b> (700)" }]);
  assert.deepEqual(roomsOf({ list: [{ name: "None", value: "-", selected: "false" }] }), []);
  assert.deepEqual(roomsOf(null), []);
  assert.equal(unescaped("&quot;x&#39;"), "\"x'");
});

test("a schedule goes as the addconf form: month/day/year, one item per participant", () => {
  const body = scheduleBody({ room: "700", date: "2026-12-31", start: "14:00", end: "15:30", name: " Review ",
    emails: "a@example.com\nb@example.com", numbers: "112, 113", record: "true", mod_enter: "false", initiate_call: "" });
  const items = body.list.map((i) => `${i.name}=${i.value}`);
  assert.deepEqual(items, ["addconf=true", "room=700", "date=12/31/2026", "start=14:00", "end=15:30", "name=Review",
    "emails=a@example.com", "emails=b@example.com", "numbers=112", "numbers=113",
    "record=true", "mod_enter=false", "mod_exit=false", "initiate_call=false"]);
});

test("a schedule may not begin in the past", () => {
  const now = new Date(2026, 11, 29, 22, 0).getTime();
  assert.equal(startsInPast({ date: "2026-12-29", start: "21:59" }, now), true);
  assert.equal(startsInPast({ date: "2026-12-28", start: "23:00" }, now), true);
  assert.equal(startsInPast({ date: "2026-12-29", start: "22:00" }, now), false);
  assert.equal(startsInPast({ date: "2026-12-30", start: "08:00" }, now), false);
  assert.equal(startsInPast({ date: "", start: "" }, now), false, "an empty field is the required check's");
});
