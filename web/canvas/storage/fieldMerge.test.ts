// A record changed on both sides, for every kind of list a project's files hold, through each
// file's own merge: two fields of one record changed apart both land without a conflict; one
// field changed differently keeps ours and names the record; an edit beats a removal.
import { describe, expect, it } from "vitest";
import { makeCanvas, makeNode, type Canvas, type CanvasNode } from "../model/records";
import { canvasFileRecord } from "./projectFormat";
import { mergeCanvasFile } from "./fileMerge";
import { mergeList, type Stored } from "./recordMerge";
import { mergeStudio } from "./studioMerge";
import { mergeScenes } from "../../director/model/sceneMerge";
import { createDefaultProject } from "../../director/model/project";
import type { DirectorCamera, DirectorProject } from "../../director/model/records";
import { keyframe, prop } from "../../tests/director/scene";
import { normalizeStudio } from "../../studio/model/studioRecord";
import { defaultStudio, newEpisode } from "../../studio/model/studioMakers";
import { newShot } from "../../studio/model/shotRepair";
import type { Studio } from "../../studio/model/studioTypes";

/** The record under test: two fields, each a variant ("0" as in the base), or none (removed). */
type Fields = { a: string; b: string } | null;
type Got = { got: Fields; named: number };
type Kind = [name: string, run: (base: Fields, ours: Fields, theirs: Fields) => Got];

const back = (a: unknown, b: unknown): Fields => ({ a: String(a), b: String(b) });

// ---- canvas files: nodes (moved and retitled), edges (their two ends' handles), groups ----
const canvasOf = (f: Fields, put: (c: Canvas, f: { a: string; b: string }) => Canvas) => {
  const n = (id: string): CanvasNode => ({ ...makeNode("text", { x: 0, y: 0 }), id, title: id });
  const c: Canvas = { ...makeCanvas("画布"), id: "c1", nodes: [n("n1"), n("n2")] };
  return f ? put(c, f) : c;
};
function canvasKind(
  name: string,
  put: (c: Canvas, f: { a: string; b: string }) => Canvas,
  read: (c: Canvas) => Fields,
): Kind {
  return [
    name,
    (b, o, t) => {
      const merged = mergeCanvasFile(
        canvasFileRecord(canvasOf(b, put)),
        canvasOf(o, put),
        canvasFileRecord(canvasOf(t, put)),
      );
      return { got: read(merged.canvas), named: merged.conflicts };
    },
  ];
}

// ---- the studio: episodes, shots, characters, props ----
function studioKind(
  name: string,
  put: (s: Studio, f: { a: string; b: string }) => Studio,
  read: (s: Studio) => Fields,
): Kind {
  const base = (): Studio => ({
    ...defaultStudio(),
    episodes: [{ ...newEpisode(1), id: "ep1" }],
  });
  const of = (f: Fields) => normalizeStudio(f ? put(base(), f) : base());
  return [
    name,
    (b, o, t) => {
      const merged = mergeStudio(of(b), of(o), of(t));
      return { got: read(merged.studio), named: merged.conflicts.length };
    },
  ];
}
const asset = (f: { a: string; b: string }) => ({
  id: "r",
  name: `名${f.a}`,
  description: `述${f.b}`,
});
const assetBack = (list: { id: string; name: string; description: string }[]) => {
  const r = list.find((x) => x.id === "r");
  return r ? back(r.name.slice(1), r.description.slice(1)) : null;
};

// ---- the director's scene: objects, cameras, a camera's path ----
function sceneKind(
  name: string,
  put: (p: DirectorProject, f: { a: string; b: string }) => DirectorProject,
  read: (p: DirectorProject) => Fields,
): Kind {
  const of = (f: Fields) => {
    const p = createDefaultProject();
    return f ? put(p, f) : p;
  };
  return [
    name,
    (b, o, t) => {
      const merged = mergeScenes(of(b), of(o), of(t));
      return { got: read(merged.project), named: merged.clean ? 0 : 1 };
    },
  ];
}
const withCamera = (p: DirectorProject, change: (c: DirectorCamera) => DirectorCamera) => ({
  ...p,
  cameras: [change({ ...p.cameras[0], id: "cam" }), ...p.cameras.slice(1)],
});
const camera = (p: DirectorProject) => p.cameras.find((c) => c.id === "cam");

const KINDS: Kind[] = [
  canvasKind(
    "canvas nodes: moved, retitled",
    (c, f) => ({
      ...c,
      nodes: [
        ...c.nodes,
        { ...makeNode("text", { x: Number(f.a) * 100, y: 0 }), id: "r", title: `题${f.b}` },
      ],
    }),
    (c) => {
      const r = c.nodes.find((n) => n.id === "r");
      return r ? back(r.position.x / 100, r.title.slice(1)) : null;
    },
  ),
  canvasKind(
    "canvas edges: their two ends' handles",
    (c, f) => ({
      ...c,
      edges: [
        {
          id: "r",
          source: "n1",
          sourceHandle: `out${f.a}`,
          target: "n2",
          targetHandle: `in${f.b}`,
        },
      ],
    }),
    (c) => {
      const r = c.edges.find((e) => e.id === "r");
      return r ? back(r.sourceHandle?.slice(3), r.targetHandle?.slice(2)) : null;
    },
  ),
  canvasKind(
    "canvas groups: renamed, recoloured",
    (c, f) => ({
      ...c,
      groups: [
        { id: "r", name: `组${f.a}`, kind: "normal", color: `#00000${f.b}`, showIndex: false },
      ],
    }),
    (c) => {
      const r = c.groups.find((g) => g.id === "r");
      return r ? back(r.name.slice(1), r.color?.slice(6)) : null;
    },
  ),
  [
    "canvas list entries: renamed, put in a folder",
    (b, o, t) => {
      const list = (f: Fields): Stored[] => [
        { id: "c0", name: "画布 1", file: "canvases/c0.json" },
        ...(f
          ? [{ id: "r", name: `画布${f.a}`, file: "canvases/r.json", folder: `夹${f.b}` }]
          : []),
      ];
      const merged = mergeList(list(b), list(o), list(t));
      const r = merged.value.find((e) => e.id === "r");
      return {
        got: r ? back(String(r.name).slice(2), String(r.folder).slice(1)) : null,
        named: merged.conflicts.length,
      };
    },
  ],
  studioKind(
    "studio episodes: retitled, described",
    (s, f) => ({
      ...s,
      episodes: [
        ...s.episodes,
        { ...newEpisode(2), id: "r", title: `集${f.a}`, synopsis: `梗${f.b}` },
      ],
    }),
    (s) => {
      const r = s.episodes.find((e) => e.id === "r");
      return r ? back(r.title.slice(1), r.synopsis.slice(1)) : null;
    },
  ),
  studioKind(
    "studio shots: renumbered, prompt edited",
    (s, f) => ({
      ...s,
      shots: [
        {
          ...newShot({ episodeId: "ep1", index: 2 + Number(f.a), videoPrompt: `词${f.b}` }),
          id: "r",
        },
      ],
    }),
    (s) => {
      const r = s.shots.find((x) => x.id === "r");
      return r ? back(r.index - 2, r.videoPrompt.slice(1)) : null;
    },
  ),
  studioKind(
    "studio characters: renamed, described",
    (s, f) => ({ ...s, assets: { ...s.assets, characters: [asset(f) as never] } }),
    (s) => assetBack(s.assets.characters),
  ),
  studioKind(
    "studio props: renamed, described",
    (s, f) => ({ ...s, assets: { ...s.assets, props: [asset(f) as never] } }),
    (s) => assetBack(s.assets.props),
  ),
  sceneKind(
    "scene objects: moved, renamed",
    (p, f) => ({ ...p, objects: [prop("r", Number(f.a), { name: `物${f.b}` })] }),
    (p) => {
      const r = p.objects.find((x) => x.id === "r");
      return r ? back(r.transform.position[0], r.name.slice(1)) : null;
    },
  ),
  sceneKind(
    "scene cameras: renamed, field of view changed",
    (p, f) => withCamera(p, (c) => ({ ...c, name: `机${f.a}`, fov: 40 + Number(f.b) })),
    (p) => {
      const c = camera(p);
      return c ? back(c.name.slice(1), c.fov - 40) : null;
    },
  ),
  sceneKind(
    "scene camera paths: one keyframe's hold, its field of view",
    (p, f) =>
      withCamera(p, (c) => ({
        ...c,
        motionPath: {
          ...c.motionPath,
          keyframes: [
            keyframe("k0", 0),
            keyframe("r", 1, { holdSeconds: Number(f.a), fov: 40 + Number(f.b) }),
          ],
        },
      })),
    (p) => {
      const r = camera(p)?.motionPath.keyframes.find((k) => k.id === "r");
      return r ? back(r.holdSeconds, r.fov - 40) : null;
    },
  ),
];

const f = (a: string, b: string) => ({ a, b });
const ROWS: [
  label: string,
  base: Fields,
  ours: Fields,
  theirs: Fields,
  want: Fields,
  named: number,
][] = [
  [
    "different fields: both land, no conflict",
    f("0", "0"),
    f("1", "0"),
    f("0", "2"),
    f("1", "2"),
    0,
  ],
  ["the same field alike: no conflict", f("0", "0"), f("1", "0"), f("1", "0"), f("1", "0"), 0],
  [
    "one field differently: ours stays, named",
    f("0", "0"),
    f("1", "0"),
    f("2", "0"),
    f("1", "0"),
    1,
  ],
  [
    "one field differently beside another apart: that one of theirs lands, named",
    f("0", "0"),
    f("1", "0"),
    f("2", "3"),
    f("1", "3"),
    1,
  ],
  [
    "removed here, edited there: the edit stays, named",
    f("0", "0"),
    null,
    f("0", "2"),
    f("0", "2"),
    1,
  ],
  [
    "edited here, removed there: the edit stays, named",
    f("0", "0"),
    f("1", "0"),
    null,
    f("1", "0"),
    1,
  ],
];

describe("a record changed on both sides, merged field by field", () => {
  describe.each(KINDS)("%s", (_kind, run) => {
    it.each(ROWS)("%s", (_label, base, ours, theirs, want, named) => {
      const got = run(base, ours, theirs);
      expect(got.got).toEqual(want);
      expect(got.named).toBe(named);
    });
  });
});
