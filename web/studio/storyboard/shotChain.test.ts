// The shot chain on a desktop page over the fake shell: node runs are answered by a scripted
// generation seam, the media commands by the shell's tables.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CanvasNode } from "../../canvas/model/records";
import { freshStorageEachTest, desktopPage } from "../../tests/support/storageModes";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import type { Shot, Studio } from "../model/studioTypes";

const DIR = "/home/user/Kelbo/项目";
type End = "succeeded" | "failed" | "idle" | "empty" | "held";

freshStorageEachTest(["warn", "info"]);
let undo: (() => void) | null = null;
afterEach(() => {
  undo?.();
  undo = null;
});

async function page(opts: { video?: string; shots?: number } = {}) {
  const disk = new MemoryDisk();
  disk.mkdirp(DIR);
  const shell = desktopPage({ disk });
  const { useAppStore } = await import("../../canvas/model/appStore");
  const { registerGeneration } = await import("../../canvas/model/generationSeam");
  const fixture = await import("../../tests/support/canvasFixture");
  const rig = await import("../../tests/support/studioGenRig");
  const makers = await import("../model/studioMakers");
  const { newShot } = await import("../model/shotRepair");
  const chain = await import("./shotChain");
  rig.useShotCatalogue();
  const script: Record<string, End[]> = {};
  const runs: string[] = [];
  const release = { fn: () => {} };
  undo = registerGeneration({
    async runNode(s, nodeId, options) {
      const project = s
        .getState()
        .projects.find((p) => p.id === (options?.projectId ?? s.getState().activeProjectId))!;
      const target = {
        projectId: project.id,
        canvasId: options?.canvasId ?? project.activeCanvasId,
      };
      const full = useAppStore.getState().projects.find((x) => x.id === project.id)!;
      const node = full.canvases
        .find((c) => c.id === target.canvasId)!
        .nodes.find((n) => n.id === nodeId)!;
      runs.push(node.title);
      let end = script[node.title]?.shift() ?? "succeeded";
      if (end === "held") {
        await new Promise<void>((ok) => (release.fn = ok));
        end = "succeeded";
      }
      const ext = node.type === "video" ? "mp4" : node.type === "audio" ? "wav" : "png";
      const patch =
        end === "succeeded"
          ? { status: "succeeded" as const, output: `assets/out/${node.title}.${ext}` }
          : end === "empty"
            ? { status: "succeeded" as const, output: null }
            : end === "failed"
              ? { status: "failed" as const, error: `${node.title} 出错` }
              : { status: "idle" as const };
      s.getState().updateNode(nodeId, patch, target);
    },
  });
  const ids = fixture.loadCanvas();
  const studio = makers.defaultStudio();
  const ep = makers.newEpisode(1);
  studio.episodes = [ep];
  studio.projectConfig = {
    ...studio.projectConfig,
    imageModelId: "img-noref",
    videoModelId: opts.video ?? "vid-single",
  };
  studio.shots = Array.from({ length: opts.shots ?? 4 }, (_, i) => ({
    ...newShot({ episodeId: ep.id, index: i + 1, description: `第${i + 1}镜动作` }),
  }));
  useAppStore.setState((s) => ({
    projectDirs: { [ids.projectId]: DIR },
    projects: s.projects.map((p) => (p.id === ids.projectId ? { ...p, studio } : p)),
  }));
  const st = () => useAppStore.getState();
  const shots = () => (st().getActiveProject()!.studio as Studio).shots;
  const shot = (n: number) => shots().find((s) => s.index === n)!;
  const nodes = () => st().getActiveCanvas()!.nodes;
  const titled = (title: string) => nodes().find((n) => n.title === title);
  const patch = (n: number, over: Partial<Shot>) =>
    st().updateStudio((s) => ({
      shots: s.shots.map((x) => (x.index === n ? { ...x, ...over } : x)),
    }));
  const addNode = (over: Partial<CanvasNode>) => {
    const n = fixture.node(over.type ?? "image", over.id ?? "x", over);
    st().setNodes([...nodes(), n]);
    return n;
  };
  const toasts: string[] = [];
  useAppStore.subscribe((s, b) => {
    if (s.toast && s.toast !== b.toast) toasts.push(s.toast);
  });
  const mediaCalls = () => shell.calls.filter((c) => c.command.startsWith("media_"));
  return {
    ...ids,
    st,
    shots,
    shot,
    nodes,
    titled,
    patch,
    addNode,
    chain,
    script,
    runs,
    shell,
    disk,
    toasts,
    mediaCalls,
    release,
  };
}

const at = (n: CanvasNode | undefined) => n && { x: n.position.x, y: n.position.y };

describe("first frames", () => {
  it("stand in a grid of three per episode; a later shot takes its place and moves the rest", async () => {
    const p = await page();
    for (const n of [1, 2, 4])
      await p.chain.generateShotFrame({ shotId: p.shot(n).id, awaitDone: true });
    const x = 60;
    const y = 60;
    expect([1, 2, 4].map((n) => at(p.titled(`S0${n}·首帧`)))).toEqual([
      { x, y },
      { x: x + 242, y },
      { x: x + 484, y },
    ]);
    const r = await p.chain.generateShotFrame({ shotId: p.shot(3).id, awaitDone: true });
    expect(at(p.titled("S03·首帧"))).toEqual({ x: x + 484, y });
    expect(at(p.titled("S04·首帧"))).toEqual({ x, y: y + 320 });
    const group = p
      .st()
      .getActiveCanvas()!
      .groups.find((g) => g.id === r!.groupId)!;
    expect(group.name).toBe("第1集 · 分镜");
    expect(p.nodes().every((n) => n.groupId === group.id)).toBe(true);
    expect(p.shot(3)).toMatchObject({
      status: "framed",
      refs: ["assets/out/S03·首帧.png"],
      chainGroupId: group.id,
      chainNodeIds: { frame: r!.frameId, video: null, audio: null },
    });
  });

  it("refuse in reference mode, and a rerun of an existing frame updates it in place", async () => {
    const p = await page();
    p.st().updateStudio((s) => ({ projectConfig: { ...s.projectConfig, gen_mode: "ref" } }));
    expect(await p.chain.generateShotFrame({ shotId: p.shot(1).id })).toBeNull();
    expect(p.toasts).toEqual(["当前是参考图模式，不需要首帧图——直接点「生成视频」"]);
    p.st().updateStudio((s) => ({ projectConfig: { ...s.projectConfig, gen_mode: "frame" } }));
    const first = await p.chain.generateShotFrame({ shotId: p.shot(1).id, awaitDone: true });
    p.script["S01·首帧"] = ["idle"];
    const again = await p.chain.generateShotFrame({
      shotId: p.shot(1).id,
      awaitDone: true,
      options: { prompt: "新的画面", params: { seed: 3 } },
    });
    expect(again!.frameId).toBe(first!.frameId);
    expect(p.nodes()).toHaveLength(1);
    expect(p.nodes()[0]).toMatchObject({ prompt: "新的画面", params: { seed: 3 } });
    // A stopped rerun keeps the frame the shot already had.
    expect(p.shot(1)).toMatchObject({ status: "framed", refs: ["assets/out/S01·首帧.png"] });
  });
});

describe("a shot's own chain nodes", () => {
  it("a shot whose frame node was deleted gets a new one; the other shot's frame is left alone", async () => {
    const p = await page();
    await p.chain.generateShotFrame({ shotId: p.shot(1).id, awaitDone: true });
    await p.chain.generateShotFrame({ shotId: p.shot(2).id, awaitDone: true });
    const s01 = p.titled("S01·首帧")!;
    p.st().deleteNode(p.titled("S02·首帧")!.id);
    p.runs.length = 0;
    const again = await p.chain.generateShotFrame({
      shotId: p.shot(2).id,
      awaitDone: true,
      options: { prompt: "新的第二镜" },
    });
    expect(again!.frameId).not.toBe(s01.id);
    expect(p.runs).toEqual(["S02·首帧"]);
    const kept = p.nodes().find((n) => n.id === s01.id)!;
    expect(kept).toMatchObject({ title: "S01·首帧", prompt: s01.prompt, params: s01.params });
    expect(p.shot(1).chainNodeIds?.frame).toBe(s01.id);
    expect(p.shot(2).chainNodeIds?.frame).toBe(again!.frameId);
  });

  it("a card the canvas lost is told, and put back with its picture without a run", async () => {
    const p = await page();
    await p.chain.generateShotFrame({ shotId: p.shot(1).id, awaitDone: true });
    const picture = p.shot(1).refs[0];
    expect(picture).toBeTruthy();
    expect(p.chain.shotCardOnCanvas(p.shot(1).id)).toBe(true);
    p.st().deleteNode(p.titled("S01·首帧")!.id);
    expect(p.chain.shotCardOnCanvas(p.shot(1).id)).toBe(false);
    p.runs.length = 0;
    const groupId = p.chain.placeShotCardAgain(p.shot(1).id);
    expect(groupId).toBeTruthy();
    const back = p.titled("S01·首帧")!;
    expect(back).toMatchObject({ status: "succeeded", output: [picture], groupId });
    expect(p.runs).toEqual([]);
    expect(p.shot(1)).toMatchObject({ chainGroupId: groupId, refs: [picture] });
    expect(p.shot(1).chainNodeIds?.frame).toBe(back.id);
    expect(p.chain.shotCardOnCanvas(p.shot(1).id)).toBe(true);
  });

  it.each<[string, number[]]>([
    ["S02 before S01", [2, 1]],
    ["S03, S01, S02", [3, 1, 2]],
    ["S04, S02, S03, S01", [4, 2, 3, 1]],
  ])("no two chain nodes overlap after framing %s with end-frame tails", async (_, order) => {
    const p = await page();
    for (const n of [1, 2, 3, 4]) p.patch(n, { endFrame: `第${n}镜结束时门半掩` });
    for (const n of order) {
      await p.chain.generateShotFrame({ shotId: p.shot(n).id, awaitDone: true });
      const studio = p.st().getActiveProject()!.studio as Studio;
      expect(await p.chain.resolveTailFrame({ shot: p.shot(n), studio })).not.toBe("");
    }
    const boxes = p.nodes().map((n) => ({ title: n.title, x: n.position.x, y: n.position.y }));
    expect(boxes.filter((b) => b.title.endsWith("·尾帧"))).toHaveLength(order.length);
    const overlapping = boxes.flatMap((a, i) =>
      boxes
        .slice(i + 1)
        .filter((b) => Math.abs(a.x - b.x) < 202 && Math.abs(a.y - b.y) < 280)
        .map((b) => `${a.title} / ${b.title}`),
    );
    expect(overlapping).toEqual([]);
  });
});

describe("run outcomes", () => {
  it.each<
    [
      string,
      "frame" | "video" | "audio",
      { status: string; output?: unknown; error?: string },
      Partial<Shot> | null,
    ]
  >([
    [
      "a frame with a file",
      "frame",
      { status: "succeeded", output: ["f.png", "g.png"] },
      { status: "framed", refs: ["f.png"] },
    ],
    [
      "a frame without a file",
      "frame",
      { status: "succeeded", output: null },
      { status: "failed", error: "首帧生成未返回图片" },
    ],
    [
      "a failed frame with the node's error",
      "frame",
      { status: "failed", error: "额度不足" },
      { status: "failed", error: "额度不足" },
    ],
    [
      "a failed frame without one",
      "frame",
      { status: "failed", error: "生成失败" },
      { status: "failed", error: "首帧生成失败" },
    ],
    [
      "a stopped frame without an earlier one",
      "frame",
      { status: "stopped", error: "已停止" },
      { status: "draft" },
    ],
    [
      "a cancelled video after a frame",
      "video",
      { status: "orphan", error: "画布已切换，任务已取消" },
      { status: "framed" },
    ],
    [
      "a video with a file",
      "video",
      { status: "succeeded", output: "v.mp4" },
      {
        status: "done",
        versions: [
          { p: "old.mp4", t: 1 },
          { p: "v.mp4", t: 9 },
        ],
        error: "",
      },
    ],
    [
      "a video still on the provider's address: 未存入项目 with the reason, not 已成片 yet",
      "video",
      {
        status: "succeeded",
        output: "https://clips.example/vt1.mp4",
        note: "结果还没存进项目：磁盘空间已满，未能保存。视频已保留，腾出磁盘空间后会自动存入，请勿关闭程序",
      } as never,
      {
        status: "done",
        versions: [
          { p: "old.mp4", t: 1 },
          { p: "https://clips.example/vt1.mp4", t: 9 },
        ],
        error:
          "结果还没存进项目：磁盘空间已满，未能保存。视频已保留，腾出磁盘空间后会自动存入，请勿关闭程序",
      },
    ],
    [
      "a line reading with a file",
      "audio",
      { status: "succeeded", output: "assets/c/audio/a.mp3" },
      { audioPath: "assets/c/audio/a.mp3" },
    ],
    [
      "a line reading still on the provider's address: 未存入项目 with the reason",
      "audio",
      {
        status: "succeeded",
        output: "https://voice.example/a.mp3",
        note: "结果还没存进项目：磁盘空间已满，未能保存。音频已保留，腾出磁盘空间后会自动存入，请勿关闭程序",
      } as never,
      {
        audioPath: "https://voice.example/a.mp3",
        error:
          "结果还没存进项目：磁盘空间已满，未能保存。音频已保留，腾出磁盘空间后会自动存入，请勿关闭程序",
      },
    ],
    [
      "a failed line reading leaves the shot",
      "audio",
      { status: "failed", error: "额度不足" },
      null,
    ],
    [
      "a video without a file",
      "video",
      { status: "succeeded", output: "" },
      { status: "failed", error: "视频生成未返回文件" },
    ],
    [
      "a failed video without an error",
      "video",
      { status: "failed", error: "生成失败" },
      { status: "failed", error: "生成失败" },
    ],
  ])("%s", async (_, kind, outcome, want) => {
    const { audioOutcomePatch, frameOutcomePatch, videoOutcomePatch } =
      await import("./shotOutcomes");
    const { newShot } = await import("../model/shotRepair");
    const shot: Shot = {
      ...newShot({ episodeId: "e", index: 1 }),
      refs: kind === "video" ? ["frame.png"] : [],
      versions: [{ p: "old.mp4", t: 1 }],
    };
    const o = outcome as never;
    const got =
      kind === "frame"
        ? frameOutcomePatch(shot, o)
        : kind === "audio"
          ? audioOutcomePatch(shot, o)
          : videoOutcomePatch(shot, o, 9);
    expect(got).toEqual(want);
  });
});

describe("a shot whose run was resumed after a restart", () => {
  it.each<[string, "started" | "ended", Record<string, unknown> | undefined, Partial<Shot> | null]>(
    [
      ["its video starts again", "started", undefined, { status: "generating", error: "" }],
      [
        "its video lands beside the one it had",
        "ended",
        { status: "succeeded", output: "assets/v2.mp4", error: null },
        { status: "done", error: "" },
      ],
      [
        "its video fails: the earlier one stays",
        "ended",
        { status: "failed", error: "视频云：任务失败" },
        { status: "failed", error: "视频云：任务失败" },
      ],
    ],
  )("%s", async (_, phase, node, want) => {
    const { resumedShotPatch } = await import("./resumedShots");
    const { newShot } = await import("../model/shotRepair");
    const shot: Shot = {
      ...newShot({ episodeId: "e", index: 1 }),
      refs: ["frame.png"],
      versions: [{ p: "assets/v1.mp4", t: 1 }],
      chainNodeIds: { frame: "f", video: "v", audio: null, tail: null },
    };
    const got = resumedShotPatch(shot, { nodeId: "v", phase }, node as never);
    expect(got).toMatchObject(want!);
    if (phase === "ended" && node?.status === "succeeded")
      expect(got?.versions?.map((v) => v.p)).toEqual(["assets/v1.mp4", "assets/v2.mp4"]);
    // a node of no chain of the shot changes nothing
    expect(resumedShotPatch(shot, { nodeId: "other", phase }, node as never)).toBeNull();
  });

  it("its line reading lands its file and leaves the shot's state alone", async () => {
    const { resumedShotPatch } = await import("./resumedShots");
    const { newShot } = await import("../model/shotRepair");
    const shot: Shot = {
      ...newShot({ episodeId: "e", index: 1 }),
      chainNodeIds: { frame: "f", video: "v", audio: "a", tail: null },
    };
    const landed = { status: "succeeded", output: "assets/c/audio/a.mp3" } as never;
    expect(resumedShotPatch(shot, { nodeId: "a", phase: "started" }, undefined)).toBeNull();
    expect(resumedShotPatch(shot, { nodeId: "a", phase: "ended" }, landed)).toEqual({
      audioPath: "assets/c/audio/a.mp3",
    });
    const failed = { status: "failed", error: "x" } as never;
    expect(resumedShotPatch(shot, { nodeId: "a", phase: "ended" }, failed)).toBeNull();
  });
});

describe("videos", () => {
  it("stand left of the episode's frames on the shot's row, linked to the frame, and record versions", async () => {
    const p = await page();
    for (const n of [1, 2, 3, 4])
      await p.chain.generateShotFrame({ shotId: p.shot(n).id, awaitDone: true });
    expect(await p.chain.generateShotVideo({ shotId: "nope" })).toBeNull();
    const r = await p.chain.generateShotVideo({ shotId: p.shot(3).id, awaitDone: true });
    const video = p.titled("S03·成片")!;
    expect(at(video)).toEqual({ x: 60 - 246, y: 60 + 680 });
    const group = p
      .st()
      .getActiveCanvas()!
      .groups.find((g) => g.id === video.groupId)!;
    expect(group.name).toBe("第1集 · 成片");
    const edges = p.st().getActiveCanvas()!.edges;
    expect(edges.some((e) => e.source === p.titled("S03·首帧")!.id && e.target === video.id)).toBe(
      true,
    );
    expect(p.shot(3)).toMatchObject({
      status: "done",
      chainNodeIds: { frame: p.titled("S03·首帧")!.id, video: r!.videoId, audio: null },
    });
    expect(p.shot(3).versions.map((v) => v.p)).toEqual(["assets/out/S03·成片.mp4"]);
    // Twice failed (one retry): the node's error; the existing node runs again, no new node.
    p.script["S03·成片"] = ["failed", "failed"];
    await p.chain.generateShotVideo({ shotId: p.shot(3).id, awaitDone: true });
    expect(p.nodes().filter((n) => n.type === "video")).toHaveLength(1);
    expect(p.shot(3)).toMatchObject({ status: "failed", error: "S03·成片 出错" });
  });

  it("needs a first frame first, and adds a line reading that runs before the video", async () => {
    const p = await page();
    expect(await p.chain.generateShotVideo({ shotId: p.shot(1).id })).toBeNull();
    expect(p.toasts).toEqual(["先出图，再生成视频——点镜头卡的「出图」"]);
    p.patch(1, { utterances: [{ kind: "line", speakerId: null, speaker: "", text: "雨停了" }] });
    await p.chain.generateShotFrame({ shotId: p.shot(1).id, awaitDone: true });
    await p.chain.generateShotVideo({
      shotId: p.shot(1).id,
      awaitDone: true,
      options: { withAudio: true },
    });
    const video = p.titled("S01·成片")!;
    expect(at(p.titled("S01·台词音频"))).toEqual({
      x: video.position.x - 324,
      y: video.position.y,
    });
    expect(at(p.titled("S01·台词"))).toEqual({ x: video.position.x - 570, y: video.position.y });
    expect(p.runs).toEqual(["S01·首帧", "S01·台词音频", "S01·成片"]);
    expect(p.shot(1).audioPath).toBe("assets/out/S01·台词音频.wav");
  });
});

describe("tail frames", () => {
  async function framed(video = "vid-fl") {
    const p = await page({ video, shots: 2 });
    for (const n of [1, 2])
      await p.chain.generateShotFrame({ shotId: p.shot(n).id, awaitDone: true });
    return p;
  }

  it("come from the shot's end frame: made once, reused unchanged, regenerated in place when edited", async () => {
    const p = await framed("vid-single");
    p.patch(2, { endFrame: "门半掩", needsEndFrame: true });
    await p.chain.generateShotVideo({ shotId: p.shot(2).id, awaitDone: true });
    const tail = p.titled("S02·尾帧")!;
    const frame = p.titled("S02·首帧")!;
    expect(at(tail)).toEqual({ x: frame.position.x + 202 + 40, y: frame.position.y });
    expect(tail).toMatchObject({
      prompt: "门半掩",
      params: { srcEndFrame: "门半掩", model: "img-noref" },
    });
    expect(p.shot(2).chainNodeIds!.tail).toBe(tail.id);
    const video = p.titled("S02·成片")!;
    const edges = p
      .st()
      .getActiveCanvas()!
      .edges.filter((e) => e.target === video.id);
    expect(edges.map((e) => e.source)).toEqual([frame.id, tail.id]);

    p.runs.length = 0;
    await p.chain.generateShotVideo({ shotId: p.shot(2).id, awaitDone: true });
    expect(p.runs).toEqual(["S02·成片"]);

    p.patch(2, { endFrame: "门全开" });
    p.runs.length = 0;
    await p.chain.generateShotVideo({ shotId: p.shot(2).id, awaitDone: true });
    expect(p.runs).toEqual(["S02·尾帧", "S02·成片"]);
    expect(p.nodes().filter((n) => n.title === "S02·尾帧")).toHaveLength(1);
    expect(p.titled("S02·尾帧")!.params.srcEndFrame).toBe("门全开");
    expect(p.mediaCalls()).toEqual([]);
  });

  it("stand beside the first frame they follow, else in the first free row below it", async () => {
    const p = await framed("vid-single");
    p.addNode({ id: "below", title: "别的卡", position: { x: 302, y: 380 } });
    p.patch(1, { endFrame: "雨停了", needsEndFrame: true });
    await p.chain.generateShotVideo({ shotId: p.shot(1).id, awaitDone: true });
    const frames = ["S01·首帧", "S02·首帧"].map((t) => at(p.titled(t)));
    expect(frames).toEqual([
      { x: 60, y: 60 },
      { x: 302, y: 60 },
    ]);
    // beside S01's frame is S02's, and the row below holds another card
    expect(at(p.titled("S01·尾帧"))).toEqual({ x: 302, y: 700 });
  });

  it("come from the previous shot's recorded tail; a segment break takes none", async () => {
    const p = await framed();
    const prevTail = p.addNode({ id: "t1", title: "S01·尾帧", output: "assets/t1.png" });
    p.patch(1, { chainNodeIds: { ...p.shot(1).chainNodeIds!, tail: prevTail.id } });
    await p.chain.generateShotVideo({ shotId: p.shot(2).id, awaitDone: true });
    expect(p.shot(2).chainNodeIds!.tail).toBe("t1");
    p.patch(2, { segmentBreak: true, chainNodeIds: { ...p.shot(2).chainNodeIds!, tail: null } });
    const studio = p.st().getActiveProject()!.studio as Studio;
    expect(p.chain.tailWanted(studio, p.shot(2))).toBe(false);
    expect(p.mediaCalls()).toEqual([]);
  });

  it("are grabbed 0.05 s before the end of the previous video, saved into the project, then reused", async () => {
    const p = await framed();
    p.addNode({
      id: "v1",
      type: "video",
      title: "S01·成片",
      output: "assets/c/s1.mp4",
      position: { x: -186, y: 60 },
    });
    p.patch(1, { chainNodeIds: { ...p.shot(1).chainNodeIds!, video: "v1" } });
    p.shell.scriptMedia("media_probe", () => ({ durationSec: 6, hasVideo: true, hasAudio: false }));
    p.shell.scriptMedia("media_capture_frame", (a) => {
      p.disk.put(String(a.dst), "PNGDATA");
      return null;
    });
    await p.chain.generateShotVideo({ shotId: p.shot(2).id, awaitDone: true });
    const calls = p.mediaCalls();
    expect(calls.map((c) => c.command)).toEqual(["media_probe", "media_capture_frame"]);
    expect(calls[0].args).toEqual({ path: `${DIR}/assets/c/s1.mp4` });
    expect(calls[1].args.src).toBe(`${DIR}/assets/c/s1.mp4`);
    expect(calls[1].args.timeSec).toBeCloseTo(5.95, 6);
    expect(String(calls[1].args.dst)).toMatch(
      new RegExp(`^${DIR}/\\.media-tmp/[0-9a-z]+-tail\\.png$`),
    );
    const tail = p.titled("S01·尾帧")!;
    // 40 right of the video falls on the first frame: the tail takes the row below instead.
    expect(at(p.titled("S01·首帧"))).toEqual({ x: 60, y: 60 });
    expect(at(tail)).toEqual({ x: -186 + 202 + 40, y: 60 + 280 + 40 });
    expect(tail.isUpload).toBe(true);
    expect(tail.output).toMatch(/\.png$/);
    expect(p.disk.readText(`${DIR}/${String(tail.output)}`)).toBe("PNGDATA");
    expect(p.disk.list(`${DIR}/.media-tmp`)).toEqual([]);
    expect(p.shot(1).chainNodeIds!.tail).toBe(tail.id);
    expect(p.shot(2).chainNodeIds!.tail).toBe(tail.id);

    await p.chain.generateShotVideo({ shotId: p.shot(2).id, awaitDone: true });
    expect(p.mediaCalls()).toHaveLength(2);
  });

  it.each<[string, string, boolean]>([
    ["a web address", "https://cdn.example.com/s1.mp4", false],
    ["an absolute path", "/etc/secret.mp4", true],
    ["a drive path", "C:\\Users\\me\\s1.mp4", true],
    ["a climbing path", "../other/s1.mp4", true],
  ])("none from %s, before any media command", async (_, output, warned) => {
    const p = await framed();
    p.addNode({ id: "v1", type: "video", title: "S01·成片", output });
    p.patch(1, { chainNodeIds: { ...p.shot(1).chainNodeIds!, video: "v1" } });
    const warn = vi.mocked(console.warn);
    warn.mockClear();
    await p.chain.generateShotVideo({ shotId: p.shot(2).id, awaitDone: true });
    expect(p.mediaCalls()).toEqual([]);
    expect(p.shot(2).chainNodeIds!.tail ?? null).toBeNull();
    expect(p.shot(2).status).toBe("done");
    expect(warn.mock.calls.some((c) => String(c[0]).startsWith("[studio]"))).toBe(warned);
  });

  it("a failed capture gives no tail and still empties the temporary folder", async () => {
    const p = await framed();
    p.addNode({ id: "v1", type: "video", title: "S01·成片", output: "assets/c/s1.mp4" });
    p.patch(1, { chainNodeIds: { ...p.shot(1).chainNodeIds!, video: "v1" } });
    p.shell.scriptMedia("media_probe", () => ({ durationSec: 6, hasVideo: true, hasAudio: false }));
    p.shell.scriptMedia("media_capture_frame", (a) => {
      p.disk.put(String(a.dst), "half");
      throw "ffmpeg 退出码 1";
    });
    await p.chain.generateShotVideo({ shotId: p.shot(2).id, awaitDone: true });
    expect(p.titled("S01·尾帧")).toBeUndefined();
    expect(p.disk.list(`${DIR}/.media-tmp`)).toEqual([]);
    expect(p.shot(2).status).toBe("done");
  });
});

describe("write-backs", () => {
  it("land in the project that queued the run, even after another project is opened", async () => {
    const p = await page();
    await p.chain.generateShotFrame({ shotId: p.shot(1).id, awaitDone: true });
    const first = p.st().activeProjectId!;
    p.script["S01·成片"] = ["held"];
    const r = await p.chain.generateShotVideo({ shotId: p.shot(1).id });
    await vi.waitFor(() => expect(p.runs).toContain("S01·成片"));
    const other = { ...p.st().getActiveProject()!, id: "other-project", studio: {} };
    const { useAppStore } = await import("../../canvas/model/appStore");
    useAppStore.setState((s) => ({
      projects: [...s.projects, other as never],
      activeProjectId: "other-project",
    }));
    p.release.fn();
    await r!.done;
    const home = p.st().projects.find((x) => x.id === first)!.studio as Studio;
    expect(home.shots.find((s) => s.index === 1)!.status).toBe("done");
    const away = p.st().projects.find((x) => x.id === "other-project")!.studio as Studio;
    expect(away.shots ?? []).toEqual([]);
  });
});

describe("a batch while the user opens another project or canvas", () => {
  const LEFT = "S02、S03 未提交：批量进行中打开了别的项目或画布，请回到原来的项目和画布后再点";
  // the same records under another id, as a copied project has them
  const openCopy = async () => {
    const { useAppStore } = await import("../../canvas/model/appStore");
    const here = useAppStore.getState().getActiveProject()!;
    useAppStore.setState((s) => ({
      projects: [...s.projects, { ...structuredClone(here), id: "copy", name: "副本" }],
      activeProjectId: "copy",
    }));
  };
  const openCanvas = async () => {
    const { useAppStore } = await import("../../canvas/model/appStore");
    const { makeCanvas } = await import("../../canvas/model/records");
    const other = { ...makeCanvas("第二张"), id: "second" };
    useAppStore.setState((s) => ({
      projects: s.projects.map((x) =>
        x.id === s.activeProjectId
          ? { ...x, canvases: [...x.canvases, other], activeCanvasId: other.id }
          : x,
      ),
    }));
  };

  it.each([
    [
      "frameBatch",
      "a copy of the project",
      openCopy,
      "项目「测试」第 1 集：出图完成：1/3 个镜头；",
      "出图",
    ],
    ["frameBatch", "another canvas", openCanvas, "第 1 集：出图完成：1/3 个镜头；", "出图"],
    [
      "videoBatch",
      "a copy of the project",
      openCopy,
      "项目「测试」第 1 集：生成视频完成：1/3 个镜头；",
      "生成视频",
    ],
  ] as const)(
    "a %s sends no shot once %s is open, and names those it left",
    async (mode, _, open, done, again) => {
      const p = await page({ shots: 3 });
      const video = mode === "videoBatch";
      if (video)
        for (const n of [1, 2, 3])
          await p.chain.generateShotFrame({ shotId: p.shot(n).id, awaitDone: true });
      const before = p.runs.length;
      const asking = { projectId: p.st().activeProjectId, canvasId: p.st().getActiveCanvas()!.id };
      const held = video ? "S01·成片" : "S01·首帧";
      p.script[held] = ["held"];
      const { runBatch } = await import("./useShotDialog");
      const shots = [1, 2, 3].map((n) => p.shot(n));
      const batch = runBatch(
        mode,
        {
          chips: { consistency: true, withAudio: false },
          refMode: false,
          runSet: shots,
          videoSet: shots,
          ask: async () => true,
        },
        { consistency: true, withAudio: false, model: "", params: {} },
      );
      await vi.waitFor(() => expect(p.runs.slice(before)).toEqual([held]));
      await open();
      const shown = structuredClone(p.nodes());
      p.release.fn();
      await batch;
      expect(p.runs.slice(before)).toEqual([held]);
      expect(p.nodes()).toEqual(shown);
      const home = p
        .st()
        .projects.find((x) => x.id === asking.projectId)!
        .canvases.find((c) => c.id === asking.canvasId)!;
      expect(home.nodes.filter((n) => n.title === held)).toHaveLength(1);
      expect(p.toasts.at(-1)).toBe(`${done}${LEFT}「${again}」`);
    },
  );
});

describe("a run in flight", () => {
  it("keeps its shot queued through other writes of the studio until it ends", async () => {
    const p = await page();
    p.script["S01·首帧"] = ["held"];
    const r = await p.chain.generateShotFrame({ shotId: p.shot(1).id });
    await vi.waitFor(() => expect(p.runs).toEqual(["S01·首帧"]));
    p.patch(2, { description: "改过的动作" });
    expect(p.shot(1).status).toBe("queued");
    p.release.fn();
    await r!.done;
    expect(p.shot(1).status).toBe("framed");
  });
});

describe("a closed project", () => {
  it("gets no write-back; the outcome is dropped with a studio log line", async () => {
    const p = await page();
    p.script["S01·首帧"] = ["held"];
    const r = await p.chain.generateShotFrame({ shotId: p.shot(1).id });
    await vi.waitFor(() => expect(p.runs).toEqual(["S01·首帧"]));
    const { useAppStore } = await import("../../canvas/model/appStore");
    useAppStore.setState({ projects: [], activeProjectId: null });
    p.release.fn();
    await r!.done;
    expect(console.info).toHaveBeenCalledWith(
      "[studio] 项目已关闭，结果未写回",
      expect.any(String),
    );
  });
});

describe("reading a shot's lines", () => {
  it("needs lines, a voice and an audio model, then reads them in a group of their own", async () => {
    const p = await page();
    const makers = await import("../model/studioMakers");
    const read = () => p.chain.readShotLines({ shotId: p.shot(1).id });
    expect(await read()).toBeNull();
    p.patch(1, {
      utterances: [
        { kind: "line", speakerId: null, speaker: "林默", text: "走吧" },
        { kind: "line", speakerId: null, speaker: "", text: " " },
        { kind: "line", speakerId: null, speaker: "", text: "雨停了" },
      ],
    });
    expect(await read()).toBeNull();
    const voice = makers.newVoice("旁白", "", "", "assets/narrator.wav");
    p.st().updateStudio((s) => ({
      assets: { ...s.assets, voices: [voice] },
      projectConfig: { ...s.projectConfig, audioModelId: "voice-tts" },
    }));
    const chain = await read();
    expect(p.toasts).toEqual(["这个镜头没有台词", "先在「资产 → 音色」上传参考音频，再朗读台词"]);
    const text = p.titled("S01·台词")!;
    const audio = p.titled("S01·台词音频")!;
    expect(text.params.text).toBe("走吧；雨停了");
    expect(audio.params).toMatchObject({
      model: "voice-tts",
      voice: "旁白",
      refAudio: "assets/narrator.wav",
    });
    expect(audio.position).toEqual({ x: text.position.x + 242, y: text.position.y });
    const group = p
      .st()
      .getActiveCanvas()!
      .groups.find((g) => g.id === chain!.groupId)!;
    expect(group.name).toBe("S01 · 台词音频");
    await vi.waitFor(() => expect(p.shot(1).audioPath).toBe("assets/out/S01·台词音频.wav"));
  });
});
