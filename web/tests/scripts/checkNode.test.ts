// @vitest-environment node
// The set-up's node check on lock files of its own: which versions pass, what it says to the
// others, how it words the ranges it reads, and that the README says what it checks.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

const REPO = join(__dirname, "..", "..", "..");
const CHECK = join(REPO, "scripts", "check-node.cjs");
const dir = mkdtempSync(join(tmpdir(), "kelbo-check-node-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

let locks = 0;
/** A lock file whose packages carry these engines ranges for node. */
function lock(ranges: Record<string, string>): string {
  const packages: Record<string, unknown> = { "": { name: "fixture" } };
  for (const [name, node] of Object.entries(ranges)) {
    packages[`node_modules/${name}`] = { version: "1.0.0", engines: { node } };
  }
  const file = join(dir, `lock-${++locks}.json`);
  writeFileSync(file, JSON.stringify({ lockfileVersion: 3, packages }));
  return file;
}

function check(...args: string[]) {
  const run = spawnSync(process.execPath, [CHECK, ...args], { encoding: "utf8" });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

// The page's tools as they stand, and a library whose claim is about its own users: it counts
// for nothing. The lint's tools come in a lock of their own.
const PAGE = lock({
  vite: "^20.19.0 || >=22.12.0",
  jsdom: "^20.19.0 || ^22.13.0 || >=24.0.0",
  vitest: "^20.0.0 || ^22.0.0 || >=24.0.0",
  "playwright-core": ">= 18",
  "strip-json-comments": ">=26",
});
const LINT = lock({ knip: "20 || >=22", eslint: "^20.19.0 || ^22.14.0 || >=24" });
const BOTH_NEED =
  "20.19.0 or newer on the 20 line, 22.14.0 or newer on the 22 line, or 24.0.0 or newer";

describe("the set-up's node check", () => {
  it.each([
    ["18.20.4", ["vite", "vitest", "jsdom", "eslint", "knip"]],
    ["20.18.3", ["vite", "jsdom", "eslint"]],
    ["20.19.0", []],
    ["v20.20.2", []],
    ["21.7.3", ["vite", "vitest", "jsdom", "eslint", "knip"]],
    ["22.12.0", ["jsdom", "eslint"]],
    ["22.13.0", ["eslint"]],
    ["22.14.0", []],
    ["23.11.0", ["vitest", "jsdom", "eslint"]],
    ["24.0.0", []],
    ["26.1.0", []],
  ])("on node %s stops for the tools %j", (version, refusing) => {
    const run = check("--node", version, PAGE, LINT);
    expect(run.status).toBe(refusing.length ? 1 : 0);
    if (!refusing.length) return expect(run.stderr).toBe("");
    const first = run.stderr.split("\n")[0];
    expect(first).toContain(`this node is ${version.replace(/^v/, "")};`);
    expect(first).toContain(`need Node.js ${BOTH_NEED} (`);
    const named = [...first.matchAll(/([\w@/-]+) 1\.0\.0:/g)].map((m) => m[1]);
    expect(named).toEqual(refusing);
    expect(run.stderr).toContain("apt-get install nodejs");
  });

  it.each([
    ["^20.19.0 || >=22.12.0", "20.19.0 or newer on the 20 line, or 22.12.0 or newer"],
    [">= 18", "18.0.0 or newer"],
    [">=v12.22.7", "12.22.7 or newer"],
    ["20.x || >=22", "20.0.0 or newer on the 20 line, or 22.0.0 or newer"],
    ["~22.13.1", "22.13.1 up to, not including, 22.14.0"],
    ["18 - 20", "18.0.0 up to, not including, 21.0.0"],
    ["^0.10.2", "0.10.2 up to, not including, 0.11.0"],
    [">=22 <20", "no version at all: their ranges do not meet"],
  ])("words the range %s as %s", (range, words) => {
    expect(check("--need", lock({ vite: range }))).toEqual({
      status: 0,
      stdout: `${words}\n`,
      stderr: "",
    });
  });

  it("takes what every lock's tools take at once", () => {
    expect(check("--need", PAGE).stdout).toBe(
      "20.19.0 or newer on the 20 line, 22.13.0 or newer on the 22 line, or 24.0.0 or newer\n",
    );
    expect(check("--need", PAGE, LINT).stdout).toBe(`${BOTH_NEED}\n`);
  });

  it("the README names the versions the project's own locks take", () => {
    const run = check(
      "--need",
      join(REPO, "web", "package-lock.json"),
      join(REPO, "web", "lint", "package-lock.json"),
    );
    expect(run.status).toBe(0);
    const readme = readFileSync(join(REPO, "README.md"), "utf8").replace(/\s+/g, " ");
    expect(/The page's tools need Node\.js (.*?) \(/.exec(readme)?.[1]).toBe(run.stdout.trim());
  });

  it("without a lock file it says how it is called", () => {
    const run = check("--node", "22.13.0");
    expect(run.status).toBe(2);
    expect(run.stderr).toMatch(/^usage: /);
  });
});
