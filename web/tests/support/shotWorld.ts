// A studio world for the shot tests: three characters (one found by its main slot, one only by
// its multiview slot, one by its group), a scene with two angles, a prop, and the canvas nodes
// that stand for them, plus a first frame, an own tail and a grabbed tail.
import { makeNode, type CanvasNode } from "../../canvas/model/records";
import { defaultStudio, newCharacter, newEpisode } from "../../studio/model/studioMakers";
import { newShot } from "../../studio/model/shotRepair";
import type { Shot, Studio } from "../../studio/model/studioTypes";
import type { ShotCanvas } from "../../studio/storyboard/shotRefs";

export const img = (id: string, over: Partial<CanvasNode> = {}): CanvasNode =>
  ({
    ...makeNode("image", { x: 0, y: 0 }),
    id,
    title: id,
    output: `assets/${id}.png`,
    ...over,
  }) as CanvasNode;

/** Three characters (one by main slot, one by multiview slot, one by group), a scene, a prop. */
export function shotWorld() {
  const studio: Studio = defaultStudio();
  const ep = newEpisode(1);
  const a = newCharacter("林默", "沉默的修理工");
  const b = newCharacter("苏晴", "记者");
  const c = newCharacter("老周", "门卫");
  a.slots.main.nodeId = "n-a";
  a.refMedia = "assets/a.png";
  b.slots.main.nodeId = "n-b-empty";
  b.slots.multiview.nodeId = "n-b-views";
  c.groupId = "g-c";
  c.refMedia = "assets/c.png";
  const scene = {
    id: "sc1",
    name: "旧仓库",
    description: "堆满木箱",
    refMedia: "assets/scene.png",
    chainGroupId: "g-scene",
    status: "done",
    error: null,
    variants: [],
    angles: [
      {
        id: "ang-empty",
        name: "俯视",
        description: "",
        refMedia: null,
        chainGroupId: null,
        status: "draft",
        error: null,
      },
      {
        id: "ang-top",
        name: "侧面",
        description: "",
        refMedia: "assets/side.png",
        chainGroupId: "g-side",
        status: "done",
        error: null,
      },
    ],
  } as Studio["assets"]["scenes"][number];
  const prop = {
    id: "pr1",
    name: "铁箱",
    description: "生锈",
    refMedia: "assets/box.png",
    chainGroupId: "g-prop",
    status: "done",
    error: null,
    variants: [],
  } as Studio["assets"]["props"][number];
  studio.episodes = [ep];
  studio.assets = { characters: [a, b, c], scenes: [scene], props: [prop], voices: [] };
  const canvas: ShotCanvas = {
    nodes: [
      img("n-a", { title: "林默·主形象" }),
      img("n-b-empty", { output: null }),
      img("n-b-views", { title: "苏晴·多视图" }),
      img("n-c", { groupId: "g-c", title: "" }),
      img("n-scene", { groupId: "g-scene", title: "仓库" }),
      img("n-side", { groupId: "g-side", title: "仓库侧面" }),
      img("n-prop", { groupId: "g-prop", title: "铁箱图" }),
      img("n-frame", { title: "S01·首帧" }),
      img("n-tail", { title: "S01·尾帧", params: { srcEndFrame: "门半掩" } }),
      img("n-grab", { title: "S00·尾帧" }),
    ],
    groups: [],
  };
  const shot = (over: Partial<Shot> = {}): Shot => ({
    ...newShot({ episodeId: ep.id, index: 1, description: "林默抬头" }),
    charIds: [c.id, a.id, b.id],
    sceneId: "sc1",
    propIds: ["pr1"],
    ...over,
  });
  return { studio, canvas, shot, a, b, c, ep };
}
