// The libraries the client loads, one row each: the bare name a module
// imports, the package file that holds its ES module build, and the name
// of its copy in the data archive's "libraries/" folder.  The build copies
// each file there and rewrites every import of a name in this table (in
// the client's modules and in the libraries themselves) to that copy, so
// the browser needs no import map (an import map would be an inline
// script, which the Content-Security-Policy forbids).
//
// A new library is one row here and one pinned entry of package.json.  A
// row marked `verbatim` is copied as it is: a minified build whose text
// the import rewriter would misread (an import() of a computed URL), and
// which imports nothing by a bare name.
export const libraries = [
  { name: "preact", file: "preact/dist/preact.mjs", copy: "preact.js" },
  { name: "preact/hooks", file: "preact/hooks/dist/hooks.mjs", copy: "preact-hooks.js" },
  { name: "htm", file: "htm/dist/htm.module.js", copy: "htm.js" },
  { name: "@preact/signals-core", file: "@preact/signals-core/dist/signals-core.module.js", copy: "signals-core.js" },
  { name: "@preact/signals", file: "@preact/signals/dist/signals.module.js", copy: "signals.js" },
  { name: "uqr", file: "uqr/dist/index.mjs", copy: "uqr.js" },
  { name: "pdfjs-dist", file: "pdfjs-dist/build/pdf.min.mjs", copy: "pdf.js", verbatim: true },
  // The PDF library's worker, which it starts itself from workerSrc.
  { name: "pdfjs-dist/worker", file: "pdfjs-dist/build/pdf.worker.min.mjs", copy: "pdf-worker.js", verbatim: true },
];

// The archive path of every library, by its bare name.
export const archivePaths = Object.fromEntries(libraries.map((l) => [l.name, "/libraries/" + l.copy]));
