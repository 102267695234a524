// Prettier's check on the files a change touches: every file under web/ that differs from the
// commit named in format-base (committed since, staged, edited or new), so the tree becomes
// formatted file by file as work touches it, and a fresh clone checks the same files as the
// machine the change was made on. `--write` formats the same files instead.
import { execFileSync, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const base = readFileSync(join(web, "lint", "format-base"), "utf8").trim();
const git = (...args) => execFileSync("git", args, { cwd: web, encoding: "utf8" });

try {
  git("cat-file", "-e", `${base}^{commit}`);
} catch {
  console.error(
    `format check: the base commit ${base} (web/lint/format-base) is not in this clone; ` +
      "fetch the whole history (git fetch --unshallow) and run it again",
  );
  process.exit(2);
}

const lines = (text) => text.split("\n").filter(Boolean);
const touched = new Set([
  ...lines(git("diff", "--name-only", "--relative", "--diff-filter=d", base, "--", ".")),
  ...lines(git("ls-files", "--others", "--exclude-standard", "--", ".")),
]);
const files = [...touched].sort();
if (files.length === 0) {
  console.log("format check: no file changed since", base.slice(0, 12));
  process.exit(0);
}

const write = process.argv.includes("--write");
const prettier = join(web, "node_modules", ".bin", "prettier");
const run = spawnSync(
  prettier,
  [write ? "--write" : "--check", "--ignore-unknown", "--no-error-on-unmatched-pattern", ...files],
  { cwd: web, stdio: "inherit" },
);
if (run.status !== 0 && !write) {
  console.error("format check: run `cd web && npm run format` to format the files listed above");
}
process.exit(run.status ?? 1);
