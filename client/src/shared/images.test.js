import assert from "node:assert/strict";
import { test } from "node:test";
import { imageProblem } from "./images.js";

test("only image files are stored, under a short resolution", () => {
  for (const [file, resolution, problem] of [[{ type: "image/png" }, "", ""], [{ type: "image/svg+xml" }, "150x150", ""],
    [{ type: "text/plain" }, "", "not_image"], [{ type: "" }, "", "not_image"], [null, "", "choose"],
    [{ type: "image/png" }, "a b", "resolution_wrong"], [{ type: "image/png" }, "x".repeat(65), "resolution_wrong"]])
    assert.equal(imageProblem(file, resolution), problem, JSON.stringify([file, resolution]));
});
