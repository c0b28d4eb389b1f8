// Writes the staging folder from which calvorn_archive packs the data
// archive "calvorn.dat":
//
//   data/web/           as it is, but dict.json with the client's texts
//   client/src/         as "js/client/", bare imports rewritten, without
//                       the node tests and the dictionary sources
//   the libraries       as "libraries/NAME.js" (client/tools/libraries.mjs)
//   the descriptors     as "js/client/descriptors.json" (calvorn_descriptors),
//                       with the names of the replaceable texts (page_files.mjs)
//
// node client/tools/stage.mjs STAGING DATA_WEB CLIENT_SRC NODE_MODULES DESCRIPTORS
//
// The folder is written afresh under a temporary name and renamed into
// place, so an interrupted build leaves no half-written folder behind.
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { importsOf, isBare, rewriteImports } from "./imports.mjs";
import { archivePaths, libraries } from "./libraries.mjs";
import { pageFiles, withPageFiles } from "./page_files.mjs";
import { collectTexts, dictionaryText, mergeTexts } from "./texts.mjs";

function fail(message) {
  console.error("stage.mjs: " + message);
  process.exit(1);
}

// The client's files below `dir` (relative paths), sorted.
function files(dir, under = "") {
  const found = [];
  for (const name of readdirSync(join(dir, under)).sort()) {
    if (name.startsWith(".")) continue;
    const path = join(under, name);
    if (statSync(join(dir, path)).isDirectory()) found.push(...files(dir, path));
    else found.push(path);
  }
  return found;
}

const shipped = (path) => !path.endsWith(".test.js") && !path.endsWith(".texts.json");

function stage(out, web, src, modules, descriptors) {
  for (const library of libraries)
    if (!existsSync(join(modules, library.file)))
      fail(`${join(modules, library.file)} is missing: run scripts/install-deps.sh (npm ci in client/)`);
  const temporary = out + ".new";
  rmSync(temporary, { recursive: true, force: true });
  cpSync(web, temporary, { recursive: true, filter: (from) => !relative(web, from).split("/").some((p) => p.startsWith(".")) });

  const dictionary = JSON.parse(readFileSync(join(web, "dict.json"), "utf8"));
  writeFileSync(join(temporary, "dict.json"), dictionaryText(mergeTexts(dictionary, collectTexts(src))));

  const client = join(temporary, "js", "client");
  for (const path of files(src).filter(shipped)) {
    const target = join(client, path);
    mkdirSync(dirname(target), { recursive: true });
    if (!path.endsWith(".js")) {
      cpSync(join(src, path), target);
      continue;
    }
    const text = readFileSync(join(src, path), "utf8");
    for (const name of importsOf(text))
      if (!isBare(name) && !name.startsWith("/") && !existsSync(resolve(dirname(join(src, path)), name)))
        fail(`client/src/${path} imports "${name}", which does not exist`);
    writeFileSync(target, rewriteImports(text, archivePaths, "client/src/" + path));
  }

  mkdirSync(join(temporary, "libraries"), { recursive: true });
  for (const library of libraries) {
    const text = readFileSync(join(modules, library.file), "utf8");
    writeFileSync(join(temporary, "libraries", library.copy),
      library.verbatim ? text : rewriteImports(text, archivePaths, library.file));
  }

  if (existsSync(join(client, "descriptors.json"))) fail("client/src must not hold descriptors.json: the build writes it");
  writeFileSync(join(client, "descriptors.json"), withPageFiles(readFileSync(descriptors, "utf8"), pageFiles(web)));

  rmSync(out, { recursive: true, force: true });
  renameSync(temporary, out);
}

const [out, web, src, modules, descriptors] = process.argv.slice(2);
if (!descriptors) fail("usage: stage.mjs STAGING DATA_WEB CLIENT_SRC NODE_MODULES DESCRIPTORS");
try {
  stage(out, web, src, modules, descriptors);
} catch (error) {
  fail(error.message);
}
