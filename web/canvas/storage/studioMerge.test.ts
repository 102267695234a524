import { describe, expect, it } from "vitest";
import { defaultStudio, newCharacter, newEpisode } from "../../studio/model/studioMakers";
import { newShot } from "../../studio/model/shotRepair";
import type { Studio } from "../../studio/model/studioTypes";
import { mergeStudio } from "./studioMerge";

function baseStudio(): Studio {
  const s = defaultStudio();
  const ep = { ...newEpisode(1, "第一集"), id: "ep1", script: "第一行\n第二行" };
  const ep2 = { ...newEpisode(2, "第二集"), id: "ep2", script: "另一集" };
  return {
    ...s,
    episodes: [ep, ep2],
    assets: {
      ...s.assets,
      characters: [
        { ...newCharacter("林夏"), id: "c1" },
        { ...newCharacter("周屿"), id: "c2" },
      ],
    },
    shots: [{ ...newShot({ episodeId: "ep1", index: 1, description: "开场" }), id: "s1" }],
  };
}

const rename = (s: Studio, id: string, name: string): Studio => ({
  ...s,
  assets: {
    ...s.assets,
    characters: s.assets.characters.map((c) => (c.id === id ? { ...c, name } : c)),
  },
});
const script = (s: Studio, id: string, text: string): Studio => ({
  ...s,
  episodes: s.episodes.map((e) => (e.id === id ? { ...e, script: text } : e)),
});
const addShot = (s: Studio, id: string): Studio => ({
  ...s,
  shots: [...s.shots, { ...newShot({ episodeId: "ep1", index: s.shots.length + 1 }), id }],
});

describe("the studio record merged by its parts", () => {
  it.each<[string, (s: Studio) => Studio, (s: Studio) => Studio, (m: Studio) => void]>([
    [
      "two characters renamed, one on each side",
      (s) => rename(s, "c1", "林夏夏"),
      (s) => rename(s, "c2", "周屿舟"),
      (m) => expect(m.assets.characters.map((c) => c.name)).toEqual(["林夏夏", "周屿舟"]),
    ],
    [
      "a character renamed here, a script line edited there",
      (s) => rename(s, "c1", "林夏夏"),
      (s) => script(s, "ep1", "第一行\n改过的第二行"),
      (m) => {
        expect(m.assets.characters[0].name).toBe("林夏夏");
        expect(m.episodes[0].script).toBe("第一行\n改过的第二行");
      },
    ],
    [
      "a shot added on each side",
      (s) => addShot(s, "s2"),
      (s) => addShot(s, "s3"),
      (m) => expect(m.shots.map((x) => x.id)).toEqual(["s1", "s2", "s3"]),
    ],
    [
      "a project setting here, another there",
      (s) => ({ ...s, projectConfig: { ...s.projectConfig, aspectRatio: "16:9" } }),
      (s) => ({ ...s, projectConfig: { ...s.projectConfig, episodeCount: 3 } }),
      (m) =>
        expect([m.projectConfig.aspectRatio, m.projectConfig.episodeCount]).toEqual(["16:9", 3]),
    ],
    [
      "an edit here, an answer waiting for its page there",
      (s) => rename(s, "c1", "林夏夏"),
      (s) => ({ ...s, keptReplies: { outline: "那边的大纲" } }),
      (m) =>
        expect([m.assets.characters[0].name, m.keptReplies]).toEqual([
          "林夏夏",
          { outline: "那边的大纲" },
        ]),
    ],
  ])("%s: both land, no conflict", (_label, here, there, check) => {
    const base = baseStudio();
    const got = mergeStudio(base, here(base), there(base));
    expect(got.conflicts).toEqual([]);
    check(got.studio);
  });

  it("names what both sides changed, and keeps ours there", () => {
    const base = baseStudio();
    const ours = script(rename(base, "c1", "林夏（这边）"), "ep2", "这边的");
    const theirs = script(rename(base, "c1", "林夏（那边）"), "ep2", "那边的");
    const got = mergeStudio(base, ours, { ...theirs, creativeDraft: "那边的草稿" });
    expect(got.conflicts).toEqual(["剧集「第二集」", "角色「林夏（这边）」"]);
    expect(got.studio.assets.characters[0].name).toBe("林夏（这边）");
    expect(got.studio.episodes[1].script).toBe("这边的");
    // What only they changed still lands.
    expect(got.studio.creativeDraft).toBe("那边的草稿");
  });

  it("answers our record itself when nothing of theirs is new", () => {
    const base = baseStudio();
    const ours = rename(base, "c1", "新名");
    const got = mergeStudio(base, ours, base);
    expect([got.took, got.conflicts]).toEqual([false, []]);
    expect(got.studio.assets.characters[0].name).toBe("新名");
  });
});

describe("the studio's view in a merge", () => {
  const view = (s: Studio, tab: Studio["lastView"]): Studio => ({ ...s, lastView: tab });
  const at = (tab: "outline" | "storyboard" | "script", episodeId: string | null = null) => ({
    tab,
    episodeId,
  });

  it.each<[string, Studio["lastView"], Studio["lastView"], (s: Studio) => Studio]>([
    ["moved on both sides to different places", at("storyboard", "ep2"), at("outline"), (s) => s],
    ["moved there only", undefined, at("script", "ep1"), (s) => s],
    [
      "moved on both sides, with an edit there",
      at("storyboard", "ep1"),
      at("outline"),
      (s) => rename(s, "c2", "周屿舟"),
    ],
  ])("%s: no conflict, and the view here stays", (_label, ours, theirs, edit) => {
    const base = view(baseStudio(), at("script"));
    const got = mergeStudio(base, view(base, ours), view(edit(base), theirs));
    expect(got.conflicts).toEqual([]);
    expect(got.studio.lastView).toEqual(ours);
    expect(got.took).toBe(edit(base) !== base);
    expect(got.studio.assets.characters[1].name).toBe(edit(base).assets.characters[1].name);
  });
});
