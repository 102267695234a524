// Asset and slot generation on the fake desktop shell with the real store and node run: pictures
// from the Volcano Ark fake, voices from the RunningHub fakes, files landed in the project folder.
import { afterEach, describe, expect, it, vi } from "vitest";
import { assetPage, ASSET_DIR } from "../../tests/support/assetRig";
import { freshStorageEachTest } from "../../tests/support/storageModes";
import { UNTIL } from "../../tests/waits";
import { NO_PEOPLE_RULE } from "../model/promptBuilders";
import { newCharacter, newVoice } from "../model/studioMakers";
import type { Studio } from "../model/studioTypes";

freshStorageEachTest(["warn", "error", "info"]);
afterEach(() => vi.unstubAllGlobals());

const scene = (over: Record<string, unknown> = {}) => ({
  id: "sc1",
  name: "天台",
  description: "雨夜的天台，霓虹反光",
  refMedia: null,
  chainGroupId: null,
  status: "draft",
  error: null,
  variants: [],
  angles: [],
  ...over,
});

const config = (over: Record<string, unknown>) =>
  ({ projectConfig: { imageModelId: "seedream-asset", ...over } }) as unknown as Partial<Studio>;

describe("asset generation", () => {
  it("a scene carries the no-people rule once and lands its picture under the canvas's images", async () => {
    const p = await assetPage({
      ...config({}),
      assets: { scenes: [scene()] } as never,
    });
    p.stepPrompts.assets_scene = `雨夜天台。${NO_PEOPLE_RULE}`;
    const result = await p.gen.generateAsset({
      kind: "scenes",
      asset: p.studioOf().assets.scenes[0],
    });
    expect(result).not.toBeNull();
    const node = p.canvas().nodes.find((n) => n.id === result!.ids.image)!;
    expect(node.prompt.split(NO_PEOPLE_RULE)).toHaveLength(2);
    expect(node.title).toBe("天台·形象");
    expect(p.canvas().groups.find((g) => g.id === result!.groupId)?.name).toBe("天台 · 场景概念图");
    expect(p.studioOf().assets.scenes[0]).toMatchObject({ status: "generating", refMedia: null });
    await vi.waitFor(() => expect(p.studioOf().assets.scenes[0].status).toBe("done"), UNTIL);
    const picture = p.studioOf().assets.scenes[0].refMedia!;
    expect(picture).toMatch(new RegExp(`^assets/${p.ids.canvasId}/images/.+\\.png$`));
    expect(p.disk.exists(`${ASSET_DIR}/${picture}`)).toBe(true);
  });

  it("a prop on the three-picture model takes the first picture", async () => {
    const p = await assetPage({
      ...config({ imageModelId: "seedream-trio" }),
      assets: { props: [{ ...scene({ id: "pr1", name: "铜钥匙" }), angles: undefined }] } as never,
    });
    p.stepPrompts.assets_prop = "铜钥匙设定图";
    const result = await p.gen.generateAsset({
      kind: "props",
      asset: p.studioOf().assets.props[0],
    });
    await vi.waitFor(
      () => expect(p.studioOf().assets.props[0].status).not.toBe("generating"),
      UNTIL,
    );
    expect(p.studioOf().assets.props[0].error).toBe(null);
    const node = p.canvas().nodes.find((n) => n.id === result!.ids.image)!;
    expect(node.output).toHaveLength(3);
    expect(p.studioOf().assets.props[0].refMedia).toBe((node.output as string[])[0]);
  });

  it.each([
    ["a blank sample line reads the default line", "  ", "这是一段音色试听，用来确认角色声音。"],
    ["its own sample line", "风里有雨的味道。", "风里有雨的味道。"],
  ])("voice design without a recording: %s", async (_, sampleText, line) => {
    const p = await assetPage({
      ...config({ audioModelId: "rh-voice-design" }),
      assets: {
        voices: [{ ...newVoice("阿岚", "清冷少女音，语速偏慢"), id: "v1", sampleText }],
      } as never,
    });
    const result = await p.gen.generateAsset({
      kind: "voices",
      asset: p.studioOf().assets.voices[0],
    });
    expect(result).not.toBeNull();
    const lineNode = p.canvas().nodes.find((n) => n.id === result!.ids.line)!;
    const audio = p.canvas().nodes.find((n) => n.id === result!.ids.audio)!;
    expect(lineNode).toMatchObject({
      type: "text",
      title: "阿岚·试听台词",
      params: { text: line },
    });
    expect(audio).toMatchObject({ prompt: "清冷少女音，语速偏慢" });
    expect(audio.params).toMatchObject({ model: "rh-voice-design", voice: "阿岚", refAudio: "" });
    expect(p.canvas().edges).toEqual([
      expect.objectContaining({ source: lineNode.id, target: audio.id }),
    ]);
    await vi.waitFor(
      () => expect(p.studioOf().assets.voices[0].status).not.toBe("generating"),
      UNTIL,
    );
    expect(p.studioOf().assets.voices[0]).toMatchObject({ status: "done", error: null });
    expect(p.studioOf().assets.voices[0].refMedia).toMatch(
      new RegExp(`^assets/${p.ids.canvasId}/audio/.+\\.wav$`),
    );
    // the line goes to the model through its text reference, not through the prompt
    const create = p.fakes.runninghub.callsTo(/\/create$/)[0].json;
    expect(JSON.stringify(create.nodeInfoList)).toContain(line);
  });

  it("a cloning model without a recording is refused with the upload toast and adds nothing", async () => {
    const p = await assetPage({
      ...config({ audioModelId: "rh-voice-clone" }),
      assets: { voices: [{ ...newVoice("老陈", "沙哑"), id: "v1" }] } as never,
    });
    const result = await p.gen.generateAsset({
      kind: "voices",
      asset: p.studioOf().assets.voices[0],
    });
    expect(result).toBeNull();
    expect(p.toasts).toContain("请先上传音色参考音频（10~30 秒清晰人声），再生成试听");
    expect(p.canvas().nodes).toHaveLength(0);
    expect(p.studioOf().assets.voices[0].status).toBe("draft");
  });
});

const withCharacter = (over: Record<string, unknown> = {}) => ({
  ...config({}),
  assets: {
    characters: [{ ...newCharacter("林夏"), id: "lin", appearance: "短发，蓝色雨衣", ...over }],
  } as never,
});

describe("character slots", () => {
  it("a three-picture run keeps all three and selects the first; a re-run whose choice is gone selects the first new", async () => {
    const p = await assetPage(withCharacter());
    const run = async () => {
      const r = await p.gen.generateCharacterSlot({
        characterId: "lin",
        slotKey: "main",
        options: { model: "seedream-trio", prompt: "林夏全身立绘" },
      });
      expect(r).not.toBeNull();
      await r!.done;
      return p.studioOf().assets.characters[0];
    };
    const first = await run();
    expect(first.slots.main.media).toHaveLength(3);
    expect(first.slots.main).toMatchObject({
      status: "done",
      selectedMedia: first.slots.main.media[0],
    });
    expect(first.refMedia).toBe(first.slots.main.media[0]);
    p.gen.selectSlotMedia("lin", "main", first.slots.main.media[1]);
    expect(p.studioOf().assets.characters[0].refMedia).toBe(first.slots.main.media[1]);
    const second = await run();
    expect(second.slots.main.media.some((m) => first.slots.main.media.includes(m))).toBe(false);
    expect(second.slots.main.selectedMedia).toBe(second.slots.main.media[0]);
    expect(second.refMedia).toBe(second.slots.main.media[0]);
  });

  it("the picked picture of three is the one the slot node leads with and the next slot run is sent", async () => {
    const p = await assetPage(withCharacter());
    const main = await p.gen.generateCharacterSlot({
      characterId: "lin",
      slotKey: "main",
      options: { model: "seedream-trio", prompt: "林夏全身立绘" },
    });
    await main!.done;
    const media = p.studioOf().assets.characters[0].slots.main.media;
    expect(new Set(media.map((m) => p.disk.read(`${ASSET_DIR}/${m}`).join())).size).toBe(3);
    p.gen.selectSlotMedia("lin", "main", media[1]);
    const node = p.canvas().nodes.find((n) => n.id === main!.nodeId)!;
    expect(node.output).toEqual([media[1], media[0], media[2]]);
    const costume = await p.gen.generateCharacterSlot({
      characterId: "lin",
      slotKey: "costume",
      options: { model: "seedream-asset", prompt: "换上校服", costume: "校服" },
    });
    // what the run of the costume slot reads from the canvas as its picture reference
    const { rawReferences } = await import("../../ai/run/references");
    const costumeNode = p.canvas().nodes.find((n) => n.id === costume!.nodeId)!;
    expect(rawReferences(p.canvas(), costumeNode, "image")).toEqual([media[1]]);
    await costume!.done;
  });

  it("a deleted multiview node is made again at +242 in the same group, linked to main", async () => {
    const p = await assetPage(withCharacter());
    const made = p.gen.ensureCharacterGroup(p.studioOf().assets.characters[0])!;
    const c = p.studioOf().assets.characters[0];
    expect(p.canvas().groups.find((g) => g.id === made.groupId)?.name).toBe("林夏 · 角色档案");
    const mainId = c.slots.main.nodeId!;
    const oldMulti = c.slots.multiview.nodeId!;
    p.useAppStore.getState().deleteNode(oldMulti);
    const r = await p.gen.generateCharacterSlot({
      characterId: "lin",
      slotKey: "costume",
      options: { model: "seedream-asset", prompt: "换上校服", costume: "校服" },
    });
    expect(r).not.toBeNull();
    const again = p.studioOf().assets.characters[0];
    const multi = p.canvas().nodes.find((n) => n.id === again.slots.multiview.nodeId)!;
    expect(multi.id).not.toBe(oldMulti);
    expect(multi).toMatchObject({
      groupId: made.groupId,
      title: "林夏 · 多视图",
      position: { x: made.origin.x + 242, y: made.origin.y },
    });
    const into = (id: string) =>
      p
        .canvas()
        .edges.filter((e) => e.target === id)
        .map((e) => e.source);
    expect(into(multi.id)).toEqual([mainId]);
    await r!.done;
  });

  it("a run that ends after a project switch lands in its own project", async () => {
    const p = await assetPage(withCharacter());
    p.fakes.volc.script("POST", "/images/generations", [
      { body: { data: [{ url: `http://127.0.0.1:47123/media/late.png` }] }, delayMs: 150 },
    ]);
    const r = await p.gen.generateCharacterSlot({
      characterId: "lin",
      slotKey: "main",
      options: { model: "seedream-asset", prompt: "林夏" },
    });
    await vi.waitFor(() => expect(p.fakes.volc.calls).toHaveLength(1), UNTIL);
    const home = p.useAppStore.getState().getActiveProject()!;
    p.useAppStore.setState((s) => ({
      projects: [...s.projects, { ...home, id: "p-other" }],
      activeProjectId: "p-other",
    }));
    await r!.done;
    const mine = p.studioOf(p.ids.projectId).assets.characters[0].slots.main;
    expect(mine.status).toBe("done");
    expect(mine.media).toHaveLength(1);
    expect(p.studioOf("p-other").assets.characters[0].slots.main.status).toBe("generating");
  });

  it("a failed run keeps the slot's pictures and shows the error", async () => {
    const p = await assetPage(
      withCharacter({
        slots: { main: { status: "selected", media: ["a.png", "b.png"], selectedMedia: "b.png" } },
      }),
    );
    p.fakes.volc.script("POST", "/images/generations", [
      { status: 400, body: { error: { message: "内容审核未通过" } } },
    ]);
    const r = await p.gen.generateCharacterSlot({
      characterId: "lin",
      slotKey: "main",
      options: { model: "seedream-asset", prompt: "林夏" },
    });
    await r!.done;
    const slot = p.studioOf().assets.characters[0].slots.main;
    expect(slot).toMatchObject({
      status: "draft",
      media: ["a.png", "b.png"],
      selectedMedia: "b.png",
    });
    expect(slot.error).toContain("内容审核未通过");
  });
});

describe("scene angles", () => {
  it.each([
    [
      "with the scene's picture as its reference",
      "assets/c/images/天台.png",
      ["assets/c/images/天台.png"],
    ],
    ["without one when the scene has none", null, []],
  ])("an angle is generated %s", async (_, refMedia, refImages) => {
    const angle = { id: "g1", name: "俯视", description: "从楼顶水塔往下看", refMedia: null };
    const p = await assetPage({
      ...config({}),
      assets: { scenes: [scene({ refMedia, angles: [angle] })] } as never,
    });
    if (refMedia) {
      p.disk.mkdirp(`${ASSET_DIR}/assets/c/images`);
      p.disk.write(`${ASSET_DIR}/${refMedia}`, p.media.TINY_PNG);
    }
    const s = p.studioOf().assets.scenes[0];
    const result = await p.gen.generateSceneAngle({ asset: s, angle: s.angles[0] });
    const node = p.canvas().nodes.find((n) => n.id === result!.ids.image)!;
    expect(node.title).toBe("天台·俯视");
    expect(node.params.refImages).toEqual(refImages);
    expect(p.stepCalls[0].vars).toMatchObject({
      name: "天台·俯视",
      description: `雨夜的天台，霓虹反光\n从楼顶水塔往下看。${NO_PEOPLE_RULE}`,
    });
    expect(p.studioOf().assets.scenes[0].angles[0].status).toBe("generating");
    await vi.waitFor(
      () => expect(p.studioOf().assets.scenes[0].angles[0].status).not.toBe("generating"),
      UNTIL,
    );
    // the rig serves no blob: address the run makes of a reference, so only the angle without
    // one is followed to its end
    if (refImages.length === 0) {
      const landed = p.studioOf().assets.scenes[0].angles[0];
      expect(landed).toMatchObject({ status: "done", error: null });
      expect(landed.refMedia).toMatch(/\/images\/.+\.png$/);
    }
  });
});

describe("asset prompts", () => {
  const rainy = { id: "a1", name: " 天台 ", description: "雨夜的天台，霓虹反光。。" };

  it.each([
    [
      "a scene without a style",
      "scenes",
      rainy,
      "",
      "电影级质感，构图干净，光影层次分明\n场景「天台」的资产图。\n雨夜的天台，霓虹反光\n单张环境全景建立镜头，空间层次清晰。\n画面中没有人物出镜。\n只锁定空间结构、陈设布局与光线来源，不安排人物与剧情动作。\nAvoid: 出镜人物、水印、多余文字、Logo",
    ],
    [
      "a prop in its style, without a description",
      "props",
      { id: "a2", name: "铜钥匙", description: "" },
      "水彩绘本",
      "水彩绘本\n道具「铜钥匙」的设定图。\n单件道具主体居中特写，纯色背景，细节清晰。\n只锁定外观与材质，不安排使用动作。\nAvoid: 人物、水印、多余文字、Logo",
    ],
    [
      "a voice: its description",
      "voices",
      { id: "a3", name: "阿岚", description: " 清冷少女音. " },
      "x",
      "清冷少女音",
    ],
    [
      "a scene with neither name nor description",
      "scenes",
      { id: "a4", name: " ", description: "" },
      "",
      "",
    ],
    ["a kind not generated here", "characters", rainy, "", ""],
  ])("the local template of %s", async (_, kind, asset, visual, golden) => {
    const { localAssetPrompt } = await import("./assetGeneration");
    expect(localAssetPrompt(kind, asset, visual)).toBe(golden);
  });

  it.each([
    ["the server's answer", "服务端拼好的场景提示词", "服务端拼好的场景提示词"],
    ["an empty answer falls back to the template", "", "local"],
    ["a failed assembly falls back to the template", 500, "local"],
  ])("the rendered scene prompt: %s", async (_, answer, golden) => {
    const p = await assetPage(config({}));
    p.stepPrompts.assets_scene = answer;
    const text = await p.gen.renderAssetPrompt({ kind: "scenes", asset: rainy, ratio: "16:9" });
    expect(text).toBe(golden === "local" ? p.gen.localAssetPrompt("scenes", rainy, "") : golden);
    expect(p.stepCalls).toEqual([
      {
        stepKey: "assets_scene",
        vars: expect.objectContaining({
          type: "scene",
          name: " 天台 ",
          description: `雨夜的天台，霓虹反光。${NO_PEOPLE_RULE}`,
          visual: "电影级质感，构图干净，光影层次分明",
          aspectRatio: "16:9",
        }),
      },
    ]);
  });

  it("a character's voice without a description is rendered from the character's profile line", async () => {
    const p = await assetPage({
      assets: {
        characters: [{ ...newCharacter("阿岚"), id: "c1", gender: "女", age: "17" }],
      } as never,
    });
    const voice = { id: "v1", name: "阿岚", description: "", characterId: "c1" };
    expect(await p.gen.renderAssetPrompt({ kind: "voices", asset: voice })).toBe("");
    expect(p.stepCalls[0].vars.description).not.toBe("");
    expect(p.stepCalls[0].vars.visual).toBe("");
  });
});
