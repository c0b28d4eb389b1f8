// The libraries the client loads, one row each: the bare name a module
// imports, the package file that holds its ES module build, and the name
// of its copy in the data archive's "libraries/" folder.  The build copies
// each file there and rewrites every import of a name in this table (in
// the client's modules and in the libraries themselves) to that copy, so
// the browser needs no import map (an import map would be an inline
// script, which the Content-Security-Policy forbids).
//
// A new library is one row here and one pinned entry of package.json.
export const libraries = [
  { name: "preact", file: "preact/dist/preact.mjs", copy: "preact.js" },
  { name: "preact/hooks", file: "preact/hooks/dist/hooks.mjs", copy: "preact-hooks.js" },
  { name: "htm", file: "htm/dist/htm.module.js", copy: "htm.js" },
  { name: "@preact/signals-core", file: "@preact/signals-core/dist/signals-core.module.js", copy: "signals-core.js" },
  { name: "@preact/signals", file: "@preact/signals/dist/signals.module.js", copy: "signals.js" },
  { name: "uqr", file: "uqr/dist/index.mjs", copy: "uqr.js" },
];

// The archive path of every library, by its bare name.
export const archivePaths = Object.fromEntries(libraries.map((l) => [l.name, "/libraries/" + l.copy]));
