// @vitest-environment node
import { describe, expect, it } from "vitest";
import { createDefaultProject } from "./project";
import type { DirectorProject, SceneObject } from "./records";
import { mergeScenes } from "./sceneMerge";

const base = createDefaultProject();
const prop = (id: string, name = id): SceneObject => ({
  id,
  name,
  kind: "prop",
  visible: true,
  locked: false,
  transform: { position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] },
  color: "#fff",
});
const rename = (p: DirectorProject, id: string, name: string): DirectorProject => ({
  ...p,
  objects: p.objects.map((o) => (o.id === id ? { ...o, name } : o)),
});
const add = (p: DirectorProject, o: SceneObject) => ({ ...p, objects: [...p.objects, o] });
const drop = (p: DirectorProject, id: string) => ({
  ...p,
  objects: p.objects.filter((o) => o.id !== id),
});
const names = (p: DirectorProject) => p.objects.map((o) => o.name);

describe("mergeScenes", () => {
  it.each([
    ["only ours changed", rename(base, "char_default_a", "我"), base, true, ["我", "机位01"]],
    ["only theirs changed", base, rename(base, "char_default_a", "他"), true, ["他", "机位01"]],
    [
      "both alike",
      rename(base, "char_default_a", "同"),
      rename(base, "char_default_a", "同"),
      true,
      ["同", "机位01"],
    ],
    [
      "both differently: ours, unclean",
      rename(base, "char_default_a", "我"),
      rename(base, "char_default_a", "他"),
      false,
      ["我", "机位01"],
    ],
    [
      "each added one: ours, then theirs",
      add(base, prop("a")),
      add(base, prop("b")),
      true,
      ["角色01", "机位01", "a", "b"],
    ],
    ["removed on one side", drop(base, "char_default_a"), base, true, ["机位01"]],
    [
      "removed here, changed there: the edit stays, unclean",
      drop(base, "char_default_a"),
      rename(base, "char_default_a", "他"),
      false,
      ["他", "机位01"],
    ],
  ])("%s", (_, mine, theirs, clean, want) => {
    const out = mergeScenes(base, mine, theirs);
    expect(out.clean).toBe(clean);
    expect(names(out.project)).toEqual(want);
  });
  it("without the common version, every difference is a conflict", () => {
    expect(mergeScenes(null, rename(base, "char_default_a", "我"), base).clean).toBe(false);
    expect(mergeScenes(null, base, base).clean).toBe(true);
  });
});
