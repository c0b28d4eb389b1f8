// Rewrites the module specifiers of an ES module's static and dynamic
// imports and re-exports: a bare name (neither "./", "../" nor "/") must
// be one of the libraries and becomes its archive path; relative and
// absolute specifiers stay.  A bare name that is no library is an error,
// since the browser could not load it.
//
// The scan is textual, over the forms that module code and the libraries'
// minified builds use: `from "x"`, `import "x"` and `import("x")`, with
// either quote and any spacing.  A module text that merely contains such
// a phrase inside a string literal would be rewritten too; the client's
// modules do not, and the libraries' builds were checked for it.
const specifier = /(\bfrom\s*|\bimport\s*\(\s*|\bimport\s*)(["'])([^"'\n]+)\2/g;

export function isBare(name) {
  return !name.startsWith("./") && !name.startsWith("../") && !name.startsWith("/");
}

// The module text with its bare imports rewritten by `paths` (bare name to
// archive path); throws on a bare name that `paths` lacks.
export function rewriteImports(text, paths, where = "module") {
  return text.replace(specifier, (whole, lead, quote, name) => {
    if (!isBare(name)) return whole;
    if (!Object.hasOwn(paths, name)) throw new Error(`${where}: imports "${name}", which is no library of client/tools/libraries.mjs`);
    return lead + quote + paths[name] + quote;
  });
}

// Every specifier the module text names, in order (for the tests and the
// build's check that each relative import exists).
export function importsOf(text) {
  return [...text.matchAll(specifier)].map((m) => m[3]);
}
