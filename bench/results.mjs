// A benchmark's figures and goals as data, beside the lines it prints for people: one file
// bench/out/<name>.json per benchmark, rewritten at each run. A figure holds its value, the value
// of the reference it is compared with (if any) and their ratio, its goal and whether it was met,
// so that a reader of several runs compares numbers, not sentences whose shape changes.
import { mkdirSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join, resolve } from "node:path";

export const OUT = resolve(new URL(".", import.meta.url).pathname, "out");

const COMPARE = { ">=": (a, b) => a >= b, "<=": (a, b) => a <= b, ">": (a, b) => a > b, "<": (a, b) => a < b };

/**
 * The figures of the benchmark `name`. `add` takes
 *   figure: what is measured ("program 200 nodes pan fps"),
 *   value, unit,
 *   reference: { name, value } it is compared with, or none,
 *   goal: { op: ">=" | "<=", target, on: "ratio" | "value" } ("value" unless a reference is
 *     given), or none,
 *   spread: [lowest, highest] over the rounds, or none,
 *   and any further fields of the figure's own (kept as they are),
 * and answers whether the goal is met (true without one).
 */
export function benchResults(name) {
  const figures = [];
  const startedAt = new Date().toISOString();
  const load = loadavg()[0];
  return {
    add({ figure, value, unit = null, reference = null, goal = null, spread = null, ...more }) {
      const ratio = reference && reference.value ? value / reference.value : null;
      const on = goal?.on ?? (reference ? "ratio" : "value");
      const measured = on === "ratio" ? ratio : value;
      const met = goal ? measured !== null && Number.isFinite(measured) && COMPARE[goal.op](measured, goal.target) : null;
      figures.push({
        figure,
        value,
        unit,
        reference: reference?.name ?? null,
        referenceValue: reference?.value ?? null,
        ratio,
        goal: goal ? `${on} ${goal.op} ${goal.target}` : null,
        met,
        spread,
        ...more,
      });
      return met !== false;
    },
    /** A failure that left the figures out (a host that did not start, a page that broke). */
    fail(figure, message) {
      figures.push({ figure, value: null, unit: null, reference: null, referenceValue: null, ratio: null, goal: null, met: false, error: message });
    },
    /** Writes the file; answers its path. */
    write(extra = {}) {
      mkdirSync(OUT, { recursive: true });
      const file = join(OUT, `${name}.json`);
      const missed = figures.filter((f) => f.met === false).length;
      const doc = { benchmark: name, startedAt, loadAverage: load, cores: cpus().length, ...extra, missed, figures };
      writeFileSync(file, JSON.stringify(doc, null, 2) + "\n");
      return file;
    },
  };
}
