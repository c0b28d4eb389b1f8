import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

// Preact sets "translate" as the element's property, which is true or
// false: translate="no" would mark the element translatable.  The
// templates give it as ${false} (or ${true}).
test("no template gives translate as a text", () => {
  const src = new URL("../", import.meta.url).pathname;
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const file = join(dir, name);
      if (statSync(file).isDirectory()) walk(file);
      else if (name.endsWith(".js") && !name.endsWith(".test.js"))
        readFileSync(file, "utf8").split("\n").forEach((line, n) => {
          if (!line.trim().startsWith("//") && /\btranslate="/.test(line)) found.push(`${file.slice(src.length)}:${n + 1}`);
        });
    }
  };
  walk(src);
  assert.deepEqual(found, []);
});
