import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { importsOf, rewriteImports } from "./imports.mjs";
import { archivePaths, libraries } from "./libraries.mjs";

test("bare imports become archive paths; relative ones stay; an unknown library stops the build", () => {
  const source = `import { h } from "preact";\nimport{useMemo as o}from"preact/hooks";\nexport * from './x.js';\nimport "../y.js";\nconst m = import("htm");\n`;
  const out = rewriteImports(source, archivePaths);
  assert.equal(out, `import { h } from "/libraries/preact.js";\nimport{useMemo as o}from"/libraries/preact-hooks.js";\nexport * from './x.js';\nimport "../y.js";\nconst m = import("/libraries/htm.js");\n`);
  assert.deepEqual(importsOf(source), ["preact", "preact/hooks", "./x.js", "../y.js", "htm"]);
  assert.throws(() => rewriteImports('import x from "left-pad";', archivePaths, "a.js"), /a\.js: imports "left-pad"/);
});

test("every library file exists and imports only libraries of the table", () => {
  const modules = new URL("../node_modules/", import.meta.url).pathname;
  for (const library of libraries) {
    const text = readFileSync(join(modules, library.file), "utf8");
    if (library.verbatim) {
      // Copied as it is: no static import of a bare name may be in it.
      for (const [, name] of text.matchAll(/\bfrom\s*["']([^"'\n]+)["']/g))
        assert.ok(!/^[a-z@]/i.test(name) || name.includes("://"), `${library.file} imports ${name}`);
      continue;
    }
    const rewritten = rewriteImports(text, archivePaths, library.file);
    for (const name of importsOf(rewritten)) assert.ok(name.startsWith("/libraries/"), `${library.file} imports ${name}`);
  }
});
