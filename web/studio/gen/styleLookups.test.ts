import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../../canvas/model/appStore";
import { BACKEND_BASE_OVERRIDE_KEY } from "../../frame/backendBase";
import { startFakeMakerServer, type FakeMakerServer } from "../../tests/fakes/fakeServer";
import type { StudioFakeState } from "../../tests/fakes/routes/studio";
import { loadCanvas } from "../../tests/support/canvasFixture";
import { cacheFlow, useGenCatalogue } from "../../tests/support/studioGenRig";
import type { FlowSkill } from "../ai/studioFlow";
import { DEFAULT_STYLE_PHRASE, type Character, type Studio } from "../model/studioTypes";
import { defaultStudio, newCharacter } from "../model/studioMakers";
import { findStylePreset } from "../model/visualStyles";
import {
  localSlotPrompt,
  looseNameMatch,
  renderSlotPrompt,
  slotDefaultSkillIds,
  slotStepKey,
  stylePresetThumbnail,
  THREE_VIEW_PROMPT,
  visualStylePhrase,
  visualStylePrompt,
  visualStyleRecord,
} from "./styleLookups";

let maker: FakeMakerServer;
const fake = () => maker.state.studio as unknown as StudioFakeState;

beforeAll(async () => {
  maker = await startFakeMakerServer();
});
afterAll(() => maker.close());
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(BACKEND_BASE_OVERRIDE_KEY, maker.base);
  useGenCatalogue();
  Object.assign(fake(), { scripts: {}, requests: [] });
  loadCanvas();
});

const skill = (id: number, name: string, extra: Partial<FlowSkill> = {}): FlowSkill => ({
  id,
  name,
  ...extra,
});
const group = (skills: FlowSkill[]) => [{ code: "g", label: "技能", selection: "multi", skills }];
const withStyle = (id: string | null): Studio => {
  const s = defaultStudio();
  s.projectConfig.visualStyleId = id;
  return s;
};

describe("the visual style lookups", () => {
  beforeEach(() =>
    cacheFlow([
      {
        key: "setup_after_outline",
        skillGroups: group([
          skill(501, "水墨", { description: "黑白晕染", prompt: "ink wash" }),
          skill(502, "霓虹", { description: "夜色" }),
          skill(503, "极简"),
        ]),
      },
    ]),
  );

  it.each<[string, string | null, object | null, string, string]>([
    [
      "a preset",
      "2d_pixel",
      { name: "2D像素", description: "" },
      findStylePreset("2d_pixel")!.prompt,
      "2D像素",
    ],
    [
      "a skill with a prompt",
      "501",
      { name: "水墨", prompt: "ink wash" },
      "ink wash",
      "水墨，黑白晕染",
    ],
    ["a skill without a prompt", "502", { name: "霓虹", prompt: "" }, "霓虹，夜色", "霓虹，夜色"],
    ["a skill with its name only", "503", { name: "极简" }, "极简", "极简"],
    ["an unknown id", "999", null, DEFAULT_STYLE_PHRASE, ""],
    ["no style", null, null, DEFAULT_STYLE_PHRASE, ""],
  ])("%s", (_, id, record, prompt, phrase) => {
    const studio = withStyle(id);
    if (record) expect(visualStyleRecord(studio)).toMatchObject(record);
    else expect(visualStyleRecord(studio)).toBeNull();
    expect(visualStylePrompt(studio)).toBe(prompt);
    expect(visualStylePhrase(studio)).toBe(phrase);
  });
});

describe("slot steps and default skills", () => {
  it("a slot whose step the flow lacks falls back to assets_character", () => {
    expect(slotStepKey("multiview")).toBe("assets_character_views");
    cacheFlow([{ key: "assets_character" }, { key: "assets_character_costume" }]);
    expect(slotStepKey("multiview")).toBe("assets_character");
    expect(slotStepKey("costume")).toBe("assets_character_costume");
    cacheFlow([{ key: "frame" }]);
    expect(slotStepKey("multiview")).toBe("assets_character_views");
  });

  it("default skills are the marked ones outside the view category", () => {
    cacheFlow([
      {
        key: "assets_character",
        skillGroups: group([
          skill(1, "默认", { default: true }),
          skill(2, "必选", { required: true }),
          skill(3, "视角", { default: true, category: "view" }),
          skill(4, "可选"),
        ]),
      },
    ]);
    expect(slotDefaultSkillIds("main")).toEqual(["1", "2"]);
    expect(slotDefaultSkillIds("multiview")).toEqual(["1", "2"]);
  });
});

const hero = (): Character => ({
  ...newCharacter("林岚"),
  id: "c1",
  gender: "女",
  age: " 24 ",
  appearance: "短发，灰色风衣",
});

describe("slot prompts", () => {
  it("the local prompts of the three picture slots", () => {
    const c = hero();
    expect(localSlotPrompt(c, "main")).toBe(
      "角色全身立绘：从头到脚完整入镜，双腿与双脚清晰可见，人物居中。林岚，女性，24岁，外形：短发，灰色风衣",
    );
    expect(localSlotPrompt({ ...c, imagePrompt: " 自定提示 " }, "multiview")).toBe(
      `自定提示。${THREE_VIEW_PROMPT}`,
    );
    expect(localSlotPrompt(c, "costume", { costume: " 红色礼服 " })).toBe(
      "以参考图中的角色为唯一视觉标准，保持同一人物面部、五官、发型、体型完全一致。仅更换服装为：红色礼服。姿势、构图、背景同参考图。无文字无水印。",
    );
    expect(localSlotPrompt(c, "costume")).toContain("仅更换服装。姿势");
    expect(localSlotPrompt(c, "costume")).not.toContain("灰色风衣");
    expect(localSlotPrompt({ ...newCharacter(""), name: "" }, "main")).toBe("");
  });

  it("the server's prompt is asked with the slot's vars and the step's saved ratio", async () => {
    const studio = withStyle("2d_pixel");
    studio.projectConfig.stepDefaults = {
      assets_character_views: { model: "", params: { ratio: "16:9" } },
    };
    const prompt = await renderSlotPrompt(hero(), "multiview", {
      studio,
      viewSkillIds: [12],
      costume: " 不用 ",
    });
    expect(prompt).toBe("组装：assets_character_views");
    const body = fake().requests.find((r) => r.route === "step")!.body as Record<
      string,
      Record<string, unknown>
    >;
    expect(body.stepKey).toBe("assets_character_views");
    expect(body.viewSkillIds).toEqual([12]);
    expect(body.vars).toMatchObject({
      type: "character",
      name: "林岚",
      imageType: "多视图",
      slot: "多视图",
      gender: "女",
      age: "24",
      visual: findStylePreset("2d_pixel")!.prompt,
      aspectRatio: "16:9",
      costume: "不用",
    });
  });

  it("a failed server prompt gives the local one", async () => {
    fake().scripts.assets_character = [{ status: 500, msg: "维护中" }];
    useAppStore.getState().updateStudio(() => ({}));
    expect(await renderSlotPrompt(hero(), "main")).toBe(localSlotPrompt(hero(), "main"));
  });
});

describe("looseNameMatch", () => {
  it.each<[unknown, unknown, boolean]>([
    [" Roof ", "roof garden", true],
    ["屋顶花园", "花园", true],
    ["甲", "乙", false],
    ["", "roof", false],
    ["  ", "roof", false],
    [null, "roof", false],
  ])("%j and %j", (a, b, same) => {
    expect(looseNameMatch(a, b)).toBe(same);
  });
});

describe("style card pictures", () => {
  it("come from the maker's site, a full address unchanged, none without a thumbnail", () => {
    expect(stylePresetThumbnail(findStylePreset("2d_pixel"))).toMatch(
      new RegExp(`^${maker.base}/.+/2d_pixel\\.png$`),
    );
    expect(stylePresetThumbnail({ thumbnail: "https://cdn.example/x.png" })).toBe(
      "https://cdn.example/x.png",
    );
    expect(stylePresetThumbnail({ thumbnail: "" })).toBe("");
    expect(stylePresetThumbnail(null)).toBe("");
  });
});
