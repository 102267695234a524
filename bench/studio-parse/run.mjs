// bench/studio-parse: reading JSON out of a studio AI reply of 60,000 characters, cut off before
// its end (which must fail as incomplete) and whole inside prose (which must give the object),
// against JSON.parse of the bare JSON of the same reply, in the same run. Goal: each at most 10
// times the bare parse.
// Usage: node bench/studio-parse/run.mjs
import { nodeModule, web } from "../../tests/e2e/pageBundle.mjs";
import { benchResults } from "../results.mjs";

const SIZE = 60_000;
const ROUNDS = 200;
const GOAL = 10;

const { parseAiJson } = await nodeModule(`export { parseAiJson } from "${web("studio/model/parseAiJson")}";`);

/** A storyboard-like reply: shots with nested fields and lines, quotes and braces inside texts. */
function reply() {
  const shots = [];
  for (let i = 1; JSON.stringify({ shots }).length < SIZE; i++)
    shots.push({
      no: `S${String(i).padStart(2, "0")}`,
      scene: "雨夜·灯塔下",
      cast: ["林夏", "阿青"],
      fields: { camera: "缓推", mood: "压抑 {克制}", dialogue: '林夏："你来了。"' },
      utterances: [{ speaker: "林夏", text: "你来了。" }],
      duration: 4,
    });
  return JSON.stringify({ shots });
}

const bare = reply();
const prose = `好的，以下是拆分结果：\n${bare}\n如需调整请告诉我。`;
const cut = `\`\`\`json\n${bare.slice(0, Math.floor(bare.length * 0.97))}`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
function time(fn) {
  for (let i = 0; i < 20; i++) fn();
  const runs = [];
  for (let i = 0; i < ROUNDS; i++) {
    const t0 = performance.now();
    fn();
    runs.push(performance.now() - t0);
  }
  return median(runs);
}

console.warn = () => {};
const reference = time(() => JSON.parse(bare));
const whole = time(() => {
  if (!Array.isArray(parseAiJson(prose).shots)) throw new Error("the reply in prose gave no shots");
});
const truncated = time(() => {
  try {
    parseAiJson(cut);
  } catch (error) {
    if (error.message === "AI 回复不完整") return;
    throw error;
  }
  throw new Error("a cut-off reply was read");
});

let ok = true;
const out = benchResults("studio-parse");
console.log(`studio-parse: replies of ${bare.length} characters, median of ${ROUNDS} runs`);
console.log(`JSON.parse of the bare JSON (reference): ${reference.toFixed(3)} ms`);
for (const [name, ms] of [
  ["valid reply in prose", whole],
  ["reply cut off (fails as incomplete)", truncated],
]) {
  const ratio = ms / reference;
  const met = ratio <= GOAL;
  ok &&= met;
  out.add({ figure: name, value: ms, unit: "ms", reference: { name: "JSON.parse of the bare JSON", value: reference }, goal: { op: "<=", target: GOAL } });
  console.log(`${name}: ${ms.toFixed(3)} ms = ${ratio.toFixed(2)} x the reference; goal <= ${GOAL} x: ${met ? "met" : "MISSED"}`);
}
out.write();
process.exit(ok ? 0 : 1);
