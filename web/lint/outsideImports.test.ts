// @vitest-environment node
// The outside-imports check on a small repository of its own: a page of a few modules, the
// real-program tests and benchmarks that name them well, then the ways they break.
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

const CHECK = join(__dirname, "outsideImports.mjs");
const root = mkdtempSync(join(tmpdir(), "kelbo-outside-imports-"));
afterAll(() => rmSync(root, { recursive: true, force: true }));

function write(files: Record<string, string>) {
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
}

function check() {
  const run = spawnSync(process.execPath, [CHECK, "--root", root], { encoding: "utf8" });
  const problems = run.stderr
    .split("\n")
    .filter((line) => line.startsWith("  "))
    .map((line) => line.trim())
    .sort();
  return { status: run.status, problems, stderr: run.stderr };
}

const PAGE = {
  "web/tsconfig.json": JSON.stringify({
    compilerOptions: {
      module: "ESNext",
      moduleResolution: "bundler",
      jsx: "react-jsx",
      strict: true,
    },
  }),
  "web/records.ts":
    'export const makeNode = 1;\nexport type Node = { id: string };\nexport * from "./more";\n',
  "web/more.ts": "export function moreOf() {}\nexport default moreOf;\n",
  "web/local.ts": "const hidden = 1;\nexport const shown = hidden;\n",
  "web/script.ts": "console.log(1);\n",
  "web/fakes/fake.ts": "export const fake = 1;\n",
  "web/frame.css": "body {}\n",
  "web/node_modules/pkg/index.js": "export const x = 1;\n",
};

// Each way these places name the page, named well.
const NAMED_WELL = {
  "tests/e2e/ok.test.mjs": [
    'import { join } from "node:path";',
    'const page = pageBundle(`export { makeNode, moreOf, type Node } from "${web("records")}";',
    '  import more, { moreOf as m } from "${web("more")}";',
    "  export {",
    "    // through the re-export",
    "    moreOf as again,",
    '  } from "${ROOT}/web/records";',
    '  export { x } from "${web("node_modules/pkg/index.js")}";',
    '  import "${WEB}/script";`);',
    'const source = join(ROOT, "web/fakes/fake.ts");',
    "const text = `a sentence that says import from somewhere`;",
  ].join("\n"),
  "bench/page/page.tsx": [
    'import { makeNode, type Node } from "../../web/records";',
    'import "../../web/frame.css";',
    'import { createElement } from "react";',
    "export async function load() {",
    '  const { shown } = await import("../../web/local");',
    "  return [makeNode, shown, createElement];",
    "}",
  ].join("\n"),
  "bench/out/left.ts": 'import { gone } from "../../web/gone";\n',
  "web/tests/bench/open.scenario.ts": 'import { moreOf } from "../../records";\n',
};

describe("outside imports", () => {
  it("passes the places that name what the page has", () => {
    write({ ...PAGE, ...NAMED_WELL });
    const { status, stderr } = check();
    expect(stderr).toBe("");
    expect(status).toBe(0);
  });

  it("names the file, line, name and module of each line that names what the page lacks", () => {
    write({
      ...PAGE,
      ...NAMED_WELL,
      "tests/e2e/broken.test.mjs": [
        "// names the page's modules wrongly",
        'const a = pageBundle(`export { makeNode, makeNodes } from "${web("records")}";',
        '  export { hidden } from "${web("local")}";`);',
        'const b = nodeModule(`export { x } from "${web("gone")}";`);',
        'const c = pageBundle(`import { y } from "${dir}/web/records";`);',
        'const d = join(ROOT, "web/fakes/missing.ts");',
        'const e = pageBundle(`export { z } from "${web("node_modules/pkg/missing.js")}";`);',
        'const f = pageBundle(`export { a } from "${web("script")}";`);',
        'const g = pageBundle(`export { Node } from "${web("records")}";`);',
      ].join("\n"),
      "bench/page/broken.tsx": [
        'import { moreOf, nothing } from "../../web/records";',
        'import "./style.css";',
        'export * from "../../web/moved";',
        "export async function load() {",
        '  const { shown, gone } = await import("../../web/local");',
        "  return [moreOf, nothing, shown, gone];",
        "}",
      ].join("\n"),
      "web/tests/bench/broken.scenario.ts": 'import { oldName } from "../../more";\n',
    });
    const { status, problems } = check();
    expect(status).toBe(1);
    expect(problems).toEqual(
      [
        'tests/e2e/broken.test.mjs:2: web/records does not export "makeNodes"',
        'tests/e2e/broken.test.mjs:3: web/local does not export "hidden"',
        "tests/e2e/broken.test.mjs:4: no module web/gone",
        'tests/e2e/broken.test.mjs:5: cannot tell which module "import { y } from "${…}/web/records"" names; ' +
          'write its path as ${web("…")} or ${ROOT}/…',
        "tests/e2e/broken.test.mjs:6: no file web/fakes/missing.ts",
        "tests/e2e/broken.test.mjs:7: no file web/node_modules/pkg/missing.js",
        'tests/e2e/broken.test.mjs:8: web/script does not export "a"',
        'tests/e2e/broken.test.mjs:9: web/records exports "Node" only as a type: re-export it as "type Node"',
        'bench/page/broken.tsx:1: web/records does not export "nothing"',
        "bench/page/broken.tsx:2: no file bench/page/style.css",
        "bench/page/broken.tsx:3: no module web/moved",
        'bench/page/broken.tsx:5: web/local does not export "gone"',
        'web/tests/bench/broken.scenario.ts:1: web/more does not export "oldName"',
      ].sort(),
    );
  });
});
