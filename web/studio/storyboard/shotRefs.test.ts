import { beforeEach, describe, expect, it } from "vitest";
import { shotWorld } from "../../tests/support/shotWorld";
import { useShotCatalogue } from "../../tests/support/studioGenRig";
import { newVoice } from "../model/studioMakers";
import type { Shot, Studio } from "../model/studioTypes";
import {
  assembleShotPrompt,
  buildShotChain,
  characterTraits,
  fillSpecPrompts,
  shotRefs,
  videoModelFirstLast,
  voiceRefs,
} from "./shotRefs";

beforeEach(() => {
  localStorage.clear();
  useShotCatalogue();
});

describe("shotRefs", () => {
  const names = (refs: { n: number; name: string; kind: string }[]) =>
    refs.map((r) => `${r.n}:${r.kind}:${r.name}`);

  it.each<[string, string, "frame" | "video", Partial<Shot>, string | null, string[], number]>([
    [
      "a cap of 2 keeps the first two characters in the project's order",
      "img-ref",
      "frame",
      {},
      null,
      ["1:character:林默·主形象", "2:character:苏晴·多视图"],
      3,
    ],
    [
      "a larger cap reaches the group node, the scene and stops before the prop",
      "img-ref3",
      "frame",
      {},
      null,
      ["1:character:林默·主形象", "2:character:苏晴·多视图", "3:character:老周"],
      2,
    ],
    [
      "video with a first frame and a tail fills the cap with them alone",
      "vid-fl",
      "video",
      { chainNodeIds: { frame: "n-frame", video: null, audio: null } },
      "n-tail",
      ["1:frame:首帧", "2:tail:本镜尾帧"],
      5,
    ],
    [
      "a grabbed tail is the previous shot's last frame; assets follow within the cap",
      "vid-single",
      "video",
      { chainNodeIds: { frame: "n-frame", video: null, audio: null } },
      "n-grab",
      ["1:frame:首帧", "2:tail:上一镜末帧", "3:character:林默·主形象", "4:character:苏晴·多视图"],
      3,
    ],
    [
      "a segment break takes no tail",
      "vid-fl",
      "video",
      { chainNodeIds: { frame: "n-frame", video: null, audio: null }, segmentBreak: true },
      "n-tail",
      ["1:frame:首帧", "2:character:林默·主形象"],
      4,
    ],
    [
      "the first frame and tail are taken even over a cap of none",
      "img-noref",
      "video",
      { chainNodeIds: { frame: "n-frame", video: null, audio: null } },
      "n-tail",
      ["1:frame:首帧", "2:tail:本镜尾帧"],
      5,
    ],
    ["a model without references takes none", "img-noref", "frame", {}, null, [], 5],
    [
      "an angle without picture or group leaves the scene's own node",
      "img-ref3",
      "frame",
      { charIds: [], cast: [], sceneAngleId: "ang-empty", propIds: [] },
      null,
      ["1:scene:仓库"],
      0,
    ],
    [
      "an angle with a group takes the scene's place",
      "img-ref3",
      "frame",
      { charIds: [], cast: [], sceneAngleId: "ang-top", propIds: [] },
      null,
      ["1:scene:仓库侧面"],
      0,
    ],
  ])("%s", (_, model, mode, over, tail, want, skipped) => {
    const w = shotWorld();
    const set = shotRefs({
      shot: w.shot(over),
      studio: w.studio,
      canvas: w.canvas,
      model,
      mode,
      tailNodeId: tail,
    });
    expect(names(set.refs)).toEqual(want);
    expect(set.skipped).toBe(skipped);
  });

  it("marks the multiview picture, drops consistency on request, and orders media by kind", () => {
    const w = shotWorld();
    const set = shotRefs({ shot: w.shot(), studio: w.studio, canvas: w.canvas, model: "img-ref" });
    expect(set.refs[1].isMultiview).toBe(true);
    expect(set.refs[0].isMultiview).toBeUndefined();
    expect(set.media).toEqual([
      "assets/a.png",
      "assets/c.png",
      "assets/scene.png",
      "assets/box.png",
    ]);
    const off = shotRefs({
      shot: w.shot(),
      studio: w.studio,
      canvas: w.canvas,
      model: "img-ref",
      consistency: false,
    });
    expect(off.refs).toEqual([]);
    expect(off.skipped).toBe(0);
  });

  it("finds characters by cast names when the ids name none, each once, loosely when unique", () => {
    const w = shotWorld();
    const set = shotRefs({
      shot: w.shot({ charIds: ["gone"], cast: ["苏晴", " 林默 ", "苏晴", "无名"], propIds: [] }),
      studio: w.studio,
      canvas: w.canvas,
      model: "img-ref3",
    });
    expect(names(set.refs)).toEqual([
      "1:character:苏晴·多视图",
      "2:character:林默·主形象",
      "3:scene:仓库",
    ]);
  });
});

describe("voiceRefs", () => {
  function voiced() {
    const w = shotWorld();
    const va = newVoice("低沉男声", "", "", "assets/voice-a.wav");
    const vb = newVoice("清亮女声", "", "", "assets/voice-b.wav");
    w.a.voiceId = va.id;
    w.b.voiceId = vb.id;
    w.studio.assets.voices = [va, vb];
    const shot = w.shot({
      utterances: [
        { kind: "line", speakerId: w.b.id, speaker: "苏晴", text: "你来了" },
        { kind: "line", speakerId: w.a.id, speaker: "林默", text: "嗯" },
        { kind: "line", speakerId: w.c.id, speaker: "老周", text: "关门" },
      ],
    });
    return { ...w, shot };
  }

  it.each<[string, string, string[], string[]]>([
    [
      "a model with an audio mark takes the first voice after the pictures",
      "vid-voice",
      ["4:audio:苏晴 的音色"],
      ["assets/voice-b.wav"],
    ],
    ["a model without an audio mark takes none", "vid-voice-nomark", [], []],
    ["a model without reference audio takes none", "vid-single", [], []],
  ])("%s", (_, model, want, audios) => {
    const w = voiced();
    const base = shotRefs({
      shot: w.shot,
      studio: w.studio,
      canvas: w.canvas,
      model,
      mode: "video",
    });
    const got = voiceRefs({ studio: w.studio, shot: w.shot, model, baseRefs: base.refs });
    expect(got.refs.map((r) => `${r.n}:${r.kind}:${r.name}`)).toEqual(
      want.map((x) => x.replace(/^\d+/, String(base.refs.length + 1))),
    );
    expect(got.audios).toEqual(audios);
    if (want.length) expect(got.refs[0]).toMatchObject({ nodeId: "", speaker: "苏晴" });
  });
});

describe("buildShotChain", () => {
  const cfg = (s: Studio, image: string, video: string) => {
    s.projectConfig = { ...s.projectConfig, imageModelId: image, videoModelId: video };
    return s;
  };

  it("builds frame and video with their edges, sizes and whole seconds", () => {
    const w = shotWorld();
    cfg(w.studio, "img-ref", "vid-single");
    w.studio.projectConfig.aspectRatio = "16:9";
    const chain = buildShotChain({
      shot: w.shot({
        duration: 6.6,
        refs: ["assets/n-frame.png"],
        chainNodeIds: { frame: "n-frame", video: null, audio: null },
      }),
      studio: w.studio,
      canvas: w.canvas,
      options: { ratio: "16:9", params: { seed: 7 } },
    })!;
    expect(chain.specs.map((s) => `${s.key}:${s.title}`)).toEqual([
      "frame:S01·首帧",
      "video:S01·成片",
    ]);
    expect(chain.edges).toEqual([["frame", "video"]]);
    expect(chain.frameSpec!.params).toMatchObject({ model: "img-ref", ratio: "16:9", seed: 7 });
    expect(chain.videoSpec!.params).toMatchObject({ model: "vid-single", duration: 7, seed: 7 });
    expect(chain.videoSpec!.promptVars!.mode).toBe("i2va");
    const filled = fillSpecPrompts(chain.specs);
    expect(filled[0].prompt).toContain("@1 林默·主形象");
    expect(filled[1].prompt).toContain("<Picture 1> (from [Shot 1]) is fully referenced");
  });

  it("gives the frame the asset pictures as files when the model takes no references", () => {
    const w = shotWorld();
    cfg(w.studio, "img-noref", "vid-single");
    const chain = buildShotChain({
      shot: w.shot(),
      studio: w.studio,
      canvas: w.canvas,
      only: "frame",
    })!;
    expect(chain.specs).toHaveLength(1);
    expect(chain.edges).toEqual([]);
    expect(chain.frameSpec!.params.refImages).toEqual([
      "assets/a.png",
      "assets/c.png",
      "assets/scene.png",
      "assets/box.png",
    ]);
    expect(chain.videoSpec).toBeNull();
  });

  it("a user prompt replaces the assembled one; no video model gives no chain", () => {
    const w = shotWorld();
    cfg(w.studio, "img-ref", "");
    useShotCatalogue([]);
    expect(
      buildShotChain({ shot: w.shot(), studio: w.studio, canvas: w.canvas, only: "video" }),
    ).toBeNull();
    useShotCatalogue();
    cfg(w.studio, "img-ref", "vid-single");
    const chain = buildShotChain({
      shot: w.shot(),
      studio: w.studio,
      canvas: w.canvas,
      options: { prompt: "  手写的提示词  " },
    })!;
    expect(fillSpecPrompts(chain.specs).map((s) => s.prompt)).toEqual([
      "手写的提示词",
      "手写的提示词",
    ]);
  });

  describe("withAudio", () => {
    const lines = (speaker: string, speakerId: string | null = null) => [
      { kind: "line" as const, speakerId, speaker, text: "快走" },
    ];
    it.each<[string, (w: ReturnType<typeof shotWorld>) => Partial<Shot>, string, string | null]>([
      [
        "a speaker whose character has no voice adds no line nodes",
        (w) => ({ utterances: lines("林默", w.a.id) }),
        "vid-single",
        null,
      ],
      [
        "lines without speakers add the line reading with the default voice",
        () => ({ utterances: lines("") }),
        "vid-single",
        "默认音色",
      ],
      ["no lines add nothing", () => ({ utterances: [] }), "vid-single", null],
    ])("%s", (_, over, video, voice) => {
      const w = shotWorld();
      cfg(w.studio, "img-ref", video);
      const chain = buildShotChain({
        shot: w.shot(over(w)),
        studio: w.studio,
        canvas: w.canvas,
        only: "video",
        options: { withAudio: true },
      })!;
      if (voice === null) {
        expect(chain.specs.map((s) => s.key)).toEqual(["video"]);
        expect(chain.edges).toEqual([]);
      } else {
        expect(chain.specs.map((s) => s.key)).toEqual(["video", "line", "audio"]);
        expect(chain.edges).toEqual([["line", "audio"]]);
        expect(chain.specs[1]).toMatchObject({ title: "S01·台词", params: { text: "快走" } });
        expect(chain.specs[2].params).toMatchObject({ voice, refAudio: "" });
      }
    });

    it("a video taking the voice samples itself needs no line reading", () => {
      const w = shotWorld();
      const v = newVoice("男声", "", "", "assets/v.wav");
      w.a.voiceId = v.id;
      w.studio.assets.voices = [v];
      cfg(w.studio, "img-ref", "vid-voice");
      const chain = buildShotChain({
        shot: w.shot({ utterances: lines("林默", w.a.id) }),
        studio: w.studio,
        canvas: w.canvas,
        only: "video",
        options: { withAudio: true },
      })!;
      expect(chain.specs.map((s) => s.key)).toEqual(["video"]);
      expect(chain.videoSpec!.params.refAudios).toEqual(["assets/v.wav"]);
      expect(chain.videoSpec!.refs!.at(-1)).toMatchObject({ kind: "audio", name: "林默 的音色" });
    });
  });
});

describe("characterTraits and assembleShotPrompt", () => {
  it("describes only characters without a reference, with stage and costume", () => {
    const w = shotWorld();
    w.c.stageAppearances = [
      { id: "s1", stageName: "", description: "满身油污", episodeFrom: 1, episodeTo: 3 },
    ];
    w.c.wardrobe = [{ id: "w1", name: "工装", description: "蓝色工装" }];
    const shot = w.shot({ costume: { [w.c.id]: " 工装 " } });
    const text = characterTraits({
      shot,
      studio: w.studio,
      refs: [{ n: 1, kind: "character", name: "林默", nodeId: "n-a" }],
    });
    expect(text.startsWith("人物特征：苏晴（")).toBe(true);
    expect(text).toContain("老周（阶段形象（当前阶段）：满身油污");
    expect(text).toContain("；穿着：蓝色工装）");
    expect(text).not.toContain("林默");
  });

  it("assembles locally with the model's references or, without a model, the planned items", () => {
    const w = shotWorld();
    const withModel = assembleShotPrompt({
      shot: w.shot(),
      studio: w.studio,
      canvas: w.canvas,
      stepKey: "frame",
      model: "img-ref",
    });
    expect(withModel.split("\n")[0]).toMatch(/^@1 林默·主形象.*；@2 苏晴·多视图.*。$/);
    const planned = assembleShotPrompt({
      shot: w.shot(),
      studio: w.studio,
      canvas: w.canvas,
      stepKey: "frame",
    });
    expect(planned).toContain("@5 铁箱图");
  });
});

describe("the storyboard road's registry", () => {
  it("offers durations on both video models and first-and-last-frame on one", async () => {
    const { applyBundle } = await import("../../ai/catalogue/configLoader");
    const { storyboardBundle } = await import("../../tests/fakes/routes/config");
    const { visibleParams } = await import("../../ai/catalogue/paramSchema");
    applyBundle(storyboardBundle() as never);
    const w = shotWorld();
    expect(videoModelFirstLast(w.studio, {}, "shot-vid-fl")).toBe(true);
    expect(videoModelFirstLast(w.studio, {}, "shot-vid")).toBe(false);
    expect(videoModelFirstLast(w.studio, { params: { genMode: "首尾帧" } }, "shot-vid")).toBe(true);
    for (const id of ["shot-vid-fl", "shot-vid"])
      expect(visibleParams(id, "video").find((d) => d.key === "duration")?.options).toEqual([
        "5",
        "6",
        "10",
      ]);
  });
});
