import { describe, expect, it } from "vitest";
import { defaultStudio, newCharacter } from "../model/studioMakers";
import { normalizeAssets } from "../model/characterRepair";
import type { Character, Studio } from "../model/studioTypes";
import { findStylePreset, type StylePreset } from "../model/visualStyles";
import {
  assetListLines,
  buildCastRows,
  castFieldRows,
  castRole,
  clampCustomDuration,
  clampEpisodeCount,
  composeOutlineText,
  formatOutlineText,
  formatScriptText,
  mergeCharacterProfiles,
  parseCharacterProfiles,
  parseEpisodePlan,
  parseOutlineReply,
  parseProposals,
  parseScriptReply,
  recommendStyle,
  roleBadgeClass,
  sceneCount,
  splitLookAnchor,
  splitOutlineText,
  submittedSource,
  syncOutlineCast,
  type CastRow,
  castBrief,
} from "./storyRules";

const J = (v: unknown) => "好的，结果如下：\n```json\n" + JSON.stringify(v) + "\n```";
const char = (fields: Partial<Character>): Character => ({ ...newCharacter(), ...fields });
const withStyle = (id: string | null): Studio => {
  const s = defaultStudio();
  s.projectConfig.visualStyleId = id;
  return s;
};

describe("creative wizard rules", () => {
  it.each([
    ["", 0],
    ["  ", 0],
    ["0", 1],
    ["1", 1],
    ["75", 60],
    ["12", 12],
    ["abc", 0],
  ])("episode count %j gives %d", (input, out) => expect(clampEpisodeCount(input)).toBe(out));

  it.each([
    ["7", 15],
    ["900", 600],
    ["120", 120],
    ["x", 90],
    ["", 90],
  ])("custom duration %j gives %d", (input, out) => expect(clampCustomDuration(input)).toBe(out));

  it.each([
    ["idea", "字".repeat(199), "idea", 199, false],
    ["idea", "字".repeat(200), "paste", 200, false],
    ["file", "短", "file", 1, false],
    ["idea", "字".repeat(60_000), "paste", 50_000, true],
  ])("kind %s with %#: type %s", (kind, text, type, length, cut) => {
    const s = submittedSource(kind, text);
    expect([s.type, s.text.length, s.cut]).toEqual([type, length, cut]);
  });

  it.each([
    [
      "a list of four gives three",
      [{ title: "甲" }, { title: "乙" }, { title: "丙" }, { title: "丁" }],
      ["甲", "乙", "丙"],
    ],
    ["directions member", { directions: [{ title: " 甲 ", hook: " 钩 " }] }, ["甲"]],
    ["untitled ones are dropped", [{ title: "" }, { synopsis: "x" }, { title: "乙" }], ["乙"]],
  ])("parseProposals: %s", (_, reply, titles) => {
    expect(parseProposals(J(reply)).map((p) => p.title)).toEqual(titles);
  });

  it("parseProposals reads the fields trimmed and the setting only when a record", () => {
    const [a, b] = parseProposals(
      J([
        { title: "甲", synopsis: " 简 ", conflict: " 冲 ", hook: 3, setting: { genre: " 都市 " } },
        { title: "乙", setting: "港风" },
      ]),
    );
    expect(a).toEqual({
      title: "甲",
      synopsis: "简",
      conflict: "冲",
      hook: "3",
      setting: { genre: "都市", region: "", era: "", people: "", language: "", visual: "" },
    });
    expect(b.setting).toBeNull();
  });

  it.each([
    ["all untitled", [{ synopsis: "x" }, { title: "  " }]],
    ["an object without directions", { title: "甲" }],
    ["an empty list", []],
  ])("parseProposals fails for %s", (_, reply) => {
    expect(() => parseProposals(J(reply))).toThrow("提案结果为空");
  });

  const presets = [
    { id: "a", name: "水墨", description: "淡雅留白" },
    { id: "b", name: "赛博", description: "霓虹" },
    { id: "c", name: "霓虹", description: "夜景" },
  ] as StylePreset[];
  it.each([
    ["a name match", { title: "水墨江湖", synopsis: "" }, "a"],
    ["a description match alone", { title: "淡雅留白", synopsis: "" }, null],
    ["name and description beat a name", { title: "霓虹 赛博", synopsis: "" }, "b"],
    ["ties keep the table order", { title: "霓虹与水墨", synopsis: "" }, "a"],
    ["white space and case ignored", { title: "水 墨", synopsis: "" }, "a"],
    ["no proposal", null, null],
  ])("recommendStyle: %s", (_, proposal, id) => {
    expect(recommendStyle(proposal, presets)?.id ?? null).toBe(id);
  });

  it("recommends a built-in preset named in the title", () => {
    expect(recommendStyle({ title: "3D玄幻：剑来", synopsis: "" })?.id).toBe("3d_xuanhuan");
  });
});

describe("outline text", () => {
  const reply = {
    title: "剧",
    logline: "L",
    synopsis: "S",
    characters: [{ name: "A", role: "男主角", look: "高个", anchor: "红围巾" }],
  };
  const golden = "主线：L\n\nS\n\n角色：\nA（男主角）：高个；视觉锚点：红围巾";

  it("formats the reply and carries the cast into the library (the 男主角 case)", () => {
    const parsed = parseOutlineReply(J(reply));
    expect(formatOutlineText(parsed)).toBe(golden);
    const { assets, added } = syncOutlineCast(normalizeAssets({}), parsed);
    expect(added).toBe(1);
    const a = assets.characters[0];
    expect(a.description).toBe("男主角；高个；视觉锚点：红围巾");
    expect(splitLookAnchor(a.description, "男主角")).toEqual({ look: "高个", anchor: "红围巾" });
    // A card edit rebuilds the cast from the library: the role comes twice.
    expect(composeOutlineText("L2", "S", assets.characters)).toBe(
      "主线：L2\n\nS\n\n角色：\nA（男主角）：男主角；高个；视觉锚点：红围巾",
    );
  });

  it.each([
    [{ logline: "L" }, "主线：L"],
    [{ synopsis: "S" }, "S"],
    [{ characters: [{ name: "B" }] }, "角色：\nB"],
    [{ characters: [{ name: "B", anchor: "痣" }] }, "角色：\nB：视觉锚点：痣"],
    [{ characters: [{ name: "B", role: "女配", look: "短发" }] }, "角色：\nB（女配）：短发"],
  ])("formatOutlineText %j", (r, text) => {
    expect(formatOutlineText(parseOutlineReply(J(r)))).toBe(text);
  });

  it.each([
    ["only a title", { title: "剧" }],
    ["nameless characters", { characters: [{ role: "男主角" }] }],
    ["a list", [1, 2]],
  ])("parseOutlineReply fails for %s", (_, r) => {
    expect(() => parseOutlineReply(J(r))).toThrow("大纲结果为空");
  });

  it("parseOutlineReply keeps the setting only when a record", () => {
    expect(parseOutlineReply(J({ logline: "L", setting: { people: " 东亚 " } })).setting).toEqual({
      genre: "",
      region: "",
      era: "",
      people: "东亚",
      language: "",
      visual: "",
    });
    expect(parseOutlineReply(J({ logline: "L", setting: "x" })).setting).toBeNull();
  });

  it.each([
    [golden, { logline: "L", synopsis: "S" }],
    ["主线：L\n\n\n\n简介： S \n\n第三段", { logline: "L", synopsis: "S" }],
    ["角色：\nA\n\n主线：L", { logline: "", synopsis: "" }],
    ["只有简介", { logline: "", synopsis: "只有简介" }],
    ["S1\n\n主线：L", { logline: "L", synopsis: "S1" }],
    ["", { logline: "", synopsis: "" }],
  ])("splitOutlineText %j", (text, out) => expect(splitOutlineText(text)).toEqual(out));

  it("composeOutlineText leaves out empty parts", () => {
    expect(composeOutlineText("", "S", [])).toBe("S");
    expect(composeOutlineText("L", "", [char({ name: "乙", description: "" })])).toBe(
      "主线：L\n\n角色：\n乙",
    );
  });
});

describe("syncOutlineCast", () => {
  it.each([
    [
      "a same-named character only gets an empty description",
      [char({ name: "A", description: "" }), char({ name: "B", description: "旧" })],
      [
        { name: "A", role: "男主角", look: "", anchor: "" },
        { name: "B", role: "女配", look: "", anchor: "" },
      ],
      ["A:男主角", "B:旧"],
      0,
    ],
    [
      "new names are appended in reply order; nothing is removed",
      [char({ name: "Z", description: "z" })],
      [
        { name: "C", role: "", look: "", anchor: "" },
        { name: "D", role: "", look: "矮", anchor: "" },
      ],
      ["Z:z", "C:", "D:矮"],
      2,
    ],
  ])("%s", (_, library, cast, out, added) => {
    const res = syncOutlineCast(normalizeAssets({ characters: library }), { characters: cast });
    expect(res.assets.characters.map((c) => `${c.name}:${c.description}`)).toEqual(out);
    expect(res.added).toBe(added);
  });
});

describe("cast", () => {
  it.each([
    [{ role: " 反派 ", description: "" }, "反派"],
    [{ role: "", description: "女主角；长发" }, "女主角"],
    [{ role: "", description: "男主，能打" }, "男主"],
    [{ role: "", description: "大反派出场" }, "大反派"],
    [{ role: "", description: "龙套甲" }, "龙套"],
    [{ role: "", description: "一个商人" }, ""],
  ])("castRole %j", (c, role) => expect(castRole(c)).toBe(role));

  it.each([
    ["男主角；高个；视觉锚点：红围巾", "男主角", { look: "高个", anchor: "红围巾" }],
    ["高个；视觉锚点： 红围巾 ；瘦", "男主角", { look: "高个；瘦", anchor: "红围巾" }],
    ["；；", "", { look: "", anchor: "" }],
    ["女配；短发", "男主角", { look: "女配；短发", anchor: "" }],
  ])("splitLookAnchor %j / %j", (d, r, out) => expect(splitLookAnchor(d, r)).toEqual(out));

  it.each([
    ["", ""],
    ["反派", "r-villain"],
    ["宿敌", "r-villain"],
    ["商业对手", "r-villain"],
    ["路人甲", "r-extra"],
    ["男配", "r-side"],
    ["女主角", "r-main"],
    ["主反派", "r-villain"],
    ["商人", ""],
  ])("roleBadgeClass %j", (role, cls) => expect(roleBadgeClass(role)).toBe(cls));

  const row = (fields: Partial<CastRow>): CastRow => ({
    key: "k",
    name: "甲",
    role: "",
    gender: "",
    look: "",
    anchor: "",
    identity: "",
    bodyType: "",
    personality: "",
    catchphrase: "",
    prop: "",
    goal: "",
    ...fields,
  });
  it.each([
    [
      row({ identity: "警察", bodyType: "壮", look: "高", anchor: "疤", goal: "破案" }),
      [
        ["身份", "警察"],
        ["体型", "壮"],
        ["外形", "高"],
        ["视觉锚点", "疤"],
        ["心愿目标", "破案"],
      ],
    ],
    [
      row({ identity: "男主角", personality: "倔", catchphrase: "走", prop: "表" }),
      [
        ["性格与背景", "倔"],
        ["口头禅", "走"],
        ["标志配饰", "表"],
      ],
    ],
    [row({ look: "  " }), []],
  ])("castFieldRows %#", (r, rows) => expect(castFieldRows(r)).toEqual(rows));

  it("buildCastRows takes the outline's cast over the library, else the library", () => {
    const lib = [
      char({ id: "c1", name: "A", description: "男主角；壮；视觉锚点：疤", gender: "男" }),
      char({ id: "c2", name: "B", appearance: "长发", signatureProp: "扇" }),
    ];
    const fromOutline = buildCastRows(
      {
        characters: [
          { name: "A", role: "", look: "", anchor: "" },
          { name: "N", role: "群演", look: "瘦", anchor: "帽" },
        ],
      },
      lib,
    );
    expect(fromOutline.map((r) => [r.key, r.role, r.look, r.anchor, r.gender])).toEqual([
      ["c1", "男主角", "壮", "疤", "男"],
      ["N", "群演", "瘦", "帽", ""],
    ]);
    const fromLibrary = buildCastRows({ characters: [] }, lib);
    expect(fromLibrary.map((r) => [r.key, r.role, r.look, r.anchor, r.prop])).toEqual([
      ["c1", "男主角", "壮", "疤", ""],
      ["c2", "", "长发", "", "扇"],
    ]);
  });
});

describe("character profiles", () => {
  it.each([
    ["the member", { characters: [{ name: "甲", age: 28 }] }],
    ["a bare list", [{ name: "甲", age: 28 }]],
  ])("parseCharacterProfiles reads %s; 28 as text", (_, reply) => {
    const [p] = parseCharacterProfiles(J(reply));
    expect([p.name, p.age, p.role]).toEqual(["甲", "28", ""]);
  });

  it.each([
    ["no names", { characters: [{ age: 3 }] }],
    ["a cut-off reply read as an inner fragment", { name: "甲", age: 28 }],
    ["a characters member that is not a list", { characters: "甲" }],
  ])("parseCharacterProfiles fails for %s", (_, reply) => {
    expect(() => parseCharacterProfiles(J(reply))).toThrow("角色结果为空");
  });

  it("gives stage and wardrobe ids that name the character", () => {
    const [p] = parseCharacterProfiles(
      J([{ name: "甲", stageAppearances: [{ stageName: "少年" }], wardrobe: [{ name: "校服" }] }]),
    );
    expect([p.stageAppearances[0].id, p.wardrobe[0].id]).toEqual(["stage-甲-0", "wardrobe-甲-0"]);
  });

  const phrase = findStylePreset("2d_pixel")!.name;
  const outlineCharacters = [{ name: "甲", role: "男主角", look: "高个", anchor: "红围巾" }];
  const merge = (lib: Character[], reply: unknown, styleId: string | null = null) =>
    mergeCharacterProfiles(lib, parseCharacterProfiles(J(reply)), {
      studio: withStyle(styleId),
      outlineCharacters,
    });

  it.each([
    ["no style: no prefix", null, "少年", "少年"],
    ["a style: the prefix once", "2d_pixel", "少年", `画面风格：${phrase}。少年`],
    ["the head already there", "2d_pixel", `${phrase}少年`, `${phrase}少年`],
  ])("imagePrompt of a new character, %s", (_, style, prompt, out) => {
    const res = merge([], [{ name: "新", imagePrompt: prompt }], style);
    expect(res.characters[0].imagePrompt).toBe(out);
    expect(res.characters[0].promptHistory.map((h) => [h.source, h.text])).toEqual([["ai", out]]);
    expect([res.added, res.filled, res.empty]).toEqual([1, 0, 0]);
  });

  it("a name-only profile of an outline character is filled from the outline", () => {
    const lib = [char({ name: "甲" })];
    const res = merge(lib, [{ name: "甲" }]);
    const c = res.characters[0];
    expect([c.role, c.appearance, c.signatureProp, c.imagePrompt]).toEqual([
      "男主角",
      "高个",
      "红围巾",
      "高个",
    ]);
    expect(c.promptHistory.map((h) => h.source)).toEqual(["ai"]);
    expect([res.filled, res.added, res.empty]).toEqual([1, 0, 1]);
  });

  it("fills blank fields only and never touches pictures or other keys", () => {
    const lib = [
      char({
        id: "k",
        name: "乙",
        role: "女配",
        imagePrompt: "手写",
        refMedia: "p.png",
        voiceId: "v1",
      }),
    ];
    const res = merge(lib, [{ name: "乙", role: "反派", gender: "女", imagePrompt: "AI 写的" }]);
    const c = res.characters[0];
    expect([c.id, c.role, c.gender, c.imagePrompt, c.refMedia, c.voiceId]).toEqual([
      "k",
      "女配",
      "女",
      "手写",
      "p.png",
      "v1",
    ]);
    expect(c.promptHistory).toEqual([]);
    expect(res.filled).toBe(1);
  });

  it("a profile with nothing new leaves the character as it was and counts nothing", () => {
    const lib = [char({ name: "丙", role: "群演", imagePrompt: "x" })];
    const res = merge(lib, [{ name: "丙", role: "路人" }]);
    expect(res.characters[0]).toBe(lib[0]);
    expect(res.filled).toBe(0);
  });

  it("merges stages by id or name and wardrobe by name, appending the rest", () => {
    const lib = [
      char({
        name: "丁",
        imagePrompt: "x",
        stageAppearances: [
          { id: "s1", stageName: "少年", episodeFrom: 1, episodeTo: 9999, description: "" },
        ],
        wardrobe: [{ id: "w1", name: "校服", description: "蓝" }],
      }),
    ];
    const res = merge(lib, [
      {
        name: "丁",
        stageAppearances: [
          { stageName: " 少年 ", description: "瘦小" },
          { stageName: "中年", episodeFrom: 5, episodeTo: 9 },
        ],
        wardrobe: [{ name: "校服", description: "红" }, { name: "西装" }],
      },
    ]);
    const c = res.characters[0];
    expect(
      c.stageAppearances.map((s) => [s.id, s.stageName, s.description, s.episodeFrom]),
    ).toEqual([
      ["s1", "少年", "瘦小", 1],
      ["stage-丁-1", "中年", "", 5],
    ]);
    expect(c.wardrobe.map((w) => [w.id, w.name, w.description])).toEqual([
      ["w1", "校服", "蓝"],
      ["wardrobe-丁-1", "西装", ""],
    ]);
    expect(res.filled).toBe(1);
  });
});

describe("episode plan", () => {
  it("numbers by position, titles the untitled", () => {
    const plan = parseEpisodePlan(
      J({
        episodes: [
          { no: 3, title: "三", summary: " 甲 " },
          { no: 1, summary: "乙" },
          { title: "二" },
        ],
      }),
    );
    expect(plan).toEqual([
      { no: 3, title: "三", summary: "甲" },
      { no: 1, title: "第 2 集", summary: "乙" },
      { no: 3, title: "二", summary: "" },
    ]);
  });

  it.each([
    ["an empty list", { episodes: [] }],
    ["no episodes member", { title: "第一集", summary: "x" }],
    ["a bare list", [{ title: "一" }]],
  ])("parseEpisodePlan fails for %s", (_, reply) => {
    expect(() => parseEpisodePlan(J(reply))).toThrow("分集结果为空");
  });

  it.each([
    [
      [
        { name: "甲", description: "" },
        { name: " ", description: "x" },
      ],
      "characters",
      "甲：未设定",
    ],
    [
      [
        { name: "街", description: "" },
        { name: "楼", description: "高" },
      ],
      "scenes",
      "街：\n楼：高",
    ],
  ] as const)("assetListLines %#", (items, kind, out) => {
    expect(assetListLines([...items], kind)).toBe(out);
  });
});

describe("script", () => {
  it("formats scenes, the untitled, the speakerless and drops empty lines", () => {
    const scenes = parseScriptReply(
      J({
        scenes: [
          {
            no: 1,
            heading: "茶餐厅 夜",
            action: "雨",
            dialogue: [{ role: "甲", line: "走" }, { line: "（旁白）" }, { role: "", line: "" }],
          },
          { action: "" },
        ],
      }),
    );
    const text = formatScriptText(scenes);
    expect(text).toBe("【场景 1】茶餐厅 夜\n雨\n甲：走\n（旁白）\n\n【场景 2】场景 2");
    expect(sceneCount(text)).toBe(2);
  });

  it.each([
    ["no scenes", { scenes: [] }],
    ["a cut-off reply read as one scene", { no: 1, heading: "街" }],
  ])("parseScriptReply fails for %s", (_, reply) => {
    expect(() => parseScriptReply(J(reply))).toThrow("剧本结果为空");
  });
});

describe("what the script step says of each character", () => {
  const outline = {
    characters: [{ name: "林夏", role: "女主角", look: "短发，风衣", anchor: "红围巾" }],
  };
  it.each([
    [
      "an outline character with no profile",
      { name: "林夏", description: "" },
      "女主角；短发，风衣；视觉锚点：红围巾",
    ],
    [
      "a profile, then what the outline adds",
      {
        name: "林夏",
        gender: "女",
        age: "28",
        description: "女主角；短发，风衣；视觉锚点：红围巾",
      },
      "女性，28岁；女主角；短发，风衣；视觉锚点：红围巾",
    ],
    [
      "the library description without an outline entry",
      { name: "周野", description: "旧案刑警" },
      "旧案刑警",
    ],
    ["nothing known", { name: "周野", description: "" }, ""],
  ])("%s", (_, over, brief) => {
    const c = { ...newCharacter(""), ...over };
    expect(castBrief(c as never, outline)).toBe(brief);
  });
});
