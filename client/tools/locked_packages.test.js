// The client's pinned packages against the node that scripts/install-deps.sh
// installs: every package of the lock file declares engines that accept
// this node (judged by npm's own range reader, offline), and `npm ci` in a
// fresh copy of the two package files, as install-deps.sh runs it in a new
// clone, installs them without an EBADENGINE warning.  The second needs
// the npm registry (or npm's cache): it skips, saying so, only when npm
// reports that it could not reach the registry.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, readFileSync, realpathSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { delimiter, dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const client = join(dirname(fileURLToPath(import.meta.url)), "..");
const lock = JSON.parse(readFileSync(join(client, "package-lock.json"), "utf8"));

// npm's own semver module, found beside the npm on PATH.
function npmSemver() {
  for (const folder of (process.env.PATH || "").split(delimiter)) {
    const npm = join(folder, "npm");
    if (existsSync(npm)) return createRequire(realpathSync(npm))("semver");
  }
  throw new Error("npm is not on PATH");
}

test("every locked package's engines accept this node", () => {
  const semver = npmSemver();
  const refused = Object.entries(lock.packages)
    .filter(([, p]) => p.engines?.node && !semver.satisfies(process.version, p.engines.node))
    .map(([path, p]) => `${path} ${p.version} asks for node ${p.engines.node}`);
  assert.deepEqual(refused, [], `node ${process.version}`);
});

// npm's codes for a registry it could not reach.
const unreachable = /\b(EAI_AGAIN|ENOTFOUND|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH|EHOSTUNREACH)\b/;

test("npm ci in a fresh copy prints no EBADENGINE warning", (t) => {
  const folder = mkdtempSync(join(tmpdir(), "client-install-"));
  try {
    for (const name of ["package.json", "package-lock.json"]) copyFileSync(join(client, name), join(folder, name));
    const run = spawnSync("npm", ["ci", "--no-audit", "--no-fund", "--fetch-retries=1"], {
      cwd: folder, encoding: "utf8", timeout: 100_000,
    });
    const out = `${run.stdout}${run.stderr}`;
    if (run.status !== 0 && unreachable.test(out)) {
      t.skip(`the npm registry is unreachable: ${out.match(unreachable)[1]}`);
      return;
    }
    assert.equal(run.status, 0, out);
    assert.doesNotMatch(out, /EBADENGINE/, out);
    assert.ok(existsSync(join(folder, "node_modules", "pdfjs-dist", "package.json")), out);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
