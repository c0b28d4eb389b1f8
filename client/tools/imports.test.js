import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { test } from "node:test";
import { importsOf, isBare, rewriteImports } from "./imports.mjs";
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

// The client's modules (paths below client/src) with the modules each
// imports by a relative path.
function moduleGraph(src) {
  const graph = new Map();
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const file = join(dir, name);
      if (statSync(file).isDirectory()) walk(file);
      else if (name.endsWith(".js") && !name.endsWith(".test.js"))
        graph.set(relative(src, file), importsOf(readFileSync(file, "utf8")).filter((n) => !isBare(n))
          .map((n) => relative(src, resolve(dirname(file), n))));
    }
  };
  walk(src);
  return graph;
}

// Each import cycle of the graph once, as "a.js -> b.js -> a.js".
function cyclesOf(graph) {
  const state = new Map();
  const found = [];
  const visit = (module, path) => {
    state.set(module, "open");
    path.push(module);
    for (const next of graph.get(module) ?? []) {
      if (state.get(next) === "open") found.push([...path.slice(path.indexOf(next)), next].join(" -> "));
      else if (!state.has(next)) visit(next, path);
    }
    path.pop();
    state.set(module, "done");
  };
  for (const module of graph.keys()) if (!state.has(module)) visit(module, []);
  return found;
}

test("the client's modules import each other without a cycle, and the kit imports only the kit", () => {
  assert.deepEqual(cyclesOf(new Map([["a.js", ["b.js"]], ["b.js", ["c.js", "a.js"]], ["c.js", []]])), ["a.js -> b.js -> a.js"]);
  const graph = moduleGraph(new URL("../src/", import.meta.url).pathname);
  assert.ok(graph.size > 100, "the client's modules were not found");
  assert.deepEqual(cyclesOf(graph), []);
  const outside = [...graph].flatMap(([module, imported]) => (module.startsWith("kit/")
    ? imported.filter((i) => !i.startsWith("kit/")).map((i) => `${module} imports ${i}`) : []));
  assert.deepEqual(outside, []);
});
