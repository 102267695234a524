// Where an asset's run lands: in the project that asked, also after the user opened another
// while its prompt was being assembled, and a run that gives no picture changes no picture.
import { afterEach, describe, expect, it, vi } from "vitest";
import { assetPage } from "../../tests/support/assetRig";
import { freshStorageEachTest } from "../../tests/support/storageModes";
import { UNTIL } from "../../tests/waits";
import { newCharacter } from "../model/studioMakers";
import type { Studio } from "../model/studioTypes";

freshStorageEachTest(["warn", "error", "info"]);
let undo: (() => void) | null = null;
afterEach(() => {
  undo?.();
  undo = null;
  vi.unstubAllGlobals();
});

const scene = (over: Record<string, unknown> = {}) => ({
  id: "sc1",
  name: "天台",
  description: "雨夜的天台",
  refMedia: "assets/old.png",
  chainGroupId: null,
  status: "done",
  error: null,
  variants: [],
  angles: [],
  ...over,
});
const config = { projectConfig: { imageModelId: "seedream-asset" } } as unknown as Partial<Studio>;

/** Node runs answered by the test: every run "succeeds" without a file, and each is counted. */
async function emptyRuns(p: Awaited<ReturnType<typeof assetPage>>) {
  const { registerGeneration } = await import("../../canvas/model/generationSeam");
  const runs: string[] = [];
  undo = registerGeneration({
    async runNode(s, nodeId, options) {
      runs.push(nodeId);
      s.getState().updateNode(nodeId, { status: "succeeded", output: null }, options);
    },
  });
  void p;
  return runs;
}

describe("a run that gives no picture", () => {
  it("leaves a scene's picture and reads as failed, with the reason", async () => {
    const p = await assetPage({ ...config, assets: { scenes: [scene()] } as never });
    p.stepPrompts.assets_scene = "雨夜天台";
    await emptyRuns(p);
    await p.gen.generateAsset({ kind: "scenes", asset: p.studioOf().assets.scenes[0] });
    await vi.waitFor(() => expect(p.studioOf().assets.scenes[0].status).toBe("failed"), UNTIL);
    expect(p.studioOf().assets.scenes[0]).toMatchObject({
      refMedia: "assets/old.png",
      error: "生成结束但没有返回图片，原有图片已保留",
    });
  });

  it("leaves a slot's pictures and the character's main picture", async () => {
    const lin = {
      ...newCharacter("林夏"),
      id: "lin",
      refMedia: "b.png",
      slots: {
        ...newCharacter("").slots,
        main: {
          status: "done",
          media: ["a.png", "b.png"],
          selectedMedia: "b.png",
          nodeId: null,
          error: null,
        },
      },
    };
    const p = await assetPage({ ...config, assets: { characters: [lin] } as never });
    await emptyRuns(p);
    const r = await p.gen.generateCharacterSlot({
      characterId: "lin",
      slotKey: "main",
      options: { model: "seedream-asset", prompt: "林夏" },
    });
    await r!.done;
    const c = p.studioOf().assets.characters[0];
    expect(c.slots.main).toMatchObject({ media: ["a.png", "b.png"], selectedMedia: "b.png" });
    expect(c.slots.main.error).toBe("生成结束但没有返回图片，原有图片已保留");
    expect(c.refMedia).toBe("b.png");
  });
});

describe("a generation whose prompt comes back after a project switch", () => {
  it("puts a scene angle's chain on the asking project's canvas and runs nothing in the other", async () => {
    const angle = { id: "g1", name: "俯视", description: "从楼顶往下看", refMedia: null };
    const p = await assetPage({
      ...config,
      assets: { scenes: [scene({ angles: [angle] })] } as never,
    });
    const runs = await emptyRuns(p);
    // The maker's step prompt is held until the other project is open.
    let release = () => {};
    const held = new Promise<void>((ok) => (release = ok));
    const answer = p.hosted.maker!;
    p.hosted.maker = async (req) => {
      await held;
      return answer(req);
    };
    const asking = p.ids.projectId;
    const before = p.canvas().nodes.length;
    const s = p.studioOf().assets.scenes[0];
    const started = p.gen.generateSceneAngle({ asset: s, angle: s.angles[0] });
    const { makeProject } = await import("../../canvas/model/records");
    const other = makeProject("乙项目");
    p.useAppStore.setState((st) => ({ projects: [...st.projects, other] }));
    p.useAppStore.getState().openProject(other.id);
    release();
    const result = await started;
    expect(result).not.toBeNull();
    const home = p.useAppStore.getState().projects.find((x) => x.id === asking)!;
    const homeCanvas = home.canvases.find((c) => c.id === p.ids.canvasId)!;
    expect(homeCanvas.nodes).toHaveLength(before + 1);
    expect(homeCanvas.nodes.some((n) => n.id === result!.ids.image)).toBe(true);
    const open = p.useAppStore.getState().getActiveProject()!;
    expect(open.id).toBe(other.id);
    expect(open.canvases.every((c) => c.nodes.length === 0)).toBe(true);
    await vi.waitFor(
      () => expect(p.studioOf(asking).assets.scenes[0].angles[0].status).not.toBe("generating"),
      UNTIL,
    );
    expect(runs).toEqual([]);
    expect(p.studioOf(asking).assets.scenes[0].angles[0].chainGroupId).toBe(result!.groupId);
  });
});
