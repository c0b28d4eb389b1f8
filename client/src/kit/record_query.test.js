import assert from "node:assert/strict";
import { test } from "node:test";
import { readCsv } from "./csv.js";
import { clockText, dayText, exportPages, lastDays, localTime, recordsCsv, searchParams, secondsBetween, timeText } from "./record_query.js";

test("a search's fields become the query the record lists read", () => {
  assert.deepEqual(searchParams({ first: "2026-12-01", last: "2026-12-29", text: " 110 ", user: "111" }),
    { start: "20261201", end: "20261229", callid: "110", user: "111" });
  assert.deepEqual(searchParams({ first: "", last: "bad", text: "  ", user: undefined }),
    { start: undefined, end: undefined, callid: undefined, user: undefined });
  assert.equal(dayText("2026-02-03"), "20260203");
});

test("the last days end today and start `back` days before, across a month's end", () => {
  assert.deepEqual(lastDays(6, new Date(2026, 2, 3, 15, 0)), { first: "2026-02-25", last: "2026-03-03" });
});

test("an export reads pages of 500 up to the count, and refuses more than 50 000", () => {
  assert.deepEqual(exportPages(0), []);
  assert.deepEqual(exportPages(1200), [1, 2, 3]);
  assert.deepEqual(exportPages(1000), [1, 2]);
  assert.equal(exportPages(50000).length, 100);
  assert.equal(exportPages(50001), null);
});

test("the CSV quotes as RFC 4180 and guards what a spreadsheet would run", () => {
  const columns = [{ label: "From", value: (r) => r.from }, { label: "Rating", value: (r) => r.rating }];
  const text = recordsCsv([{ from: "=cmd|' /C calc'!A0", rating: 'a "b", c' }, { from: "-1", rating: "+2" },
    { from: "@x", rating: "" }], columns);
  assert.equal(text.split("\r\n")[1], `'=cmd|' /C calc'!A0,"a ""b"", c"`);
  assert.deepEqual(readCsv(text).map((r) => r.fields), [["From", "Rating"], ["'=cmd|' /C calc'!A0", 'a "b", c'],
    ["'-1", "'+2"], ["'@x", ""]]);
});

test("server times read as local time and whole seconds", () => {
  const at = new Date(2026, 11, 29, 7, 5, 9).getTime() / 1000;
  assert.equal(timeText(`${at}.250`), "2026-12-29 07:05:09");
  assert.equal(timeText(""), "");
  assert.equal(clockText(`${at}`), "07:05:09");
  assert.equal(secondsBetween("100.250", "161.700"), "61");
  assert.equal(secondsBetween("", "5"), "");
});

test("a server time as the browser writes local times; none is empty, other text stays as it is", () => {
  assert.equal(localTime("1767000000.250"), new Date(1767000000250).toLocaleString("en"));
  assert.equal(localTime(1767000000), new Date(1767000000000).toLocaleString("en"));
  assert.equal(localTime(1767000000, "de"), new Date(1767000000000).toLocaleString("de"), "in the page's language");
  assert.match(localTime(1767000000, "de"), /^\d{1,2}\.\d{1,2}\.\d{4}, \d{2}:\d{2}:\d{2}$/);
  for (const none of ["", "0", 0, -5, undefined, null]) assert.equal(localTime(none), "", String(none));
  assert.equal(localTime("soon"), "soon");
});
