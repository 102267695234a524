// Generated stored records, mutated from a full one the way files from older versions, hand edits
// and cut-off writes leave them: the repair never throws, a repaired record written and read
// again repairs to itself, and it holds no number that a write would turn into null.
import { describe, expect, it } from "vitest";
import { normalizeStudio } from "./studioRecord";

type Json = null | boolean | number | string | Json[] | { [k: string]: Json };

const BASE = {
  projectConfig: {
    aspectRatio: "16:9",
    episodeCount: 3,
    episodeDuration: 60,
    gen_mode: "frame",
    stepDefaults: { frame: { model: "img", params: { ratio: "16:9", seed: 7 } } },
  },
  creativeStep: 2,
  outline: { text: "大纲", logline: "主线", characters: [{ name: "林夏", role: "主角" }] },
  episodes: [
    { id: "e1", index: 1, title: "归来", synopsis: "她回来了", script: "场 1", status: "done" },
    { id: "e2", index: 2, title: "离开", script: "", status: "draft" },
  ],
  assets: {
    characters: [
      {
        id: "c1",
        name: "林夏",
        refMedia: "assets/a.png",
        status: "done",
        voiceId: "v1",
        stageAppearances: [{ stageName: "少年", episodeRange: "1-2" }],
        slots: {
          main: {
            status: "done",
            media: ["assets/a.png", "assets/b.png"],
            selectedMedia: "assets/b.png",
          },
          multiview: { status: "generating", media: [] },
          voice: { status: "selected" },
        },
        promptHistory: [{ text: "短发", source: "ai", at: 5 }],
      },
    ],
    scenes: [
      {
        id: "s1",
        name: "码头",
        status: "generating",
        angles: [{ id: "a1", name: "俯视", refMedia: "assets/top.png", status: "done" }],
      },
    ],
    props: [{ id: "p1", name: "铁箱", refMedia: null, status: "failed", error: "坏了" }],
    voices: [
      { id: "v1", name: "清亮", refAudio: "assets/v.wav", sampleText: "你好", characterId: "c1" },
    ],
  },
  shots: [
    {
      id: "sh1",
      episodeId: "e1",
      index: 1,
      cast: ["林夏"],
      charIds: ["c1"],
      utterances: [{ speakerId: "c1", speaker: "林夏", text: "我回来了。" }],
      duration: 4,
      fields: { camera: "推", n: 2 },
      state: { mood: "冷", level: 3 },
      refs: ["assets/f.png"],
      chainNodeIds: { frame: "n1", video: null, audio: null, tail: null },
      versions: [{ p: "assets/v.mp4", t: 9 }],
      status: "queued",
    },
  ],
  featureModelPrefs: { script: "deepseek::chat" },
  pipelineNodes: { script: { e1: { input: "n7", output: "n8" } } },
  pipelineOrigin: { x: 10, y: 20 },
};

function rng(seed: number) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 0x100000000;
  };
}

// Values a field may be found holding; the texts are spliced into the JSON text, so that
// "1e999" and "__proto__" arrive the way JSON.parse gives them.
const ODD = [
  "null",
  "true",
  "0",
  "-1",
  "1e999",
  "-1e999",
  "1.5",
  '""',
  '"x"',
  '"1' + "9".repeat(400) + '"',
  `"${"9".repeat(400)}-3"`,
  "[]",
  "{}",
  '["assets/b.png"]',
  '{"__proto__": {"polluted": 1}, "constructor": {"prototype": {"x": 1}}}',
  '"assets/b.png"',
  '"generating"',
  '"done"',
  '{"media": [], "selectedMedia": "assets/z.png", "status": "done"}',
  "[1e999, 2]",
  "[".repeat(80) + "1" + "]".repeat(80),
];

/** Every path of a record down to its leaves and its containers. */
function paths(v: Json, at: (string | number)[] = [], out: (string | number)[][] = []) {
  out.push(at);
  if (Array.isArray(v)) v.forEach((x, i) => paths(x, [...at, i], out));
  else if (v && typeof v === "object")
    for (const [k, x] of Object.entries(v)) paths(x, [...at, k], out);
  return out;
}

// The repair costs tens of microseconds a part, most of it spent on the record as a whole, so
// each generated record carries many parts: the base's lists copied under their own ids, each
// part of them mutated on its own.
const COPIES = 2;
const grown = JSON.parse(JSON.stringify(BASE));
const lists = [
  grown.episodes,
  grown.assets.characters,
  grown.assets.scenes,
  grown.assets.props,
  grown.shots,
];
for (const list of lists) {
  const first = list[0];
  for (let i = 1; i < COPIES; i++)
    list.push({ ...JSON.parse(JSON.stringify(first)), id: `${first.id}-${i}` });
}
const GROWN = JSON.stringify(grown);
const ALL = paths(grown as Json).filter((p) => p.length > 0);
/** Mutations of one record, each a generated input of its own. */
export const MUTATIONS_PER_RECORD = 25;

function mutated(r: () => number): unknown {
  const copy = JSON.parse(GROWN) as Json;
  const marks: [string, string][] = [];
  for (let k = 0; k < MUTATIONS_PER_RECORD; k++) {
    const path = ALL[Math.floor(r() * ALL.length)];
    let parent = copy as Record<string | number, Json> | undefined;
    for (const key of path.slice(0, -1))
      parent = parent && typeof parent === "object" ? (parent[key] as never) : undefined;
    if (!parent || typeof parent !== "object") continue;
    const last = path[path.length - 1];
    const roll = r();
    if (roll < 0.15) delete parent[last];
    else if (roll < 0.25 && Array.isArray(parent)) parent.splice(Number(last), 1);
    else {
      const mark = `@@${k}@@`;
      marks.push([JSON.stringify(mark), ODD[Math.floor(r() * ODD.length)]]);
      parent[last] = mark;
    }
  }
  let textForm = JSON.stringify(copy);
  for (const [mark, value] of marks) textForm = textForm.replace(mark, value);
  return JSON.parse(textForm);
}

function unsafeNumber(v: unknown, depth = 0): boolean {
  if (typeof v === "number") return !Number.isFinite(v);
  if (!v || typeof v !== "object" || depth > 200) return false;
  return Object.values(v).some((x) => unsafeNumber(x, depth + 1));
}

describe("the studio repair on generated records", () => {
  it("100,000 mutations: a record repaired once is repaired for good, and JSON holds it", () => {
    const r = rng(59);
    const faults: string[] = [];
    for (let n = 0; n < 100_000 / MUTATIONS_PER_RECORD; n++) {
      const stored = mutated(r);
      let once: unknown;
      try {
        once = normalizeStudio(stored);
      } catch (error) {
        if (faults.length < 5) faults.push(`threw ${String(error)}: ${JSON.stringify(stored)}`);
        continue;
      }
      const written = JSON.stringify(once);
      const twice = JSON.stringify(normalizeStudio(JSON.parse(written)));
      if (twice !== written && faults.length < 5)
        faults.push(`unstable: ${JSON.stringify(stored)}\n${written}\n${twice}`);
      if (unsafeNumber(once) && faults.length < 5)
        faults.push(`keeps a number JSON cannot hold: ${JSON.stringify(stored)}`);
    }
    expect(faults).toEqual([]);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  }, 120_000);
});
