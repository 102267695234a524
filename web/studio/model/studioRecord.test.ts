import { afterEach, describe, expect, it, vi } from "vitest";
import { nextStudioStep, normalizeStudio, stepDoneFromState } from "./studioRecord";
import { appendPromptHistory, parseEpisodeRange } from "./characterRepair";
import { defaultStudio, newCharacter, newEpisode } from "./studioMakers";
import { newShot } from "./shotRepair";
import type { Studio } from "./studioTypes";
import {
  lineVoiceGroups,
  parseDialogueLines,
  readDialogue,
  shotNumber,
  stageForEpisode,
} from "./studioText";

const load = (studio: unknown) => normalizeStudio(JSON.parse(JSON.stringify(studio)));
const ep = (id: string, extra = {}) => ({
  id,
  index: 1,
  title: "t",
  synopsis: "",
  script: "",
  status: "draft",
  ...extra,
});

describe("the repair of a stored studio record", () => {
  const char = (extra: object) => ({ id: "c1", name: "阿青", ...extra });
  it.each<[string, unknown, (s: Studio) => unknown, unknown]>([
    ["null", null, (s) => s, defaultStudio()],
    ["a number", 5, (s) => s, defaultStudio()],
    ["a list", [1], (s) => s.stepDone, defaultStudio().stepDone],
    [
      "ratio 1:1",
      { projectConfig: { aspectRatio: "1:1" } },
      (s) => s.projectConfig.aspectRatio,
      "9:16",
    ],
    [
      "ratio 16:9",
      { projectConfig: { aspectRatio: "16:9" } },
      (s) => s.projectConfig.aspectRatio,
      "16:9",
    ],
    ["no ratio", { projectConfig: {} }, (s) => s.projectConfig.aspectRatio, "9:16"],
    [
      "type NARR",
      { projectConfig: { creative_type: "NARR" } },
      (s) => s.projectConfig.creative_type,
      "narr",
    ],
    [
      "an unknown type",
      { projectConfig: { creative_type: "x" } },
      (s) => s.projectConfig.creative_type,
      "drama",
    ],
    ["count 0", { projectConfig: { episodeCount: 0 } }, (s) => s.projectConfig.episodeCount, 0],
    ["no count", { projectConfig: {} }, (s) => s.projectConfig.episodeCount, 0],
    [
      "answers waiting for their page: known features with text only",
      { keptReplies: { outline: "{}", episodes: "", storyboard: "x", extract_scenes: 3 } },
      (s) => s.keptReplies,
      { outline: "{}" },
    ],
    ["no answer waiting", { keptReplies: { episodes: "" } }, (s) => "keptReplies" in s, false],
    ["count -3", { projectConfig: { episodeCount: -3 } }, (s) => s.projectConfig.episodeCount, 0],
    ["no duration", { projectConfig: {} }, (s) => s.projectConfig.episodeDuration, 90],
    [
      "a generating slot with two pictures",
      {
        assets: {
          characters: [
            char({ slots: { main: { status: "generating", media: ["a.png", "b.png"] } } }),
          ],
        },
      },
      (s) => s.assets.characters[0].slots.main,
      {
        status: "done",
        media: ["a.png", "b.png"],
        selectedMedia: "a.png",
        nodeId: null,
        error: null,
      },
    ],
    [
      "a generating slot without pictures",
      { assets: { characters: [char({ slots: { main: { status: "generating", media: [] } } })] } },
      (s) => s.assets.characters[0].slots.main.status,
      "draft",
    ],
    [
      "no slots but a done refMedia",
      { assets: { characters: [char({ refMedia: "r.png", status: "done" })] } },
      (s) => [s.assets.characters[0].slots.main, s.assets.characters[0].refMedia],
      [
        { status: "done", media: ["r.png"], selectedMedia: "r.png", nodeId: null, error: null },
        "r.png",
      ],
    ],
    [
      "a voice id",
      { assets: { characters: [char({ voiceId: "v1" })] } },
      (s) => s.assets.characters[0].slots.voice.status,
      "selected",
    ],
    [
      "stage 3至8, 8-3 and none",
      {
        assets: {
          characters: [
            char({
              stageAppearances: [
                { episodeRange: "3至8" },
                { episodeRange: "8-3" },
                { stageName: "x" },
              ],
            }),
          ],
        },
      },
      (s) => s.assets.characters[0].stageAppearances.map((a) => [a.episodeFrom, a.episodeTo]),
      [
        [3, 8],
        [3, 8],
        [1, 9999],
      ],
    ],
    [
      "a short 参照： frame prompt and a long one",
      {
        episodes: [ep("e1")],
        shots: [
          { id: "s1", episodeId: "e1", framePrompt: " 参照：图1 " },
          { id: "s2", episodeId: "e1", framePrompt: "参照：" + "长".repeat(60) },
        ],
      },
      (s) => s.shots.map((x) => x.framePrompt.length),
      [0, 63],
    ],
    [
      "a shot of a deleted episode",
      {
        episodes: [ep("e1")],
        shots: [
          { id: "s1", episodeId: "gone" },
          { id: "s2", episodeId: "e1" },
        ],
      },
      (s) => s.shots.map((x) => x.id),
      ["s2"],
    ],
    [
      "a shot with refs and no frame image",
      { episodes: [ep("e1")], shots: [{ id: "s1", episodeId: "e1", refs: ["f.png", 3] }] },
      (s) => [s.shots[0].frameImage, s.shots[0].refs],
      ["f.png", ["f.png"]],
    ],
    [
      "an outline of logline and synopsis",
      { outline: { logline: "复仇", synopsis: "她回来了" } },
      (s) => s.outline.text,
      "主线：复仇\n\n她回来了",
    ],
  ])("%s", (_, stored, pick, expected) => {
    expect(pick(load(stored))).toEqual(expected);
  });

  it("a new record keeps one episode planned while a stored record without a count reads 0", () => {
    expect(defaultStudio().projectConfig.episodeCount).toBe(1);
    expect(normalizeStudio({}).projectConfig.episodeCount).toBe(0);
  });

  it("settles every status left in flight, since nothing ends it after a reload", () => {
    const asset = (status: string, refMedia?: string) => ({
      id: `a-${status}-${refMedia}`,
      status,
      refMedia,
    });
    const s = load({
      episodes: [ep("e1")],
      assets: {
        characters: [
          { id: "c1", name: "甲", status: "generating", refMedia: "c.png" },
          { id: "c2", name: "乙", status: "generating" },
        ],
        scenes: [
          {
            ...asset("generating", "s.png"),
            angles: [asset("generating", "g.png"), asset("generating")],
            variants: [asset("generating")],
          },
          asset("generating"),
        ],
        props: [asset("generating", "p.png"), asset("failed")],
        voices: [asset("generating")],
      },
      shots: [
        { id: "q1", episodeId: "e1", status: "queued", versions: [{ p: "v.mp4", t: 1 }] },
        { id: "q2", episodeId: "e1", status: "generating", frameImage: "f.png" },
        { id: "q3", episodeId: "e1", status: "queued" },
        { id: "q4", episodeId: "e1", status: "failed" },
      ],
    });
    const a = s.assets;
    expect({
      characters: a.characters.map((c) => c.status),
      scenes: a.scenes.map((x) => x.status),
      angles: a.scenes[0].angles.map((x) => x.status),
      variants: a.scenes[0].variants.map((x) => x.status),
      props: a.props.map((x) => x.status),
      voices: a.voices.map((x) => x.status),
      shots: s.shots.map((x) => x.status),
    }).toEqual({
      characters: ["done", "draft"],
      scenes: ["done", "draft"],
      angles: ["done", "draft"],
      variants: ["draft"],
      props: ["done", "failed"],
      voices: ["draft"],
      shots: ["done", "framed", "draft", "failed"],
    });
  });

  it("the page's own reads keep the runs in flight, and a load after them still settles the same record", () => {
    const live = {
      assets: {
        characters: [
          { id: "c1", name: "甲", slots: { main: { status: "generating", media: [] } } },
        ],
        scenes: [
          {
            id: "s1",
            name: "天台",
            status: "generating",
            angles: [{ id: "g1", status: "generating" }],
          },
        ],
        voices: [{ id: "v1", name: "甲", status: "generating" }],
      },
      episodes: [ep("e1")],
      shots: [{ id: "sh1", episodeId: "e1", status: "queued", refs: ["f.png"] }],
    };
    const read = normalizeStudio(live, { keepRuns: true });
    const statuses = (s: typeof read) => [
      s.assets.characters[0].slots.main.status,
      s.assets.scenes[0].status,
      s.assets.scenes[0].angles[0].status,
      s.assets.voices[0].status,
      s.shots[0].status,
    ];
    expect(statuses(read)).toEqual([
      "generating",
      "generating",
      "generating",
      "generating",
      "queued",
    ]);
    // what is written to storage settles, and the page's next read is not answered from that
    expect(statuses(normalizeStudio(live))).toEqual(["draft", "draft", "draft", "draft", "framed"]);
    expect(statuses(normalizeStudio(live, { keepRuns: true }))).toEqual(statuses(read));
  });

  it("repairs inner elements: junk members become their defaults, __proto__ stays a plain key", () => {
    const s = load({
      episodes: [null, 7, ep("e1")],
      assets: {
        characters: [null, { id: "c1", name: { x: 1 }, variants: [null, { label: 3 }], age: 40 }],
      },
      shots: [
        null,
        {
          id: "s1",
          episodeId: "e1",
          utterances: [null, "台词", { speaker: { a: 1 }, text: ["x"], speakerId: 12 }],
          versions: [null, { p: 5 }, { p: "v.mp4", t: "x" }],
          fields: { camera: "推", n: 2, b: true, o: { a: 1 }, ["__proto__"]: "p" },
          costume: { " 甲 ": " 红衣 ", 乙: 3, "": "x" },
          motionBackup: { motion: 1, needsEndFrame: "yes" },
          cast: ["甲", null, ""],
        },
      ],
      featureModelPrefs: { outline: "k", bad: {}, ["__proto__"]: "p" },
      pipelineNodes: { a: "n1", b: 3, c: null },
    });
    expect(s.episodes.map((e) => e.id)).toEqual(["e1"]);
    expect(s.assets.characters).toHaveLength(2);
    expect(s.assets.characters[0].name).toBe("未命名角色");
    expect(s.assets.characters[1]).toMatchObject({ name: "未命名角色", age: "" });
    expect(s.assets.characters[1].variants).toMatchObject([{ label: "变装", status: "draft" }]);
    const shot = s.shots[0];
    expect(shot.utterances).toEqual([{ kind: "line", speakerId: "12", speaker: "", text: "" }]);
    expect(shot.versions).toEqual([
      { p: "5", t: 0 },
      { p: "v.mp4", t: 0 },
    ]);
    expect(shot.fields).toEqual({ camera: "推", n: "2", b: "true", ["__proto__"]: "p" });
    expect(Object.getPrototypeOf(shot.fields)).toBe(Object.prototype);
    expect(Object.getPrototypeOf(s.featureModelPrefs)).toBe(Object.prototype);
    expect(shot.costume).toEqual({ 甲: "红衣" });
    expect(shot.motionBackup).toEqual({
      motion: "",
      endFrame: "",
      needsEndFrame: false,
      needsEndFrameSource: "",
    });
    expect(shot.cast).toEqual(["甲"]);
    expect(s.featureModelPrefs).toEqual({ outline: "k", ["__proto__"]: "p" });
    expect(s.pipelineNodes).toEqual({ a: "n1", b: 3, c: null });
  });

  // Every JSON type at every field of a full record, at the top and one level down.
  const JSON_VALUES: unknown[] = [
    null,
    true,
    0,
    -1.5,
    "",
    "x",
    [],
    [null, 1, "a", {}],
    {},
    { __proto__: 1 },
  ];
  const full = (): Record<string, unknown> => {
    const s = JSON.parse(JSON.stringify(defaultStudio()));
    s.episodes = [ep("e1", { script: "【场景" })];
    s.assets.characters = [JSON.parse(JSON.stringify(newCharacter("甲")))];
    s.assets.scenes = [{ id: "sc", angles: [{ id: "g" }], variants: [{ id: "v" }] }];
    s.assets.voices = [{ id: "v1", refAudio: "a.wav" }];
    s.shots = [JSON.parse(JSON.stringify(newShot({ episodeId: "e1", index: 1 })))];
    s.shots[0].utterances = [{ kind: "line", text: "话" }];
    s.shots[0].versions = [{ p: "v.mp4", t: 1 }];
    return s;
  };
  it("never throws for any JSON value at any field, and repairs twice to the same record", () => {
    const paths: string[][] = [];
    const walk = (v: unknown, path: string[]) => {
      if (path.length > 0) paths.push(path);
      if (v && typeof v === "object" && path.length < 5)
        for (const [k, x] of Object.entries(v)) walk(x, [...path, k]);
    };
    walk(full(), []);
    for (const path of paths)
      for (const value of JSON_VALUES) {
        const s = full();
        // eslint-disable-next-line @typescript-eslint/no-explicit-any -- walks a repaired record by path
        let at: any = s;
        for (const k of path.slice(0, -1)) at = at[k];
        at[path[path.length - 1]] = value;
        const once = load(s);
        expect(load(once), path.join(".")).toEqual(once);
        expect(stepDoneFromState(once)).toBeTypeOf("object");
      }
  });

  it("gives one input object the same record, and never changes its input", () => {
    const stored = full();
    const copy = JSON.parse(JSON.stringify(stored));
    const a = normalizeStudio(stored);
    expect(normalizeStudio(stored)).toBe(a);
    expect(normalizeStudio(a)).toBe(a);
    expect(stored).toEqual(copy);
  });
});

describe("step marks", () => {
  const withChars = (chars: object[]) => load({ assets: { characters: chars } });
  it.each<[string, unknown, Record<string, boolean>]>([
    ["an outline text", { outline: { text: "大纲" } }, { creative: true, outline: true }],
    [
      "a pending source",
      { pendingSource: { type: "idea", text: "想法" } },
      { creative: true, outline: false },
    ],
    ["a script", { episodes: [ep("e1", { script: "x" })] }, { script: true }],
    ["extras only", withChars([{ name: "路人", role: "群演" }]), { assets: true }],
    ["a lead without a picture", withChars([{ name: "甲", role: "男主角" }]), { assets: false }],
    ["no characters", {}, { assets: false }],
    [
      "one shot",
      { episodes: [ep("e1")], shots: [{ id: "s", episodeId: "e1" }] },
      { storyboard: true, film: true },
    ],
  ])("%s", (_, studio, marks) => {
    expect(stepDoneFromState(load(studio))).toMatchObject(marks);
  });

  it("recommends assets while a lead has no picture, whatever the stored mark", () => {
    const s = load({
      outline: { text: "大纲" },
      episodes: [ep("e1", { script: "x" })],
      assets: { characters: [{ name: "甲" }] },
      stepDone: { assets: true },
    });
    expect(nextStudioStep(s)).toBe("assets");
    const done = {
      ...s,
      stepDone: Object.fromEntries(Object.keys(s.stepDone).map((k) => [k, true])),
    };
    done.assets = { ...s.assets, characters: [] };
    expect(nextStudioStep({ ...done, assets: { ...s.assets, characters: [] } })).toBe("assets");
    expect(
      nextStudioStep({
        ...done,
        assets: { ...s.assets, characters: [{ name: "路人", role: "群演" }] },
      }),
    ).toBeNull();
    expect(nextStudioStep(load({ pendingSource: { type: "idea", text: "x" } }))).toBe("outline");
  });
});

describe("text helpers", () => {
  afterEach(() => vi.useRealTimers());

  it("appendPromptHistory: one entry per text and source, the last 50 kept, input unchanged", () => {
    const h1 = appendPromptHistory([], "  红衣  ", "ai");
    expect(h1).toMatchObject([{ text: "红衣", source: "ai" }]);
    expect(appendPromptHistory(h1, "红衣", "ai")).toBe(h1);
    const h2 = appendPromptHistory(h1, "红衣", "generate");
    expect(h2.map((e) => e.source)).toEqual(["ai", "generate"]);
    expect(h1).toHaveLength(1);
    expect(appendPromptHistory(h2, "  ", "ai")).toBe(h2);
    expect(appendPromptHistory([], "x", "bogus")[0].source).toBe("manual");
    let h = h2;
    for (let i = 0; i < 51; i++) h = appendPromptHistory(h, `p${i}`, "manual");
    expect(h).toHaveLength(50);
    expect(h[49].text).toBe("p50");
    expect(new Set(h.map((e) => e.id)).size).toBe(50);
  });

  it.each<[unknown, unknown]>([
    ["3至8", { from: 3, to: 8 }],
    ["第 2 ～ 5 集", { from: 2, to: 5 }],
    ["8—3", { from: 8, to: 3 }],
    ["10到12", { from: 10, to: 12 }],
    ["第7集", { from: 7, to: 7 }],
    ["全集", null],
    [12, null],
  ])("parseEpisodeRange(%j)", (text, range) => {
    expect(parseEpisodeRange(text)).toEqual(range);
  });

  it.each([0, -1, "3", Number.NaN])("stageForEpisode(%j) gives none", (no) => {
    const c = load({
      assets: { characters: [{ name: "甲", stageAppearances: [{ description: "少年" }] }] },
    }).assets.characters[0];
    expect(stageForEpisode(c, no)).toBeNull();
    expect(stageForEpisode(c, 4)?.description).toBe("少年");
  });

  it("parseDialogueLines: noted known speaker, unknown speaker, plain line", () => {
    const chars = [{ ...newCharacter("林夏"), id: "c-lin" }];
    const text = "（冷笑）林夏：你来了。\r\n\n旁白: 夜深了\n他推门而入\n无话：  ";
    expect(parseDialogueLines(text, chars)).toEqual([
      { kind: "line", speakerId: "c-lin", speaker: "林夏", text: "你来了。" },
      { kind: "line", speakerId: null, speaker: "旁白", text: "夜深了" },
      { kind: "line", speakerId: null, speaker: "", text: "他推门而入" },
      { kind: "line", speakerId: null, speaker: "", text: "无话：" },
    ]);
  });

  it("lineVoiceGroups: two speakers sharing a voice make one group; lines without a voice are left out", () => {
    const s = load({
      episodes: [ep("e1")],
      assets: {
        characters: [
          { id: "a", name: "甲", voiceId: "v1" },
          { id: "b", name: "乙", voiceId: "v1" },
          { id: "c", name: "丙", voiceId: "v2" },
          { id: "d", name: "丁" },
        ],
        voices: [
          { id: "v1", name: "男声", refAudio: "v1.wav" },
          { id: "v2", name: "空" },
        ],
      },
    });
    const shot = newShot({
      episodeId: "e1",
      index: 1,
      utterances: [
        { speakerId: "a", speaker: "甲", text: "一" },
        { speakerId: null, speaker: "乙", text: "二" },
        { speakerId: null, speaker: "丙", text: "三" },
        { speakerId: null, speaker: "丁", text: "四" },
        { speakerId: "a", speaker: "甲", text: "  " },
      ],
    });
    expect(lineVoiceGroups(s, shot)).toEqual([
      { name: "甲", sample: "v1.wav", lines: ["一", "二"], voice: s.assets.voices[0] },
    ]);
    const solo = newShot({
      episodeId: "e1",
      index: 2,
      cast: ["乙"],
      utterances: [{ speaker: "", text: "独白" }],
    });
    expect(lineVoiceGroups(s, solo).map((g) => [g.name, g.lines])).toEqual([["乙", ["独白"]]]);
  });

  it("newEpisode names an untitled episode by its number", () => {
    expect(newEpisode(4)).toMatchObject({
      index: 4,
      title: "第 4 集",
      status: "draft",
      script: "",
    });
  });
});

describe("shotNumber", () => {
  it.each<[number, string]>([
    [1, "S01"],
    [7, "S07"],
    [12, "S12"],
    [123, "S123"],
  ])("%i reads %s", (n, label) => {
    expect(shotNumber(n)).toBe(label);
  });
});

describe("the repair read again", () => {
  // As a load, a save and the next load see it: the stored JSON text, parsed.
  const fromText = (text: string) => normalizeStudio(JSON.parse(text));
  const again = (s: Studio) => normalizeStudio(JSON.parse(JSON.stringify(s)));
  const numbersOf = (v: unknown): number[] =>
    typeof v === "number"
      ? [v]
      : v && typeof v === "object"
        ? Object.values(v).flatMap(numbersOf)
        : [];
  const character = (slot: string, ref = "null") =>
    `{"assets": {"characters": [{"id": "c1", "name": "林夏", "status": "done", "refMedia": ${ref}, "slots": {"main": ${slot}}}]}}`;

  it.each<[string, string]>([
    [
      "a chosen main picture missing from its slot's empty list",
      character('{"status": "done", "media": [], "selectedMedia": "assets/x.png"}'),
    ],
    [
      "the same with another main picture stored",
      character('{"media": [], "selectedMedia": "assets/x.png"}', '"assets/y.png"'),
    ],
    [
      "a chosen picture missing from a list of others",
      character('{"media": ["assets/a.png"], "selectedMedia": "assets/x.png"}'),
    ],
  ])("is stable for %s, and keeps the chosen picture in the slot's list", (_, stored) => {
    const once = fromText(stored);
    const main = once.assets.characters[0].slots.main;
    expect(main.media).toContain(main.selectedMedia);
    expect(once.assets.characters[0].refMedia).toBe("assets/x.png");
    expect(again(once)).toEqual(once);
  });

  it.each<[string, string, (s: Studio) => unknown, unknown]>([
    [
      "a 400-digit episode range",
      `{"assets": {"characters": [{"id": "c1", "stageAppearances": [{"episodeRange": "${"9".repeat(400)}-3"}]}]}}`,
      (s) => s.assets.characters[0].stageAppearances[0],
      { episodeFrom: 1, episodeTo: 9999 },
    ],
    [
      "1e999 among a step's parameters",
      '{"projectConfig": {"stepDefaults": {"frame": {"model": "m", "params": {"seed": 1e999, "ratio": "16:9", "list": [1e999, 2]}}}}}',
      (s) => s.projectConfig.stepDefaults.frame.params,
      { ratio: "16:9", list: [2] },
    ],
    [
      "-1e999 in a shot's state",
      '{"episodes": [{"id": "e1"}], "shots": [{"id": "s1", "episodeId": "e1", "state": {"level": -1e999, "mood": "冷"}}]}',
      (s) => s.shots[0].state,
      { mood: "冷" },
    ],
    [
      "1e999 in the canvas mirror",
      '{"pipelineNodes": {"script": {"x": 1e999, "input": "n1"}}}',
      (s) => s.pipelineNodes,
      { script: { input: "n1" } },
    ],
  ])("drops or bounds %s", (_, stored, pick, expected) => {
    const once = fromText(stored);
    expect(pick(once)).toMatchObject(expected as object);
    expect(numbersOf(once).every(Number.isFinite)).toBe(true);
    expect(again(once)).toEqual(once);
  });
});

describe("dialogue in the shapes models send", () => {
  const both = [
    { role: "林夏", line: "我回来了。" },
    { role: "周野", line: "十年了。" },
  ];
  it.each<[string, unknown, { role: string; line: string }[], number]>([
    ["a list of role and line", both, both, 0],
    ["one text of lines", "林夏：我回来了。\n周野：十年了。", both, 0],
    ["a list of such texts", ["林夏：我回来了。", "周野：十年了。"], both, 0],
    ["a list of texts holding two lines each", ["林夏：我回来了。\n周野：十年了。"], both, 0],
    [
      "speaker and text",
      [
        { speaker: "林夏", text: "我回来了。" },
        { character: "周野", content: "十年了。" },
      ],
      both,
      0,
    ],
    [
      "pairs",
      [
        ["林夏", "我回来了。"],
        ["周野", "十年了。"],
      ],
      both,
      0,
    ],
    ["a record from speaker to line", { 林夏: "我回来了。", 周野: "十年了。" }, both, 0],
    [
      "a list of one-line speaker records, in order",
      [{ 林夏: "我回来了。" }, { 周野: "十年了。" }],
      both,
      0,
    ],
    [
      "one-line records beside other shapes, an empty one counted",
      [{ 林夏: "我回来了。" }, { 周野: "" }, "周野：十年了。"],
      both,
      1,
    ],
    ["a line without a speaker", ["（风声）"], [{ role: "", line: "（风声）" }], 0],
    ["entries without a line, counted", [{ role: "林夏" }, 7, "周野：十年了。"], [both[1]], 2],
    ["nothing", undefined, [], 0],
  ])("%s", (_, value, lines, unread) => {
    expect(readDialogue(value)).toEqual({ lines, unread });
  });
});
