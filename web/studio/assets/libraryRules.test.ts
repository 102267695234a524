// The library's record rules and the film page's texts on small repaired studios.
import { describe, expect, it } from "vitest";
import { normalizeStudio } from "../model/studioRecord";
import { newCharacter, newVoice } from "../model/studioMakers";
import type { Studio } from "../model/studioTypes";
import {
  autoVoices,
  browserAudioFits,
  copyOf,
  dataUrlBytes,
  deleteFromStudio,
  episodeProgress,
  episodeShots,
  filmCopyText,
  filmMetaLine,
  filmStats,
  filmTip,
  shotResult,
  splitAllowed,
  withoutAsset,
} from "./libraryRules";

const char = (id: string, name: string, over: Record<string, unknown> = {}) => ({
  ...newCharacter(name),
  id,
  ...over,
});
const voice = (id: string, name: string, over: Record<string, unknown> = {}) => ({
  ...newVoice(name),
  id,
  ...over,
});
const assetsOf = (characters: unknown[], voices: unknown[] = []) =>
  normalizeStudio({ assets: { characters, voices } }).assets;

describe("automatic voices", () => {
  it("gives one voice to the character that has none, matched by id or by name", () => {
    const assets = assetsOf(
      [char("a", "阿杰"), char("b", "小北", { catchphrase: "  走着瞧 " }), char("c", "老周")],
      [voice("va", "阿杰"), voice("vc", "旁白", { characterId: "c" })],
    );
    const made = autoVoices(assets)!;
    expect(made.voices.map((v) => v.name)).toEqual(["阿杰", "旁白", "小北"]);
    const added = made.voices[2];
    expect(added).toMatchObject({ characterId: "b", sampleText: "走着瞧", refAudio: null });
    expect(made.characters.map((c) => c.voiceId)).toEqual([null, added.id, null]);
    // A second pass over the result finds nothing missing.
    expect(autoVoices({ ...assets, ...made })).toBeNull();
  });

  it("keeps a character's own voice binding and skips unnamed and marked characters", () => {
    const assets = assetsOf([
      char("a", "阿杰", { voiceId: "elsewhere" }),
      char("b", "   "),
      char("c", "老周", { noVoice: true }),
    ]);
    const made = autoVoices(assets)!;
    expect(made.voices.map((v) => v.characterId)).toEqual(["a"]);
    expect(made.characters[0].voiceId).toBe("elsewhere");
  });

  it("a deleted character voice unbinds the character, which then gets none again", () => {
    const assets = assetsOf(
      [char("b", "小北", { voiceId: "vb" }), char("d", "阿东", { voiceId: "vd" })],
      [voice("vb", "小北", { characterId: "b" }), voice("vd", "阿东")],
    );
    const after = { ...assets, ...withoutAsset(assets, "voices", "vb") };
    expect(after.voices.map((v) => v.id)).toEqual(["vd"]);
    const b = after.characters[0];
    expect([b.voiceId, b.noVoice]).toEqual([null, true]);
    expect(after.characters[1].voiceId).toBe("vd");
    const stored = normalizeStudio({ assets: after }).assets;
    expect(autoVoices(stored)).toBeNull();
    // A voice of no character still leaves no character bound to it; one of another name is
    // left to its automatic voice, a character no voice names stays as it is.
    const plain = withoutAsset(stored, "voices", "vd");
    expect(plain.characters!.map((c) => [c.voiceId, !!c.noVoice])).toEqual([
      [null, true],
      [null, true],
    ]);
    const other = assetsOf(
      [char("e", "阿娥", { voiceId: "vx" }), char("f", "阿福")],
      [voice("vx", "旁白")],
    );
    const unbound = withoutAsset(other, "voices", "vx").characters!;
    expect(unbound.map((c) => [c.voiceId, !!c.noVoice])).toEqual([
      [null, false],
      [null, false],
    ]);
    expect(unbound[1]).toBe(other.characters[1]);
    expect(withoutAsset(other, "voices", "none").characters).toBe(other.characters);
  });
});

describe("deleting an asset", () => {
  const studio = () =>
    normalizeStudio({
      projectConfig: { narrationVoiceId: "v1" },
      episodes: [{ id: "e1", index: 1 }],
      assets: {
        characters: [char("lin", "林夏", { voiceId: "v1" }), char("zhou", "周野")],
        scenes: [{ id: "sc", name: "天台", angles: [{ id: "an", name: "俯拍" }] }],
        props: [
          { id: "p1", name: "铜钥匙" },
          { id: "p2", name: "雨伞" },
        ],
        voices: [voice("v1", "旁白")],
      },
      shots: [
        {
          id: "s1",
          episodeId: "e1",
          cast: ["林夏", "周野"],
          charIds: ["lin", "zhou"],
          costume: { 林夏: "雨衣" },
          utterances: [{ kind: "line", speakerId: "lin", speaker: "林夏", text: "走" }],
          sceneId: "sc",
          sceneName: "天台",
          sceneAngleId: "an",
          propIds: ["p1", "p2"],
          props: ["铜钥匙", "雨伞"],
        },
        { id: "s2", episodeId: "e1", cast: ["周野"], charIds: ["zhou"] },
      ],
    });
  it.each([
    [
      "a character leaves the shots' casts, ids, costumes and line speakers",
      { group: "characters", id: "lin" },
      { cast: ["周野"], charIds: ["zhou"], costume: {} },
    ],
    [
      "a scene leaves the shots that stood in it, with their angle",
      { group: "scenes", id: "sc" },
      { sceneId: null, sceneAngleId: null },
    ],
    [
      "an angle leaves the shots that used it",
      { group: "angles", sceneId: "sc", id: "an" },
      { sceneId: "sc", sceneAngleId: null },
    ],
    [
      "a prop leaves the shots' props, so it no longer counts toward their limit",
      { group: "props", id: "p1" },
      { propIds: ["p2"], props: ["雨伞"] },
    ],
  ] as const)("%s", (_, gone, shot) => {
    const s = studio();
    const after = { ...s, ...deleteFromStudio(s, gone as never) };
    expect(after.shots[0]).toMatchObject(shot);
    expect(after.shots[1]).toBe(s.shots[1]);
    if (gone.group === "characters") expect(after.shots[0].utterances[0].speakerId).toBeNull();
  });
  it("a voice is no longer any character's nor the narration's", () => {
    const s = studio();
    const after = { ...s, ...deleteFromStudio(s, { group: "voices", id: "v1" }) };
    expect(after.assets.characters[0].voiceId).toBeNull();
    expect(after.projectConfig.narrationVoiceId).toBeNull();
  });
});

describe("copying an asset of another project", () => {
  it("carries names and texts, never pictures, slots or recordings", () => {
    const [c] = assetsOf([
      char("a", "阿杰", {
        description: "青年",
        refMedia: "assets/c/images/a.png",
        appearance: "高个",
        slots: { main: { status: "selected", media: ["m.png"], selectedMedia: "m.png" } },
      }),
    ]).characters;
    const copied = copyOf("characters", c) as typeof c;
    expect(copied.id).not.toBe("a");
    expect([copied.name, copied.description, copied.appearance, copied.refMedia]).toEqual([
      "阿杰",
      "青年",
      "",
      null,
    ]);
    expect(copied.slots.main.media).toEqual([]);

    const v = voice("v", "低沉男声", {
      description: "沙哑",
      sampleText: "你好",
      refAudio: "assets/c/audio/r.wav",
      refMedia: "assets/c/audio/s.wav",
      status: "done",
    });
    expect(copyOf("voices", v)).toMatchObject({
      name: "低沉男声",
      description: "沙哑",
      sampleText: "你好",
      refAudio: null,
      refMedia: null,
      status: "draft",
    });
    const scene = copyOf("scenes", { ...newVoice("天台"), refMedia: "x.png", status: "done" });
    expect([scene.refMedia, scene.status, "refAudio" in scene]).toEqual([null, "draft", false]);
  });
});

describe("bounds", () => {
  it.each([
    [1, 1, false],
    [1, 2, true],
    [2, 1, true],
    [5, 5, true],
  ])("a split of %i × %i allowed: %s", (rows, cols, ok) => {
    expect(splitAllowed(rows, cols)).toBe(ok);
  });

  const dataOf = (bytes: number) =>
    `data:audio/wav;base64,${Buffer.alloc(bytes, 7).toString("base64")}`;
  it.each([
    ["a 200 kB recording in an empty project", 200_000, [], true],
    ["exactly 1 MB", 1024 * 1024, [], true],
    ["one byte over 1 MB", 1024 * 1024 + 1, [], false],
    ["1.5 MB", 1_500_000, [], false],
    ["900 kB beside 1.2 MB already held", 900_000, [900_000, 300_000], false],
    ["700 kB beside 1.2 MB already held", 700_000, [900_000, 300_000], true],
  ])("browser mode: %s fits: %s", (_, size, held, ok) => {
    const voices = (held as number[]).map((n, i) => voice(`v${i}`, "v", { refAudio: dataOf(n) }));
    voices.push(voice("file", "v", { refAudio: "assets/c/audio/big.wav" }));
    expect(browserAudioFits(size as number, voices)).toBe(ok);
  });

  it("counts the bytes a data URL holds", () => {
    expect(dataUrlBytes("data:audio/wav;base64,AAAA")).toBe(3);
    expect(dataUrlBytes("data:audio/wav;base64,AAA=")).toBe(2);
    expect(dataUrlBytes("assets/x.wav")).toBe(0);
  });
});

function filmStudio(): Studio {
  return normalizeStudio({
    episodes: [
      { id: "e1", index: 3, title: "夜雨", script: "有剧本", status: "done" },
      { id: "e2", index: 4, title: "", script: "  ", status: "done" },
      { id: "e3", index: 5, title: "尾声", script: "", status: "draft" },
    ],
    shots: [
      {
        id: "s2",
        episodeId: "e1",
        index: 2,
        description: "窗外雨声",
        utterances: [],
      },
      {
        id: "s1",
        episodeId: "e1",
        index: 1,
        duration: 2.25,
        description: "她推门进来",
        utterances: [{ text: "你来了" }, { text: "" }, { text: "坐吧" }],
        refs: ["assets/c/images/f1.png", "assets/c/images/other.png"],
        versions: [
          { p: "assets/c/video/v1.mp4", t: 1 },
          { p: "assets/c/video/v2.mp4", t: 2 },
        ],
        audioPath: "assets/c/audio/a1.wav",
      },
      { id: "s7", episodeId: "e2", index: 7, duration: 3, refs: ["f7.png"] },
      {
        id: "s123",
        episodeId: "e2",
        index: 123,
        duration: 1,
        refs: ["f.png"],
        versions: [{ p: "v.mp4", t: 1 }],
      },
    ],
  });
}

describe("film page texts", () => {
  it("statistics, meta line and tip of an episode", () => {
    const shots = episodeShots(filmStudio(), "e1");
    expect(shots.map((s) => s.id)).toEqual(["s1", "s2"]);
    const stats = filmStats(shots);
    expect(stats).toEqual({
      count: 2,
      total: 2.25,
      framed: 1,
      videos: 1,
      voiced: 1,
      unstored: 0,
      framesUnstored: 0,
      videosUnstored: 0,
    });
    expect(filmMetaLine(stats)).toBe(
      "2 个镜头 · 总时长 2.3s · 已出图 1/2 · 已成片 1/2 · 有配音 1/2",
    );
    expect(filmTip(stats)).toBe(
      "还有 1 个镜头没出图，回「分镜」页点出图；补齐后这里就是完整成片。",
    );
    const e2 = filmStats(episodeShots(filmStudio(), "e2"));
    expect(filmTip(e2)).toBe(
      "还有 1 个镜头没生成视频，回「分镜」页点生成视频；补齐后这里就是完整成片。",
    );
    expect(filmTip({ ...e2, videos: 2 })).toBeNull();
  });

  // A result still on the provider's address is made but not stored: it is not counted as
  // done, nor sent to be made again (that would pay twice), and the tip says it is on its way.
  const URL_OF = {
    frame: { refs: ["https://img.example/f.png"] },
    video: { refs: ["assets/f.png"], versions: [{ p: "https://clips.example/v.mp4", t: 1 }] },
    audio: {
      refs: ["assets/f.png"],
      versions: [{ p: "assets/v.mp4", t: 1 }],
      audioPath: "https://voice.example/a.mp3",
    },
  };
  it.each<[keyof typeof URL_OF, string, string | null]>([
    [
      "frame",
      "1 个镜头 · 总时长 0.0s · 已出图 0/1 · 已成片 0/1 · 有配音 0/1",
      // its frame is made: what it lacks is its video
      "还有 1 个镜头没生成视频，回「分镜」页点生成视频；补齐后这里就是完整成片。",
    ],
    [
      "video",
      "1 个镜头 · 总时长 0.0s · 已出图 1/1 · 已成片 0/1 · 有配音 0/1",
      "还有 1 个镜头的结果没存进项目（原因见「分镜」页的镜头卡），存入后会自动补上，不用重新生成。",
    ],
    [
      "audio",
      "1 个镜头 · 总时长 0.0s · 已出图 1/1 · 已成片 1/1 · 有配音 0/1",
      "还有 1 个镜头的结果没存进项目（原因见「分镜」页的镜头卡），存入后会自动补上，不用重新生成。",
    ],
  ])("a %s on the provider's address: not counted, not asked for again", (kind, meta, tip) => {
    const shots = normalizeStudio({
      episodes: [{ id: "e1", index: 1, title: "", script: "", status: "draft" }],
      shots: [{ id: "s1", episodeId: "e1", index: 1, ...URL_OF[kind] }],
    }).shots;
    const stats = filmStats(shots);
    expect(stats.unstored).toBe(1);
    expect(filmMetaLine(stats)).toBe(meta);
    expect(filmTip(stats)).toBe(tip);
    expect(shotResult(shots[0], kind)).toBe("unstored");
  });

  it("the copied shot list", () => {
    const studio = filmStudio();
    expect(filmCopyText(studio.episodes[0], episodeShots(studio, "e1"))).toBe(
      [
        "第 3 集 夜雨",
        "镜头 2 个 · 总时长 2.3s",
        "",
        "S01  2.25s",
        "  画面：她推门进来",
        "  台词：你来了；坐吧",
        "  首帧：assets/c/images/f1.png",
        "  成片：assets/c/video/v2.mp4",
        "  配音：assets/c/audio/a1.wav",
        "S02  0s",
        "  画面：窗外雨声",
        "  首帧：缺失",
        "  成片：缺失",
      ].join("\n"),
    );
    expect(filmCopyText(studio.episodes[1], episodeShots(studio, "e2"))).toBe(
      [
        "第 4 集 ",
        "镜头 2 个 · 总时长 4.0s",
        "",
        "S07  3s",
        "  画面：",
        "  首帧：f7.png",
        "  成片：缺失",
        "S123  1s",
        "  画面：",
        "  首帧：f.png",
        "  成片：v.mp4",
      ].join("\n"),
    );
  });

  it("the review drawer's rows: a final episode needs a written script", () => {
    expect(episodeProgress(filmStudio()).map((p) => [p.label, p.counts, p.final])).toEqual([
      ["第 3 集 夜雨", "2 镜 · 图 1 · 片 1 · 音 1", true],
      ["第 4 集 ", "2 镜 · 图 2 · 片 1 · 音 0", false],
      ["第 5 集 尾声", "0 镜 · 图 0 · 片 0 · 音 0", false],
    ]);
  });
});
