// Dialects and motion design against the fake maker's server: the real stores, flow loading
// and studio AI calls; only the server is stood in.
import { renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { applyBundle, DEFAULT_BUNDLE } from "../../ai/catalogue/configLoader";
import { useAppStore } from "../../canvas/model/appStore";
import { giveKeys } from "../../tests/fakes/proxy/hostedRig";
import {
  featureCalls,
  storyPage,
  studioFake,
  activeStudio,
  fakeMakerForFile,
  openSecondProject,
} from "../../tests/support/storyRig";
import { cacheFlow, SHOT_MODELS } from "../../tests/support/studioGenRig";
import { UNTIL } from "../../tests/waits";
import { defaultStudio, newEpisode } from "../model/studioMakers";
import { newShot } from "../model/shotRepair";
import type { Shot, Studio } from "../model/studioTypes";
import { useStudioStore } from "../studioStore";
import {
  applyMotionSample,
  cancelMotionDesign,
  dialectRewritePrompt,
  enqueueMotionDesign,
  motionAvailability,
  motionHash,
  useMotionAvailability,
  normalizeDialect,
  readPromptDialect,
  resetMotionDesign,
  restoreMotionSample,
} from "./motionDesign";
import type { MotionQueueState } from "../studioStore";

const maker = fakeMakerForFile();

const DIALECT = { id: "seed-v2", grade: "full", structure: "labelled" };

function catalogue(video = "vid-fl") {
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: {
      ...DEFAULT_BUNDLE.registry,
      providers: [
        { id: "deepseek", name: "深度求索" },
        { id: "pa", name: "甲云", mediaTypes: ["image", "video", "audio"] },
      ],
      models: [
        { id: "ds-chat", provider: "deepseek", mediaType: "text", alias: "DS" },
        ...SHOT_MODELS.filter((m) => m.provider === "pa"),
        { id: "vid-dialect", provider: "pa", mediaType: "video", promptDialect: DIALECT },
        {
          id: "vid-bad-dialect",
          provider: "pa",
          mediaType: "video",
          promptDialect: { ...DIALECT, grade: "basic" },
        },
      ],
    } as never,
  });
  giveKeys({ deepseek: "sk-story-0123456789abcdef", pa: "sk-pa-0123456789" });
  useAppStore.getState().updateStudio((s) => ({
    projectConfig: { ...s.projectConfig, videoModelId: video },
  }));
}

function shots(n: number, over: Partial<Shot> = {}) {
  const studio = defaultStudio();
  const ep = newEpisode(1);
  studio.episodes = [ep];
  studio.shots = Array.from({ length: n }, (_, i) => ({
    ...newShot({ episodeId: ep.id, index: i + 1, description: `动作${i + 1}` }),
    framePrompt: `首帧提示词 ${i + 1}`,
    ...over,
  }));
  return { studio, ep };
}

function open(n: number, over: Partial<Shot> = {}, video?: string) {
  const { studio, ep } = shots(n, over);
  storyPage(maker(), studio);
  catalogue(video);
  resetMotionDesign();
  return { ep, ids: studio.shots.map((s) => s.id) };
}

const queueState = () => useStudioStore.getState().motionQueue as MotionQueueState;
const drained = () =>
  vi.waitFor(() => expect(queueState()).toMatchObject({ active: false }), UNTIL);
const log = () => useStudioStore.getState().debugLog;
const shotById = (id: string) => activeStudio().shots.find((s) => s.id === id)!;

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});

describe("motionHash", () => {
  it.each([
    ["abc", "3:3772q3"],
    ["", "0:45h"],
    ["  abc  ", "3:3772q3"],
  ])("%j gives %s", (text, hash) => expect(motionHash(text)).toBe(hash));

  it("counts only the white space a prompt keeps", () => {
    expect(motionHash("林默 抬头\n\n看向  门口 ")).toBe(motionHash("林默 抬头 看向 门口"));
    expect(motionHash("林默抬头")).not.toBe(motionHash("林默 抬头"));
  });
});

describe("prompt dialects", () => {
  it.each<[string, unknown, unknown]>([
    ["the least record", DIALECT, { sections: 7, maxChars: null }],
    ["empty sections get all seven", { ...DIALECT, sections: [] }, { sections: 7, maxChars: null }],
    [
      "listed sections stay",
      { ...DIALECT, sections: ["camera", "end"] },
      { sections: 2, maxChars: null },
    ],
    [
      "a numeric text budget",
      { ...DIALECT, budget: { maxChars: "800" } },
      { sections: 7, maxChars: 800 },
    ],
    ["grade basic", { ...DIALECT, grade: "basic" }, null],
    ["a section camera-move", { ...DIALECT, sections: ["camera-move"] }, null],
    ["a budget of 0", { ...DIALECT, budget: { maxChars: 0 } }, null],
    ["an unknown structure", { ...DIALECT, structure: "free" }, null],
    ["a blank id", { ...DIALECT, id: "  " }, null],
    ["a lexicon with a number", { ...DIALECT, lexicon: { push: 1 } }, null],
    ["constraints that are not texts", { ...DIALECT, constraints: [1] }, null],
    ["a list", [DIALECT], null],
  ])("%s", (_, value, want) => {
    const got = normalizeDialect(value);
    if (want === null) expect(got).toBeNull();
    else expect({ sections: got!.sections.length, maxChars: got!.budget.maxChars }).toEqual(want);
  });

  it("reads a model's dialect and warns once for an invalid one", () => {
    open(1);
    expect(readPromptDialect("vid-dialect")?.id).toBe("seed-v2");
    expect(readPromptDialect("vid-fl")).toBeNull();
    expect(console.warn).not.toHaveBeenCalled();
    expect(readPromptDialect("vid-bad-dialect")).toBeNull();
    expect(console.warn).toHaveBeenCalledWith(
      "[dialect] 模型方言配置形状非法，已忽略",
      "vid-bad-dialect",
    );
  });

  it.each([
    ["t2i", "【本模式结构：t2i（出图稿，本模式例外用中文）】"],
    ["fl2va", "【本模式结构：fl2va（首帧 + 尾帧 → 视频）】"],
    ["ref2va", "【本模式结构：ref2va（多参考图 → 视频）】六段顺序不可变："],
    ["anything", "【本模式结构：ref2va（多参考图 → 视频）】六段顺序不可变："],
  ])("the rewrite prompt of %s has the general, mode and task blocks", (mode, head) => {
    const blocks = dialectRewritePrompt(mode).split("\n\n");
    expect(blocks.map((b) => b.split("\n")[0])).toEqual(["【通用规则】", head, "【本次任务】"]);
    expect(blocks[0]).toContain('代码围栏、JSON、"Prompt:" 前缀');
  });
});

describe("the motion queue", () => {
  it("runs two designs at a time and counts the batch; a shot is queued once", async () => {
    const { ids } = open(5);
    studioFake(maker()).scripts.storyboard_motion = ids.map((_, i) => ({
      delay: 30,
      text: JSON.stringify({ shots: [{ motion: `动作设计${i}`, needsEndFrame: false }] }),
    }));
    enqueueMotionDesign(ids);
    enqueueMotionDesign([ids[0], ids[4], ""]);
    expect(queueState()).toEqual({ active: true, pending: 3, running: 2, total: 5, done: 0 });
    await drained();
    expect(queueState()).toEqual({ active: false, pending: 0, running: 0, total: 5, done: 5 });
    expect(featureCalls(maker(), "storyboard_motion")).toHaveLength(5);
    const first = shotById(ids[0]);
    expect(first).toMatchObject({
      motionSourceHash: motionHash("首帧提示词 1"),
      needsEndFrame: false,
      needsEndFrameSource: "ai",
      endFrame: "",
    });
    expect(first.motion).toMatch(/^动作设计\d$/);
    const ctx = featureCalls(maker(), "storyboard_motion")[0].context;
    expect(ctx).toMatchObject({
      镜号: "1",
      首帧提示词: "首帧提示词 1",
      动作: "动作1",
      是否需要尾帧: "false",
    });
    // Unchanged prompts cost nothing the second time.
    enqueueMotionDesign(ids);
    await drained();
    expect(featureCalls(maker(), "storyboard_motion")).toHaveLength(5);
  });

  it("sets an end frame only where motion decides it and the video model works from two frames", async () => {
    const { ids } = open(2);
    // A flow without a video step leaves the project's own video model in charge.
    cacheFlow([{ key: "storyboard_motion" }]);
    useAppStore.getState().updateStudio((s) => ({
      shots: s.shots.map((x, i) => (i === 1 ? { ...x, needsEndFrameSource: "user" } : x)),
    }));
    enqueueMotionDesign(ids);
    await drained();
    expect(shotById(ids[0])).toMatchObject({
      needsEndFrame: true,
      needsEndFrameSource: "ai",
      endFrame: "动作1之后停在近景",
      motion: "动作1，镜头缓慢推近",
    });
    expect(shotById(ids[1])).toMatchObject({
      needsEndFrame: false,
      needsEndFrameSource: "user",
      endFrame: "",
    });
    expect(log().filter((e) => e.kind === "summary")).toMatchObject([
      { feature: "storyboard_motion", summaryText: "本次因 motion 新增 1 个尾帧" },
    ]);
  });

  it("keeps a single-frame video model's shots without end frames", async () => {
    const { ids } = open(1, {}, "vid-single");
    cacheFlow([{ key: "storyboard_motion" }]);
    enqueueMotionDesign(ids);
    await drained();
    expect(shotById(ids[0])).toMatchObject({
      needsEndFrame: false,
      endFrame: "",
      needsEndFrameSource: "ai",
    });
  });

  it("skips every design when the flow has no storyboard_motion", async () => {
    const { ids } = open(3);
    studioFake(maker()).flow = "noMotion";
    enqueueMotionDesign(ids);
    await drained();
    expect(featureCalls(maker(), "storyboard_motion")).toEqual([]);
    expect(motionAvailability()).toBe("missing");
    const skipped = log().filter((e) => e.skipped);
    expect(skipped).toHaveLength(3);
    expect(skipped[0]).toMatchObject({
      skipReason: "服务端未配置 storyboard_motion，已跳过",
      stageLabel: "动作设计",
      ok: true,
      ms: 0,
    });
  });

  it("tells what shows it when the availability changes", async () => {
    const { ids } = open(1);
    const shown = renderHook(() => useMotionAvailability());
    expect(shown.result.current).toBe("unprobed");
    studioFake(maker()).flow = "noMotion";
    enqueueMotionDesign(ids);
    await drained();
    await vi.waitFor(() => expect(shown.result.current).toBe("missing"), UNTIL);
    shown.unmount();
  });

  it("tries once without a flow; a failed trial disables the rest of the session", async () => {
    const { ids } = open(3);
    studioFake(maker()).flow = "fail";
    studioFake(maker()).scripts.storyboard_motion = [{ status: 500, msg: "服务器错误" }];
    enqueueMotionDesign([ids[0]]);
    await drained();
    expect(motionAvailability()).toBe("disabled");
    enqueueMotionDesign(ids.slice(1));
    await drained();
    expect(featureCalls(maker(), "storyboard_motion")).toHaveLength(1);
    expect(
      log()
        .filter((e) => e.skipped)
        .map((e) => e.skipReason),
    ).toEqual([
      "storyboard_motion 调用失败过，本会话不再尝试",
      "storyboard_motion 调用失败过，本会话不再尝试",
    ]);
  });

  it("an aborted trial leaves the next design free to try", async () => {
    const { ids } = open(2);
    studioFake(maker()).flow = "fail";
    studioFake(maker()).scripts.storyboard_motion = [{ delay: 2000, text: "{}" }];
    enqueueMotionDesign([ids[0]]);
    await vi.waitFor(
      () => expect(featureCalls(maker(), "storyboard_motion")).toHaveLength(1),
      UNTIL,
    );
    cancelMotionDesign();
    await drained();
    expect(motionAvailability()).toBe("unprobed");
    enqueueMotionDesign([ids[1]]);
    await drained();
    expect(motionAvailability()).toBe("ok");
    expect(shotById(ids[1]).motion).toBe("动作2，镜头缓慢推近");
    expect(shotById(ids[0]).motion).toBe("");
  });

  it("a copied project's shot, queued while the same shot of the first waits, is designed in each", async () => {
    const { ids } = open(1);
    cacheFlow([{ key: "storyboard_motion" }]);
    const reply = { delay: 100, text: JSON.stringify({ shots: [{ motion: "推近，抬头" }] }) };
    studioFake(maker()).scripts.storyboard_motion = [reply, { ...reply }];
    const first = useAppStore.getState().activeProjectId!;
    enqueueMotionDesign(ids);
    // the copy keeps the shot's id, as a copied project does
    const copy = openSecondProject(structuredClone(activeStudio()));
    enqueueMotionDesign(ids);
    await drained();
    const motionOf = (projectId: string) =>
      (useAppStore.getState().projects.find((p) => p.id === projectId)!.studio as Studio).shots[0]
        .motion;
    expect([motionOf(first), motionOf(copy)]).toEqual(["推近，抬头", "推近，抬头"]);
    expect(featureCalls(maker(), "storyboard_motion")).toHaveLength(2);
  });

  it("a reply after its project was closed is dropped with a studio log line", async () => {
    const { ids } = open(1);
    cacheFlow([{ key: "storyboard_motion" }]);
    studioFake(maker()).scripts.storyboard_motion = [
      { delay: 100, text: JSON.stringify({ shots: [{ motion: "迟到的设计" }] }) },
    ];
    const projectId = useAppStore.getState().activeProjectId!;
    enqueueMotionDesign(ids);
    await vi.waitFor(
      () => expect(featureCalls(maker(), "storyboard_motion")).toHaveLength(1),
      UNTIL,
    );
    useAppStore.setState((s) => ({
      projects: s.projects.filter((p) => p.id !== projectId),
      activeProjectId: null,
    }));
    await drained();
    expect(console.info).toHaveBeenCalledWith(
      "[studio] 动作设计返回时项目已关闭，结果丢弃",
      ids[0],
    );
  });
});

describe("the motion sample", () => {
  it("is put on every shot of the episode with a backup and taken off again", () => {
    const { ids, ep } = open(2, {
      motion: "原动作",
      endFrame: "",
      needsEndFrame: false,
      needsEndFrameSource: "user",
    });
    applyMotionSample(ep.id);
    applyMotionSample(ep.id);
    expect(shotById(ids[0])).toMatchObject({
      motion: "人物从画面左侧起身走向门口，镜头跟随横移，停在门框构图",
      endFrame: "人物已推门而出，门半掩，走廊灯光透进房间",
      needsEndFrame: true,
      needsEndFrameSource: "ai",
      motionDebug: true,
      motionBackup: {
        motion: "原动作",
        endFrame: "",
        needsEndFrame: false,
        needsEndFrameSource: "user",
      },
    });
    restoreMotionSample(ep.id);
    expect(shotById(ids[1])).toMatchObject({
      motion: "原动作",
      endFrame: "",
      needsEndFrame: false,
      needsEndFrameSource: "user",
      motionDebug: false,
      motionBackup: null,
    });
  });
});
