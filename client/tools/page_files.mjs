// The files of the data archive whose text a system administrator may
// replace (/rest/system/pagetemplate/{file}): the web pages, e-mail
// templates, provisioning files and description files at the top of
// data/web, by name.  The dictionary (dict.json) has its own editor and
// is not one of them.  stage.mjs adds the list to the descriptors as
// "page_files".
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";

const textFile = /\.(htm|html|txt|xml|cfg|css|js)$/;

export function pageFiles(web) {
  return readdirSync(web).filter((name) => textFile.test(name) && !name.startsWith(".") && statSync(join(web, name)).isFile()).sort();
}

// The descriptors' JSON text with the list added.
export function withPageFiles(descriptorsText, names) {
  return JSON.stringify({ ...JSON.parse(descriptorsText), page_files: names }) + "\n";
}
