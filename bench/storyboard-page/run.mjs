// bench/storyboard-page: the storyboard page of one episode with 100 shot cards in Chromium on
// the fake desktop shell: its first render and a one-card edit (the duration of one shot through
// the store), in time and in card renders, beside a plain list of the same texts on the same
// store, measured in the same run. Goal: an edit renders one card and costs at most a tenth of
// the page's first render (the plain list draws all 100 rows again on every edit).
// Usage: node bench/storyboard-page/run.mjs
import { ROOT, bundle, measureOnFakeShell } from "../fakeShellPage.mjs";
import { benchResults } from "../results.mjs";

const ROUNDS = 15;

const MEASURE = `
  const [parent, rounds] = args;
  const episodeId = await App.seed(parent);
  return App.measure(episodeId, rounds);
`;

const app = await bundle("App", `export { seed, measure } from "${ROOT}/bench/storyboard-page/page.tsx";`, {
  "window.__KELBO_IPC__": "window.__benchIpc",
});
const r = await measureOnFakeShell(app, MEASURE, ["/home/user/Kelbo", ROUNDS]);
const ok = r.drawn === 100 && r.page.rendersPerEdit === 1 && r.page.editMs <= r.page.firstMs / 10;
const ms = (x) => `${x.toFixed(2)} ms`;
const out = benchResults("storyboard-page");
out.add({ figure: "shot cards drawn", value: r.drawn, goal: { op: ">=", target: 100 } });
out.add({ figure: "first render", value: r.page.firstMs, unit: "ms", reference: { name: "plain list", value: r.plain.firstMs } });
out.add({ figure: "card renders per edit", value: r.page.rendersPerEdit, goal: { op: "<=", target: 1 }, plainListRenders: r.plain.rendersPerEdit });
out.add({ figure: "one-card edit", value: r.page.editMs, unit: "ms", reference: { name: "first render", value: r.page.firstMs }, goal: { op: "<=", target: 0.1 }, plainListMs: r.plain.editMs });
out.write();
console.log(
  `storyboard-page chromium+fake shell: ${r.drawn} shot cards; ` +
    `first render ${ms(r.page.firstMs)} (plain list ${ms(r.plain.firstMs)} = ${(r.page.firstMs / r.plain.firstMs).toFixed(1)} x); ` +
    `one-card edit ${ms(r.page.editMs)}, ${r.page.rendersPerEdit} card render(s) ` +
    `(plain list ${ms(r.plain.editMs)}, ${r.plain.rendersPerEdit} row renders); ` +
    `goal: one card per edit, edit <= first render / 10: ${ok ? "met" : "MISSED"}`,
);
process.exit(ok ? 0 : 1);
