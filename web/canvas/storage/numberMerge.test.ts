// Numbered records after a merge, whichever side moved their numbers: shots within their
// episode and episodes end with one number each. Random pairs of edits as the storyboard and the
// episode plan make them (insert with the ones after shifted, append, remove with the ones after
// shifted down, 合并到上一镜, an edit of a text), on both sides of one base.
import { describe, expect, it } from "vitest";
import { mergeStudio } from "./studioMerge";
import { mergedStoredShots } from "../../studio/storyboard/storyboardActions";
import { normalizeStudio } from "../../studio/model/studioRecord";
import { defaultStudio, newEpisode } from "../../studio/model/studioMakers";
import { newShot } from "../../studio/model/shotRepair";
import type { Shot, Studio } from "../../studio/model/studioTypes";

/** A small seeded generator, so that a failing pair can be run again. */
function random(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const EPISODES = ["e1", "e2"];
let made = 0;
const shot = (episodeId: string, index: number): Shot => ({
  ...newShot({ episodeId, index, description: `镜${index}` }),
  id: `x${++made}`,
});

function baseStudio(rnd: () => number): Studio {
  const shots: Shot[] = [];
  for (const e of EPISODES) {
    const n = Math.floor(rnd() * 5);
    for (let i = 1; i <= n; i++) shots.push(shot(e, i));
  }
  return normalizeStudio({
    ...defaultStudio(),
    episodes: EPISODES.map((id, i) => ({ ...newEpisode(i + 1), id })),
    shots,
  });
}

const inEpisode = (s: Studio, e: string) =>
  s.shots.filter((x) => x.episodeId === e).sort((a, b) => a.index - b.index);

/** One side's edit, as the pages make them: the shots of the episode stay numbered 1, 2, 3… */
function edit(s: Studio, rnd: () => number): Studio {
  const e = EPISODES[Math.floor(rnd() * EPISODES.length)];
  const list = inEpisode(s, e);
  const others = s.shots.filter((x) => x.episodeId !== e);
  const at = Math.floor(rnd() * (list.length + 1));
  const renumbered = (l: Shot[]) =>
    l.map((x, i) => (x.index === i + 1 ? x : { ...x, index: i + 1 }));
  switch (Math.floor(rnd() * 6)) {
    case 0: // a shot inserted, the ones after it shifted
      return {
        ...s,
        shots: [...others, ...renumbered([...list.slice(0, at), shot(e, 0), ...list.slice(at)])],
      };
    case 1: // appended
      return { ...s, shots: [...s.shots, shot(e, list.length + 1)] };
    case 2: // removed, the ones after it shifted down
      if (list.length === 0) return s;
      return {
        ...s,
        shots: [...others, ...renumbered(list.filter((_, i) => i !== at % list.length))],
      };
    case 3: {
      // 合并到上一镜
      if (list.length < 2) return s;
      const which = list[1 + (at % (list.length - 1))];
      return { ...s, shots: mergedStoredShots(s, e, which.id) ?? s.shots };
    }
    case 4: // an episode appended
      return {
        ...s,
        episodes: [...s.episodes, { ...newEpisode(s.episodes.length + 1), id: `ep${++made}` }],
      };
    default: {
      // a text edited
      if (list.length === 0) return s;
      const which = list[at % list.length];
      return {
        ...s,
        shots: s.shots.map((x) => (x.id === which.id ? { ...x, videoPrompt: `改${made++}` } : x)),
      };
    }
  }
}

function repeats(s: Studio): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  const check = (key: string) => {
    if (seen.has(key)) out.push(key);
    seen.add(key);
  };
  for (const x of s.shots) check(`${x.episodeId}:${x.index}`);
  for (const e of s.episodes) check(`episode:${e.index}`);
  return out;
}

describe("numbers after a merge", () => {
  // 20,000 pairs in all, in four runs of their own seed, so that none is a long test on a busy
  // machine.
  it.each([78, 79, 80, 81])(
    "5,000 of 20,000 random pairs of edits on numbered records (seed %i): no number repeats in its episode",
    (seed) => {
      const rnd = random(seed);
      const failed: string[] = [];
      for (let pair = 0; pair < 5000; pair++) {
        const base = baseStudio(rnd);
        let ours = base;
        let theirs = base;
        for (let k = 1 + Math.floor(rnd() * 2); k > 0; k--) ours = edit(ours, rnd);
        for (let k = 1 + Math.floor(rnd() * 2); k > 0; k--) theirs = edit(theirs, rnd);
        const merged = mergeStudio(base, ours, theirs).studio;
        const twice = repeats(merged);
        if (twice.length > 0) failed.push(`pair ${pair}: ${twice.join(", ")}`);
      }
      expect(failed).toEqual([]);
    },
    120_000,
  );

  it("合并 of shot 2 here while shot 2 is edited there: four distinct numbers, the edited shot named", () => {
    const base = normalizeStudio({
      ...defaultStudio(),
      episodes: [{ ...newEpisode(1), id: "e1" }],
      shots: [1, 2, 3, 4].map((i) => ({ ...shot("e1", i), id: `s${i}` })),
    });
    const ours = { ...base, shots: mergedStoredShots(base, "e1", "s2")! };
    const theirs = {
      ...base,
      shots: base.shots.map((x) => (x.id === "s2" ? { ...x, videoPrompt: "那边改的" } : x)),
    };
    const merged = mergeStudio(base, ours, theirs);
    const numbers = merged.studio.shots
      .map((x) => `${x.id}:${x.index}`)
      .sort((a, b) => a.localeCompare(b));
    expect(numbers).toEqual(["s1:1", "s2:4", "s3:2", "s4:3"]);
    expect(merged.conflicts).toEqual(["第 2 镜"]);
  });

  it("an insert there shifts a shot onto the number of one appended here: ours keeps it, theirs moves on", () => {
    const base = normalizeStudio({
      ...defaultStudio(),
      episodes: [{ ...newEpisode(1), id: "e1" }],
      shots: [1, 2].map((i) => ({ ...shot("e1", i), id: `s${i}` })),
    });
    const ours = { ...base, shots: [...base.shots, { ...shot("e1", 3), id: "mine" }] };
    const theirs = {
      ...base,
      shots: [
        { ...shot("e1", 1), id: "new" },
        ...base.shots.map((x) => ({ ...x, index: x.index + 1 })),
      ],
    };
    const merged = mergeStudio(base, ours, theirs).studio;
    const byId = Object.fromEntries(merged.shots.map((x) => [x.id, x.index]));
    expect(byId).toEqual({ new: 1, s1: 2, s2: 4, mine: 3 });
  });
});
