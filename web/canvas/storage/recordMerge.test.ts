// The one merge of every project file, as one table: each row runs through the canvas file's,
// the director scene's and the studio's merge alike, which all put their records to the same
// rules.
import { describe, expect, it } from "vitest";
import { makeCanvas, makeNode, type Canvas } from "../model/records";
import { canvasFileRecord } from "./projectFormat";
import { mergeCanvasFile } from "./projectStore";
import { mergeList } from "./recordMerge";
import { mergeStudio } from "./studioMerge";
import { mergeScenes } from "../../director/model/sceneMerge";
import { createDefaultProject } from "../../director/model/project";
import type { DirectorProject } from "../../director/model/records";
import { prop } from "../../tests/director/scene";
import { defaultStudio, newCharacter, newEpisode } from "../../studio/model/studioMakers";
import { newShot } from "../../studio/model/shotRepair";
import type { Studio } from "../../studio/model/studioTypes";

/** The table's records: a one-letter id followed by a value. */
type Row = [
  label: string,
  base: string[],
  ours: string[],
  theirs: string[],
  want: string[],
  named: number,
];
const parse = (list: string[]) => list.map((r) => ({ id: r[0], v: r.slice(1) }));

// Each kind of file, given the table's records as its own and answering them back.
const KINDS: [
  string,
  (b: string[], o: string[], t: string[]) => { got: string[]; named: number },
][] = [
  [
    "canvas nodes",
    (b, o, t) => {
      const canvasOf = (list: string[]): Canvas => ({
        ...makeCanvas("画布"),
        id: "c1",
        nodes: parse(list).map((r) => ({
          ...makeNode("text", { x: 0, y: 0 }),
          id: r.id,
          title: r.v,
        })),
      });
      const merged = mergeCanvasFile(
        canvasFileRecord(canvasOf(b)),
        canvasOf(o),
        canvasFileRecord(canvasOf(t)),
      );
      return { got: merged.canvas.nodes.map((n) => n.id + n.title), named: merged.conflicts };
    },
  ],
  [
    "scene objects",
    (b, o, t) => {
      const sceneOf = (list: string[]): DirectorProject => ({
        ...createDefaultProject(),
        objects: parse(list).map((r) => prop(r.id, 0, { name: r.v })),
      });
      const merged = mergeScenes(sceneOf(b), sceneOf(o), sceneOf(t));
      return {
        got: merged.project.objects.map((x) => x.id + x.name),
        named: merged.clean ? 0 : 1,
      };
    },
  ],
  [
    "studio characters",
    (b, o, t) => {
      const studioOf = (list: string[]): Studio => ({
        ...defaultStudio(),
        assets: {
          ...defaultStudio().assets,
          characters: parse(list).map((r) => ({ ...newCharacter(r.v), id: r.id })),
        },
      });
      const merged = mergeStudio(studioOf(b), studioOf(o), studioOf(t));
      return {
        got: merged.studio.assets.characters.map((c) => c.id + c.name),
        named: merged.conflicts.length,
      };
    },
  ],
];

const ROWS: Row[] = [
  ["only theirs changed", ["a1"], ["a1"], ["a2"], ["a2"], 0],
  ["only ours changed", ["a1"], ["a3"], ["a1"], ["a3"], 0],
  ["both made the same change", ["a1"], ["a2"], ["a2"], ["a2"], 0],
  ["both changed it differently: ours stays, named", ["a1"], ["a2"], ["a3"], ["a2"], 1],
  ["added on both sides: ours, then theirs", [], ["a1"], ["b1"], ["a1", "b1"], 0],
  [
    "removed there, unchanged here: the removal is carried",
    ["a1", "b1"],
    ["a1", "b1"],
    ["b1"],
    ["b1"],
    0,
  ],
  [
    "removed here, unchanged there: the removal is carried",
    ["a1", "b1"],
    ["b1"],
    ["a1", "b1"],
    ["b1"],
    0,
  ],
  ["removed there, edited here: the edit stays, named", ["a1"], ["a2"], [], ["a2"], 1],
  ["removed here, edited there: the edit stays, named", ["a1"], [], ["a2"], ["a2"], 1],
  [
    "theirs added after their predecessor",
    ["a1", "c1"],
    ["a1", "c1"],
    ["a1", "b1", "c1"],
    ["a1", "b1", "c1"],
    0,
  ],
  [
    "added on both sides under one id, differently: ours stays, named",
    [],
    ["a1"],
    ["a2"],
    ["a1"],
    1,
  ],
];

describe("the one merge, for every kind of record", () => {
  describe.each(KINDS)("%s", (_kind, merge) => {
    it.each(ROWS)("%s", (_label, base, ours, theirs, want, named) => {
      const got = merge(base, ours, theirs);
      expect(got.got).toEqual(want);
      expect(got.named).toBe(named);
    });
  });

  it("a list whose records repeat an id is merged as one value", () => {
    const rec = (id: string, v: string) => ({ id, v });
    const got = mergeList([rec("a", "1")], [rec("a", "1"), rec("a", "2")], [rec("a", "3")]);
    expect(got.conflicts).toHaveLength(1);
    expect(got.value.map((r) => r.v)).toEqual(["1", "2"]);
  });

  // Records that stand where the side before had them are found by place; these repeat an id
  // at such a place, past it, and on the first side, while both sides changed the list.
  const r = (id: string) => ({ id, v: id });
  it.each([
    [
      "ours, at the place the base had it",
      [r("a"), r("b")],
      [r("b"), r("b")],
      [r("a"), r("b"), r("c")],
    ],
    ["theirs, past the end of the base", [r("a")], [r("a"), r("b")], [r("a"), r("a")]],
    ["theirs, at ours' place", [], [r("a"), r("b")], [r("b"), r("b")]],
    ["the base", [r("a"), r("a")], [r("a")], [r("a"), r("c")]],
  ])("an id repeated in %s makes the list one value", (_where, base, ours, theirs) => {
    const got = mergeList(base, ours, theirs);
    expect(got.value).toEqual(ours);
    expect(got.conflicts).toHaveLength(1);
  });

  it("records the sides moved are still matched by id", () => {
    const rec = (id: string, v = id) => ({ id, v });
    const got = mergeList(
      [rec("a"), rec("b"), rec("c")],
      [rec("c"), rec("a"), rec("b", "b2")],
      [rec("x"), rec("a", "a2"), rec("b"), rec("c")],
    );
    expect(got.value).toEqual([rec("c"), rec("x"), rec("a", "a2"), rec("b", "b2")]);
    expect(got.conflicts).toEqual([]);
  });
});

// The studio of the rows below: two episodes, a shot in the first.
function twoEpisodes(): Studio {
  const s = defaultStudio();
  return {
    ...s,
    episodes: [
      { ...newEpisode(1), id: "ep1" },
      { ...newEpisode(2), id: "ep2" },
    ],
    shots: [{ ...newShot({ episodeId: "ep1", index: 1, description: "开场" }), id: "s1" }],
  };
}
const editShot = (s: Studio): Studio => ({
  ...s,
  shots: s.shots.map((x) => (x.id === "s1" ? { ...x, description: "改过的开场" } : x)),
});
const newPlan = (s: Studio): Studio => ({
  ...s,
  episodes: [{ ...newEpisode(1, "新的第一集"), id: "np1" }],
  shots: [],
});
const appendEpisode = (id: string) => (s: Studio) => ({
  ...s,
  episodes: [...s.episodes, { ...newEpisode(3), id }],
});
const appendShot = (id: string) => (s: Studio) => ({
  ...s,
  shots: [...s.shots, { ...newShot({ episodeId: "ep1", index: 2 }), id }],
});

describe("records that live in others, and numbered records", () => {
  it.each<[string, (s: Studio) => Studio, (s: Studio) => Studio, (m: Studio) => unknown, unknown]>([
    [
      "the plan replaced there while a shot was edited here: the shot keeps its episode, named",
      editShot,
      newPlan,
      (m) => [m.episodes.map((e) => `${e.id}:${e.index}`), m.shots.map((x) => x.description)],
      [["np1:1", "ep1:2"], ["改过的开场"]],
    ],
    [
      "an episode appended on each side: ours is 3, theirs 4 with its default title",
      appendEpisode("mine"),
      appendEpisode("theirs"),
      (m) => m.episodes.slice(2).map((e) => `${e.id}:${e.index}:${e.title}`),
      ["mine:3:第 3 集", "theirs:4:第 4 集"],
    ],
    [
      "a shot appended on each side of one episode: distinct numbers",
      appendShot("mine"),
      appendShot("theirs"),
      (m) => m.shots.map((x) => `${x.id}:${x.index}`),
      ["s1:1", "mine:2", "theirs:3"],
    ],
  ])("%s", (_label, here, there, read, want) => {
    const base = twoEpisodes();
    const got = mergeStudio(base, here(base), there(base));
    expect(read(got.studio)).toEqual(want);
    expect(got.conflicts.length > 0).toBe(here === editShot);
  });

  it("a node edited here keeps the group the other side removed, named", () => {
    const group = { id: "g1", name: "组", kind: "normal" as const, color: null, showIndex: false };
    const node = (title: string) => ({
      ...makeNode("text", { x: 0, y: 0 }),
      id: "n1",
      title,
      groupId: "g1",
    });
    const canvas = (title: string, groups = [group]): Canvas => ({
      ...makeCanvas("画布"),
      id: "c1",
      nodes: [node(title)],
      groups,
    });
    const theirs = { ...canvasFileRecord(canvas("原")), groups: [], nodes: [] };
    const got = mergeCanvasFile(canvasFileRecord(canvas("原")), canvas("改"), theirs);
    expect(got.canvas.groups.map((g) => g.id)).toEqual(["g1"]);
    expect(got.canvas.nodes.map((n) => [n.title, n.groupId])).toEqual([["改", "g1"]]);
    expect(got.conflicts).toBeGreaterThan(0);
  });

  it("a camera body moved here keeps the camera the other side removed, unclean", () => {
    const base = createDefaultProject();
    const moved = {
      ...base,
      objects: base.objects.map((o) =>
        o.id === "cam_object_1"
          ? { ...o, transform: { ...o.transform, position: [1, 2, 3] as [number, number, number] } }
          : o,
      ),
    };
    const theirs = {
      ...base,
      cameras: [],
      objects: base.objects.filter((o) => o.id !== "cam_object_1"),
      activeCameraId: null,
    };
    const got = mergeScenes(base, moved, theirs);
    expect(got.project.cameras.map((c) => c.id)).toEqual(["cam_1"]);
    expect(got.project.objects.find((o) => o.id === "cam_object_1")?.transform.position).toEqual([
      1, 2, 3,
    ]);
    expect(got.clean).toBe(false);
  });
});
