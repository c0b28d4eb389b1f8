import assert from "node:assert/strict";
import { test } from "node:test";
import { ServerError } from "../kit/server.js";
import { importDate, importRow, refusalOf } from "./recording_import.js";

test("the start goes as the digits of the domain's local time", () => {
  for (const [value, digits] of [["2026-12-29T10:15", "20261229101500"], ["2026-01-02T03:04:05", "20260102030405"], ["", ""], ["29.12.2026", ""]])
    assert.equal(importDate(value), digits, value);
});

test("the row holds the required members and only the optional ones typed", () => {
  assert.deepEqual(importRow({ date: "2026-12-29T10:15", caller: " 120 ", called: "121", account: "", callid: " ", notes: "kept" }),
    { type: "recording", date: "20261229101500", from: "120", to: "121", notes: "kept" });
});

test("each refusal of the import shows its reason", () => {
  for (const [body, key] of [["Expected date", "refused_expected_date"], ["Row does not match", "refused_row_does_not_match"],
    ["Unsupported WAV file\n", "refused_unsupported_wav_file"], ["Expected id", "refused_expected_id"], ["something else", "refused_other"]])
    assert.equal(refusalOf(new ServerError("invalid", 406, body)), key, body);
  assert.equal(refusalOf(new ServerError("refused", 403, "")), "");
});
