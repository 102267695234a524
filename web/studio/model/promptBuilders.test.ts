import { describe, expect, it } from "vitest";
import {
  annotateRefs,
  buildFl2vaPrompt,
  buildFramePrompt,
  buildI2vaPrompt,
  buildLocalPrompt,
  buildRef2vaPrompt,
  ensureNoPeople,
  musicLine,
  NO_PEOPLE_RULE,
  parseRatio,
  soundscapeLine,
  staticDescription,
  stripRefAnnotations,
  type PromptRef,
  type PromptSource,
} from "./promptBuilders";
import { defaultStudio, newCharacter } from "./studioMakers";
import type { Studio } from "./studioTypes";

function studioWith(): Studio {
  const s = defaultStudio();
  const jia = {
    ...newCharacter("甲"),
    id: "c1",
    age: "25岁",
    hairstyle: "短发",
    appearance: "黑色风衣，高挑",
    signatureProp: "银色怀表",
    identifyingMarks: "左脸疤痕",
  };
  const asset = (id: string, name: string, description = "") => ({
    id,
    name,
    description,
    refMedia: null,
    chainGroupId: null,
    status: "draft" as const,
    error: null,
    variants: [],
  });
  s.assets = {
    characters: [jia],
    scenes: [{ ...asset("sc1", "祠堂", "雨夜的老街，路灯昏黄。"), angles: [] }],
    props: [asset("p1", "怀表"), asset("p2", "灯笼")],
    voices: [],
  };
  return s;
}

describe("the first-frame prompt", () => {
  it("writes the reference line and the body with scene, people, props and ratio", () => {
    const source: PromptSource = {
      shotType: "近景",
      desc: "甲从巷口走到路灯下，缓缓抬头。",
      sceneId: "sc1",
      charIds: ["c1"],
      propIds: ["p2", "p1"],
    };
    const refs: PromptRef[] = [
      { n: 2, kind: "scene", name: "祠堂" },
      { n: 1, kind: "frame", name: "首帧" },
    ];
    expect(buildFramePrompt({ source, studio: studioWith(), refs })).toBe(
      "@1 首帧·首帧（画面起点以此为准）；@2 祠堂·场景（环境结构以此为准）。\n" +
        "近景，甲路灯下，抬头。环境：雨夜的老街，路灯昏黄。人物：25岁，短发，黑色风衣，高挑，银色怀表。道具：怀表、灯笼。画幅：9:16。",
    );
  });

  it("leaves the looks to a character reference, and falls back to the cast text", () => {
    const studio = studioWith();
    const withRef = buildFramePrompt({
      source: { desc: "站着", charIds: ["c1"] },
      studio,
      refs: [{ n: 1, kind: "character", name: "甲" }],
    });
    expect(withRef).toBe("@1 甲·角色形象（人物长相以此为准）。\n站着。画幅：9:16。");
    expect(
      buildFramePrompt({ source: { cast: ["乙"], charFallback: "人物特征：红衣少女" }, studio }),
    ).toBe("人物：红衣少女。画幅：9:16。");
    expect(buildFramePrompt({ source: { cast: ["甲"] }, studio })).toBe(
      "人物：25岁，短发，黑色风衣，高挑，银色怀表。画幅：9:16。",
    );
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["a bare age in years", { age: "29" }, "人物：29岁，左眉疤。"],
    ["an age stored as a number", { age: 29 }, "人物：29岁，左眉疤。"],
    ["an age about so many years", { age: "30多" }, "人物：30多岁，左眉疤。"],
    ["an age already in words", { age: "中年" }, "人物：中年，左眉疤。"],
    ["an age with its unit", { age: "29岁" }, "人物：29岁，左眉疤。"],
    ["blank features left out", { age: " ", hairstyle: "  " }, "人物：左眉疤。"],
  ])("says what each feature means: %s", (_, looks, people) => {
    const studio = defaultStudio();
    studio.assets.characters = [
      { ...newCharacter("周野"), id: "c1", identifyingMarks: "左眉疤", ...looks },
    ];
    expect(buildFramePrompt({ source: { charIds: ["c1"] }, studio })).toBe(`${people}画幅：9:16。`);
  });

  it("shortens the people segment to the budget of 200, or drops it", () => {
    const studio = defaultStudio();
    studio.assets.characters = [
      {
        ...newCharacter("甲"),
        id: "c1",
        age: "二十岁",
        hairstyle: "发".repeat(10),
        appearance: "衣".repeat(30),
        identifyingMarks: "疤".repeat(15),
      },
    ];
    // Budget: 200 − (150 + "。" + "画幅：9:16" + 4) = 38, so 34 characters of the features stay.
    const short = buildFramePrompt({ source: { desc: "字".repeat(150), charIds: ["c1"] }, studio });
    expect(short).toBe(
      `${"字".repeat(150)}。人物：二十岁，${"发".repeat(10)}，${"衣".repeat(19)}。画幅：9:16。`,
    );
    const dropped = buildFramePrompt({
      source: { desc: "字".repeat(200), charIds: ["c1"] },
      studio,
    });
    expect(dropped).toBe(`${"字".repeat(200)}。画幅：9:16。`);
    expect(dropped.length).toBeGreaterThan(200);
  });

  it("takes the movement out of a still's description", () => {
    expect(staticDescription("他顺着楼梯往上走，停在门口。")).toBe("他，停在门口");
    expect(staticDescription("慢慢")).toBe("慢慢");
  });
});

const walking: PromptSource = {
  shotType: "近景",
  sceneText: "客厅",
  motion: "甲转身走向门口。",
  endFrame: "甲站在门口。",
  fields: { cameraMove: "缓推" },
  utterances: [{ kind: "line", speaker: "甲", text: "走吧" }],
};
const SOUND =
  "overall_soundscape: Diegetic sound: door sound, enclosed indoor room tone with soft reverberation, matching the on-screen action.";
const MUSIC = "non_diegetic_music: Steady low pulse following the walking pace, slow tempo.";

describe("the video prompts", () => {
  it("i2va", () => {
    expect(
      buildI2vaPrompt({ source: walking, refs: [{ n: 1, kind: "frame", name: "首帧" }] }),
    ).toBe(
      [
        "For the target video, at 0.00 seconds into the target video, <Picture 1> (from [Shot 1]) is fully referenced.",
        "",
        "integrated_multimodal_description: [Shot 1] 甲转身走向门口；camera: 缓推；dialogue: 甲：走吧",
        SOUND,
        MUSIC,
      ].join("\n"),
    );
  });

  it("fl2va, with both frames and with the first only", () => {
    const body =
      "integrated_multimodal_description: [Shot 1] 甲转身走向门口；ending state: 甲站在门口；dialogue: 甲：走吧";
    const refs: PromptRef[] = [
      { n: 1, kind: "frame", name: "首帧" },
      { n: 2, kind: "tail", name: "本镜尾帧" },
    ];
    expect(buildFl2vaPrompt({ source: walking, refs })).toBe(
      [
        "For the target video, <Picture 1> (from [Shot 1] start) and <Picture 2> (from [Shot 1] end) are fully referenced. The motion must transition smoothly from <Picture 1> to <Picture 2>, ending exactly in the state shown in <Picture 2>.",
        "",
        body,
        SOUND,
        MUSIC,
      ].join("\n"),
    );
    expect(
      buildFl2vaPrompt({ source: walking, refs: refs.slice(0, 1) })
        .split("\n")
        .slice(0, 3),
    ).toEqual([
      "For the target video, at 0.00 seconds into the target video, <Picture 1> (from [Shot 1]) is fully referenced.",
      "",
      body,
    ]);
  });

  it("ref2va, over the references other than the frames", () => {
    const source: PromptSource = {
      index: 3,
      motion: "甲推开木门。",
      fields: { lighting: "昏暗烛光", emotion: "紧张。", cameraMove: "跟拍" },
    };
    const refs: PromptRef[] = [
      { n: 1, kind: "character", name: "甲" },
      { n: 2, kind: "scene", name: "祠堂" },
      { n: 3, kind: "prop", name: "灯笼" },
      { n: 4, kind: "audio", name: "甲的声音" },
      { n: 5, kind: "frame", name: "首帧" },
    ];
    const studio = studioWith();
    studio.assets.scenes[0].description = "阴暗的古老祠堂";
    studio.assets.characters[0].signatureProp = "";
    expect(buildRef2vaPrompt({ source, studio, refs })).toBe(
      [
        "subject_definitions:",
        "<Subject 1> is 甲 in <Picture 1>, with 短发, 黑色风衣，高挑, 左脸疤痕.",
        '<Subject 2> is the scene "祠堂" in <Picture 2>, with structure: 阴暗的古老祠堂.',
        '<Subject 3> is the prop "灯笼" in <Picture 3>, with appearance: 灯笼.',
        "summary: [reference generation] Generate a video shot based on the provided reference images.",
        "retention_analysis:",
        "<Subject 1> (甲): fully_preserved.",
        "<Subject 2> (祠堂): fully_preserved.",
        "<Subject 3> (灯笼): fully_preserved.",
        "<Subject 4> (甲的声音): fully_preserved.",
        "detailed_description: [S03] 昏暗烛光，紧张。甲推开木门。跟拍。",
        "overall_soundscape: Diegetic sound: door sound, matching the on-screen action.",
        "non_diegetic_music: Low sustained strings with a slow, tense pulse.",
      ].join("\n"),
    );
  });

  it("an empty source gives the fixed fallbacks", () => {
    expect(buildRef2vaPrompt({})).toBe(
      [
        "subject_definitions:",
        "No reference subjects provided.",
        "summary: [reference generation] Generate a video shot from text description only.",
        "retention_analysis:",
        "No reference subjects.",
        "detailed_description: [S01] 保持定格画面。",
        "overall_soundscape: Diegetic sound: mid-shot room tone with light fabric movement and soft surface resonance, matching the on-screen action.",
        "non_diegetic_music: N/A",
      ].join("\n"),
    );
    expect(buildI2vaPrompt({}).split("\n")[0]).toBe(
      "integrated_multimodal_description: [Shot 1] 保持定格画面。",
    );
  });

  it("buildLocalPrompt picks the builder by step and mode", () => {
    const refs: PromptRef[] = [{ n: 1, kind: "frame", name: "首帧" }];
    expect(buildLocalPrompt({ source: walking, refs, stepKey: "frame", mode: "i2va" })).toBe(
      buildFramePrompt({ source: walking, refs }),
    );
    expect(buildLocalPrompt({ source: walking, refs, mode: "i2va" })).toBe(
      buildI2vaPrompt({ source: walking, refs }),
    );
    expect(buildLocalPrompt({ source: walking, refs, mode: "fl2va" })).toBe(
      buildFl2vaPrompt({ source: walking, refs }),
    );
    expect(buildLocalPrompt({ source: walking, refs, mode: "t2i" })).toBe(
      buildRef2vaPrompt({ source: walking, refs }),
    );
  });
});

describe("the sound and music lines", () => {
  it.each<[string, PromptSource, string]>([
    [
      "rain outdoors",
      { sceneText: "室外下雨" },
      "rain pattering, open outdoor ambience with distant city activity",
    ],
    [
      "events before places, four at most",
      { sceneText: "室内，雨雪风雷，门" },
      "rain pattering, snow falling, wind, thunder",
    ],
    ["one phrase once", { sceneText: "雨", description: "雨" }, "rain pattering"],
  ])("soundscape of %s", (_, source, phrases) => {
    expect(soundscapeLine(source)).toBe(
      `Diegetic sound: ${phrases}, matching the on-screen action.`,
    );
  });

  it("without a cue the line comes from the shot type and the movement", () => {
    expect(soundscapeLine({ shotType: "特写", motion: "他跑开", dialogue: "快！" })).toBe(
      "Diegetic sound: tight close-up room tone with faint breath and cloth rustle, with paced footsteps and cloth movement under the spoken lines, matching the on-screen action.",
    );
    expect(soundscapeLine({ shotType: "大远景", description: "她抬手" })).toBe(
      "Diegetic sound: wide open ambience with distant air movement and faint background activity, with subtle cloth movement and a light body shift, matching the on-screen action.",
    );
  });

  it.each<[string, PromptSource, string]>([
    [
      "a mood keyword",
      { fields: { emotion: "温馨" } },
      "Warm pad and soft piano, gentle mid tempo.",
    ],
    ["no lines and no mood", { motion: "挥手" }, "N/A"],
    [
      "lines while sitting",
      { motion: "坐下", dialogue: "嗯" },
      "Very slow ambient pad with long sustained tones.",
    ],
    [
      "lines otherwise",
      { motion: "挥手", dialogue: "嗯" },
      "Restrained ambient bed with a steady slow pulse.",
    ],
  ])("music of %s", (_, source, line) => {
    expect(musicLine(source)).toBe(line);
  });
});

describe("references named in a prompt", () => {
  const refs: PromptRef[] = [
    { n: 1, kind: "character", name: "小明" },
    { n: 2, kind: "scene", name: "客厅" },
    { n: 3, kind: "prop", name: "剑" },
    { n: 4, kind: "audio", name: "小明" },
  ];
  const annotated = "@1（小明）走进@2（客厅）。\n参照：@3（剑）为道具参照。";

  it("annotates the mentioned references and lists the others, never audio", () => {
    expect(annotateRefs("小明走进客厅。", refs)).toBe(annotated);
    expect(annotateRefs("  ", refs)).toBe("");
    expect(annotateRefs("@1（小明）看着小明", refs.slice(0, 1))).toBe("@1（小明）看着小明");
    expect(annotateRefs("@[ 客 ]里很暗", refs.slice(1, 2))).toBe(
      "@2（客）里很暗\n参照：@2（客厅）为场景参照。",
    );
    expect(annotateRefs("@[路人]走过", refs)).toContain("路人走过");
  });

  it("strip then annotate gives the same prompt back", () => {
    expect(stripRefAnnotations(annotated)).toBe("小明走进客厅。");
    expect(annotateRefs(stripRefAnnotations(annotated), refs)).toBe(annotated);
    expect(
      stripRefAnnotations(
        "参考：旧行\n人物特征：短发\n@1（小明）坐下\n参照：@2（客厅）为场景参照。",
      ),
    ).toBe("小明坐下");
  });
});

describe("small pieces", () => {
  it("ensureNoPeople adds the rule once", () => {
    expect(ensureNoPeople("")).toBe(NO_PEOPLE_RULE);
    expect(ensureNoPeople("空旷的街道。")).toBe(`空旷的街道。${NO_PEOPLE_RULE}`);
    expect(ensureNoPeople(ensureNoPeople("空旷的街道."))).toBe(`空旷的街道。${NO_PEOPLE_RULE}`);
    expect(ensureNoPeople("禁止出现人物的街道")).toBe("禁止出现人物的街道");
    expect(ensureNoPeople("Empty street, NO PEOPLE")).toBe("Empty street, NO PEOPLE");
  });

  it.each<[string, number | null]>([
    ["16:9", 16 / 9],
    [" 4 × 3 ", 4 / 3],
    ["1.5：1", 1.5],
    ["1920x1080", 16 / 9],
    ["16:9 推荐", null],
    ["auto", null],
    ["1:0", null],
  ])("parseRatio(%j)", (text, ratio) => {
    expect(parseRatio(text)).toBe(ratio);
  });
});
