// The staged split against the fake maker's server, whose storyboard replies are built from the
// script's lines and scripted with numbering faults, text numbers, wrong counts and cut-offs.
import { beforeEach, describe, expect, it } from "vitest";
import { waitFor } from "@testing-library/react";
import { applyBundle, DEFAULT_BUNDLE } from "../../ai/catalogue/configLoader";
import { useAppStore } from "../../canvas/model/appStore";
import type { ShotFault } from "../../tests/fakes/routes/studio";
import {
  featureCalls,
  signIn,
  storyPage,
  studioFake,
  fakeMakerForFile,
} from "../../tests/support/storyRig";
import { UNTIL } from "../../tests/waits";
import { cancelStudioFeature } from "../ai/studioAi";
import { normalizeStudio } from "../model/studioRecord";
import { newCharacter } from "../model/studioMakers";
import { useStudioStore } from "../studioStore";
import { pickTextModel } from "../textModels";
import {
  cancelStoryboardSplit,
  checkStageShots,
  outOfRangeWindows,
  parseShots,
  splitStoryboard,
  type ParsedShot,
} from "./storyboardSplit";

const maker = fakeMakerForFile();

const SCRIPT = [
  "【场景 1】旧城街口 夜",
  "雨很大，林夏撑伞走过。",
  "林夏：我回来了。",
  "【场景 2】警局 夜",
  "周野翻着旧卷宗。",
  "周野：十年了。",
  "灯灭了。",
].join("\n");

/** A keyed text model and a video model whose shots take 5 to 10 seconds. */
function catalogue() {
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: {
      ...DEFAULT_BUNDLE.registry,
      providers: [{ id: "deepseek", name: "深度求索" }],
      models: [
        { id: "ds-chat", provider: "deepseek", mediaType: "text", alias: "DS" },
        {
          id: "vid",
          provider: "deepseek",
          mediaType: "video",
          params: [{ key: "duration", min: 5, max: 10 }],
        },
      ],
    } as never,
  });
}

let toasts: string[] = [];
beforeEach(async () => {
  storyPage(maker(), {
    projectConfig: { aspectRatio: "16:9", videoModelId: "vid", episodeDuration: 60 },
    episodes: [
      { id: "e0", index: 1, title: "序", synopsis: " 她离开 ", script: "x", status: "done" },
      { id: "e1", index: 2, title: "归来", synopsis: "她回来了", script: SCRIPT, status: "done" },
    ],
    assets: {
      characters: [
        { ...newCharacter("林夏"), id: "lin", role: "女主角" },
        { ...newCharacter("周野", "警探"), id: "zhou" },
      ],
      scenes: [{ name: "警局", description: "老楼" }],
    },
  });
  catalogue();
  await signIn(maker());
  useStudioStore.setState({ currentEpisodeId: "e1", debugLogEnabled: true });
  toasts = [];
  useAppStore.subscribe((s, prev) => {
    if (s.toast !== prev.toast && typeof s.toast === "string") toasts.push(s.toast);
  });
});

const faults = (feature: string, ...list: ShotFault[]) => {
  studioFake(maker()).shotFaults[feature] = list;
};
const split = (onCastInferred?: (v: boolean) => void) =>
  splitStoryboard(pickTextModel()!, "9:16", { onCastInferred });
const preview = (): ParsedShot[] | null => {
  const r = useStudioStore.getState().aiResult;
  return r?.feature === "storyboard" ? parseShots(r.text) : null;
};
const calls = (feature: string) => featureCalls(maker(), feature).length;
const ctxList = (feature: string, at: number, key: string) =>
  JSON.parse(String(featureCalls(maker(), feature)[at].context[key]));

describe("parseShots", () => {
  it("reads the reply's keys, and the preview text read again gives the same", () => {
    const reply = JSON.stringify({
      shots: [
        {
          no: "x",
          characters: "@林夏、[周野]",
          costume: { " 林夏 ": " 风衣 ", 周野: "" },
          props: [" 红伞 ", ""],
          desc: "雨夜 ",
          duration: -1,
          camera: "缓推",
          fields: { mood: "紧" },
          segmentBreak: "true",
          partialStages: ["S2", "", null],
        },
        { no: 7, desc: "周野：十年了" },
      ],
    });
    const once = parseShots(reply);
    expect(once[0]).toMatchObject({
      no: 1,
      cast: ["林夏", "周野"],
      costume: { 林夏: "风衣" },
      props: ["红伞"],
      desc: "雨夜 ",
      duration: null,
      segmentBreak: false,
      partialStages: ["S2"],
    });
    expect(once[1]).toMatchObject({ no: 7, cast: ["周野"] });
    expect(parseShots(JSON.stringify({ shots: once }))).toEqual(once);
  });

  it.each<[string, unknown, string]>([
    ["a text", "林夏：我回来了。\n周野：十年了。", "林夏：我回来了。\n周野：十年了。"],
    ["a list of texts", ["林夏：我回来了。", "周野：十年了。"], "林夏：我回来了。\n周野：十年了。"],
    [
      "a list of role and line",
      [
        { role: "林夏", line: "我回来了。" },
        { speaker: "周野", text: "十年了。" },
      ],
      "林夏：我回来了。\n周野：十年了。",
    ],
  ])("reads a shot's dialogue sent as %s", (_, dialogue, expected) => {
    const [shot] = parseShots(JSON.stringify({ shots: [{ no: 1, desc: "雨夜", dialogue }] }));
    expect(shot.dialogue).toBe(expected);
    expect(shot.cast).toEqual(["林夏", "周野"]);
  });

  it.each([["{}"], ['{"shots":[]}']])("%s has no shots", (text) =>
    expect(() => parseShots(text)).toThrow("分镜结果为空"),
  );
});

describe("checkStageShots", () => {
  const skel = [{ no: 1 }, { no: 2 }, { no: 3 }];
  const s2 = (...nos: unknown[]) => nos.map((no) => ({ no, desc: "画面" }));
  it.each<[string, unknown, "S2" | "S3", string | null]>([
    ["not a list", { shots: [] }, "S2", "S2 没有返回镜头"],
    ["empty", [], "S3", "S3 没有返回镜头"],
    [
      "fewer, with the missing",
      s2(1, 3),
      "S2",
      "S2 只回来 2 镜（共 3 镜）；缺第 2 镜".replace("；", "，"),
    ],
    ["more", s2(1, 2, 3, 4), "S2", "S2 只回来 4 镜（共 3 镜）"],
    ["a repeat", s2(1, 1, 3), "S2", "S2 镜号 1 重复"],
    ["numbers as texts", s2("1", "2", "3"), "S2", "S2 多出骨架没有的镜号 1、2、3"],
    [
      "empty descriptions",
      [{ no: 1, desc: " " }, ...s2(2), { no: 3 }],
      "S2",
      "S2 第 1、3 镜关键字段为空",
    ],
    [
      "S3 needs one of its three",
      [{ no: 1, lighting: "暗" }, { no: 2 }, { no: 3, shotType: " " }],
      "S3",
      "S3 第 2、3 镜关键字段为空",
    ],
    ["passing", s2(3, 1, 2), "S2", null],
  ])("%s", (_, reply, label, reason) =>
    expect(checkStageShots(skel, reply, label)).toEqual(
      reason ? { ok: false, reason } : { ok: true },
    ),
  );
});

describe("windows of out-of-range shots", () => {
  const list = (bad: number[]) =>
    Array.from({ length: 8 }, (_, i) => ({
      no: i + 1,
      duration: bad.includes(i + 1) ? 14 : 6,
    })) as ParsedShot[];
  it.each<[string, number[], number[][]]>([
    ["shots 3 and 5 make one", [3, 5], [[2, 4]]],
    ["shots 3 and 6 make two", [3, 6], [[2], [5]]],
    ["neighbours", [1, 2, 3], [[0, 1, 2]]],
    ["none", [], []],
  ])("%s", (_, bad, want) =>
    expect(outOfRangeWindows(list(bad), { min: 5, max: 10 })).toEqual(want),
  );
});

describe("splitStoryboard", () => {
  it("three stages merge into the preview; the context and the summary entry", async () => {
    await split();
    const shots = preview()!;
    expect(shots.map((s) => s.no)).toEqual([1, 2, 3, 4, 5]);
    expect(shots[1]).toMatchObject({
      cast: ["林夏"],
      desc: "林夏开口，冷色夜景",
      shotType: "中景",
      partial: false,
    });
    expect(shots[4].cast).toEqual([]);
    const ctx = featureCalls(maker(), "storyboard_s1")[0].context;
    expect(ctx["前情摘要"]).toBe("第1集：她离开");
    expect(ctx["项目设定"]).toBe(
      "画面比例 9:16；单集时长 60 秒；生成方式 逐帧模式（先出首帧图再出视频）；成片模型单镜可用 5~10 秒；叙事节奏 开场 3~5 秒钩子；中段每约 15 秒一次转折；末镜倾向特写收束",
    );
    expect(ctx["角色与场景"]).toBe("角色：林夏——林夏，女主角\n角色：周野——周野\n场景：警局——老楼");
    expect(ctx["镜头骨架"]).toBeUndefined();
    expect(ctxList("storyboard_s3", 0, "画面描述")).toHaveLength(5);
    const log = useStudioStore.getState().debugLog;
    expect(log.at(-1)).toMatchObject({
      kind: "summary",
      feature: "storyboard",
      stageLabel: "本次拆镜汇总",
      okCount: 3,
      failCount: 0,
      retryCount: 0,
    });
  });

  it("a skeleton naming nobody is asked for once more; twice nobody keeps the first and says so", async () => {
    faults("storyboard_s1", { noCast: true });
    await split();
    expect(calls("storyboard_s1")).toBe(2);
    expect(preview()![1].cast).toEqual(["林夏"]);

    faults("storyboard_s1", { noCast: true, count: 2 }, { noCast: true });
    const notices: boolean[] = [];
    await split((v) => notices.push(v));
    expect(calls("storyboard_s1")).toBe(4);
    expect(notices).toEqual([false, true]);
    expect(preview()!.map((s) => s.no)).toEqual([1, 2]);
    // The cast is inferred from the lines.
    expect(preview()![1].cast).toEqual(["林夏"]);
  });

  it("a skeleton numbered 1, 1, 3 reaches S2 as 1, 2, 3, and S2 passes", async () => {
    faults("storyboard_s1", { nos: [1, 1, 3], count: 3 });
    await split();
    expect(ctxList("storyboard_s2", 0, "镜头骨架").map((s: { no: number }) => s.no)).toEqual([
      1, 2, 3,
    ]);
    expect(calls("storyboard_s2")).toBe(1);
    expect(preview()!.every((s) => !s.partial && s.desc.endsWith("，冷色夜景"))).toBe(true);
  });

  it("S2 with text numbers is retried, then left out as partial; its last reply still goes to S3", async () => {
    faults("storyboard_s2", { textNumbers: true }, { textNumbers: true, count: 4 });
    await split();
    expect(calls("storyboard_s2")).toBe(2);
    expect(toasts).toContain(
      "S2 只回来 4 镜（共 5 镜），缺第 1、2、3、4、5 镜；已保留 S1 骨架，画面描述为空",
    );
    expect(ctxList("storyboard_s3", 0, "画面描述").map((s: { no: unknown }) => s.no)).toEqual([
      "1",
      "2",
      "3",
      "4",
    ]);
    const shots = preview()!;
    expect(shots[0]).toMatchObject({
      partial: true,
      partialStages: ["S2"],
      desc: "雨很大，林夏撑伞走过。",
      shotType: "中景",
    });
    expect(useStudioStore.getState().debugLog.at(-1)).toMatchObject({
      okCount: 4,
      failCount: 0,
      retryCount: 1,
    });
  });

  it.each<[string, ShotFault[]]>([["a cut-off S3 twice", [{ truncate: true }, { blank: true }]]])(
    "%s marks S3 partial",
    async (_, list) => {
      faults("storyboard_s3", ...list);
      await split();
      expect(toasts.at(-1)).toBe(
        "S3 第 1、2、3、4、5 镜关键字段为空；已保留前序结果，拍摄参数为空",
      );
      expect(preview()![0]).toMatchObject({
        partialStages: ["S3"],
        shotType: "",
        desc: "雨很大，林夏撑伞走过，冷色夜景",
      });
    },
  );

  it("a cancel during S2 leaves no preview", async () => {
    faults("storyboard_s2", { delay: 400 });
    const run = split();
    await waitFor(() => expect(useStudioStore.getState().aiCall?.stepIndex).toBe(1), UNTIL);
    cancelStudioFeature();
    await run;
    expect(preview()).toBeNull();
    expect(calls("storyboard_s3")).toBe(0);
    expect(toasts.at(-1)).toBe("已取消");
  });

  it("rescued windows are spliced in and the list renumbered", async () => {
    faults("storyboard_s1", { durations: [12, 6, 6, 6, 3] });
    await split();
    expect(toasts).toContain("有 2 镜时长越界，正在回炉重新划分（只重排越界镜及前后一镜）");
    expect(calls("storyboard")).toBe(2);
    const [first, second] = featureCalls(maker(), "storyboard");
    expect(
      JSON.parse(String(first.context["待重拆片段"])).map((s: { no: number }) => s.no),
    ).toEqual([1, 2]);
    expect(first.context["越界回炉"]).toMatch(
      /^第 1 镜的 duration 越界（成片模型单镜可用 5~10 秒）/,
    );
    expect(second.context["用户自定义规则"]).toBeUndefined();
    const shots = preview()!;
    expect(shots.map((s) => [s.no, s.duration])).toEqual([
      [1, 5],
      [2, 5],
      [3, 6],
      [4, 6],
      [5, 6],
      [6, 5],
      [7, 5],
    ]);
    expect(shots[0].desc).toBe("雨很大，林夏撑伞走过，冷色夜景（上）");
    const log = useStudioStore.getState().debugLog;
    expect(log.filter((e) => e.rescue).map((e) => e.rescueNos)).toEqual([["1"], ["5"]]);
  });

  it("a project switch during a rescue drops the preview", async () => {
    faults("storyboard_s1", { durations: [12, 6, 6, 6, 6] });
    faults("storyboard", { delay: 300 });
    const run = split();
    await waitFor(() => expect(calls("storyboard")).toBe(1), UNTIL);
    const here = useAppStore.getState().projects[0];
    useAppStore.setState((s) => ({
      projects: [...s.projects, { ...here, id: "other", studio: normalizeStudio({}) }],
      activeProjectId: "other",
    }));
    await run;
    expect(preview()).toBeNull();
  });

  it.each<[string, ShotFault[], boolean]>([
    ["every rescue failing", [{ fail: "服务繁忙" }, { fail: "服务繁忙" }], false],
    ["a cancel during the first", [{ delay: 400 }], true],
  ])("%s gives the unrescued preview and the notice", async (_, list, cancel) => {
    faults("storyboard_s1", { durations: [12, 6, 6, 6, 3] });
    faults("storyboard", ...list);
    const run = split();
    if (cancel) {
      await waitFor(() => expect(calls("storyboard")).toBe(1), UNTIL);
      cancelStoryboardSplit();
    }
    await run;
    expect(calls("storyboard")).toBe(cancel ? 1 : 2);
    expect(preview()!.map((s) => s.duration)).toEqual([12, 6, 6, 6, 3]);
    expect(toasts.at(-1)).toBe(
      "有 2 段越界镜头回炉失败，已保留原拆分结果；可在镜头卡上点「重拆本镜」",
    );
    expect(useStudioStore.getState().debugLog.at(-1)).toMatchObject({
      kind: "summary",
      okCount: 3,
      failCount: cancel ? 1 : 2,
    });
  });
});
