// The shot prompt dialog on the real stores and local builders; the AI rewrite goes through the
// real generateText to a chat provider fake behind the proxy.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useAppStore } from "../../canvas/model/appStore";
import { deepseekFake } from "../../tests/fakes/proxy/deepseek";
import {
  giveKeys,
  installHostedRig,
  restoreRig,
  useModels,
} from "../../tests/fakes/proxy/hostedRig";
import { chatReply, type ScriptedModule } from "../../tests/fakes/proxy/scripted";
import { loadCanvas } from "../../tests/support/canvasFixture";
import { shotWorld } from "../../tests/support/shotWorld";
import { SHOT_MODELS } from "../../tests/support/studioGenRig";
import { UNTIL } from "../../tests/waits";
import { resolveNamedRefs } from "../model/promptBuilders";
import type { Shot, Studio } from "../model/studioTypes";
import { initialStudioState, useStudioStore } from "../studioStore";
import { ShotPromptDialog, type ShotDialogMode } from "./ShotPromptDialog";
import { raceAssembly } from "./useShotPrompt";
import { shotRefs } from "./shotRefs";

const DIALECT = { id: "seed-v2", grade: "full", structure: "labelled" };
const REF2 = { key: "ref_image", maxCount: 2 };
let chat: ScriptedModule;
let toasts: string[];
let unsubscribe = () => {};

beforeEach(() => {
  chat = deepseekFake();
  installHostedRig({ deepseek: chat.handle });
  useModels(
    [
      ...(SHOT_MODELS as never[]),
      {
        id: "vid-dialect",
        provider: "pa",
        mediaType: "video",
        promptDialect: DIALECT,
        params: [REF2],
      },
      {
        id: "vid-dialect-same",
        provider: "pa",
        mediaType: "video",
        promptDialect: { ...DIALECT, structure: "paragraph" },
        params: [REF2],
      },
      { id: "deepseek-chat", provider: "deepseek", mediaType: "text" },
    ],
    [
      { id: "pa", name: "甲云", mediaTypes: ["image", "video", "audio"] },
      { id: "deepseek", name: "DeepSeek", mediaTypes: ["text"], proxy: true },
    ],
  );
  giveKeys({ pa: "sk-pa-0123456789", deepseek: "sk-dialog-deepseek-0001" });
  useStudioStore.setState(initialStudioState());
  toasts = [];
  unsubscribe = useAppStore.subscribe((s, b) => {
    if (s.toast && s.toast !== b.toast) toasts.push(s.toast);
  });
});
afterEach(() => {
  unsubscribe();
  cleanup();
  restoreRig();
});

function open(
  mode: ShotDialogMode,
  over: Partial<Shot> = {},
  config: Partial<Studio["projectConfig"]> = {},
) {
  const w = shotWorld();
  w.studio.projectConfig = {
    ...w.studio.projectConfig,
    imageModelId: "img-ref3",
    videoModelId: "vid-dialect",
    ...config,
  };
  const shot = w.shot(over);
  w.studio.shots = [shot];
  const ids = loadCanvas({ nodes: w.canvas.nodes });
  useAppStore.setState((s) => ({
    projects: s.projects.map((p) => (p.id === ids.projectId ? { ...p, studio: w.studio } : p)),
  }));
  const onConfirm = vi.fn();
  const onClose = vi.fn();
  render(
    <ShotPromptDialog
      mode={mode}
      shot={mode.endsWith("Batch") ? null : shot}
      studio={w.studio}
      count={3}
      onClose={onClose}
      onConfirm={onConfirm}
    />,
  );
  const box = () => screen.queryByRole("textbox", { name: "提示词" }) as HTMLTextAreaElement | null;
  const confirm = () =>
    fireEvent.click(
      screen.getByRole("button", { name: mode.startsWith("video") ? "开始生成视频" : "开始出图" }),
    );
  const pick = (model: string) =>
    fireEvent.change(screen.getByRole("combobox", { name: "模型" }), { target: { value: model } });
  return { ...w, shot, onConfirm, onClose, box, confirm, pick };
}

const SAVED =
  "@[林默·主形象]站在旧仓库门口，雨水顺着铁皮屋檐滴落，远处有一盏昏黄的路灯，铁箱放在他的脚边，镜头平视。";

describe("opening", () => {
  it("a saved prompt opens with its marks numbered and needs no assembly", async () => {
    const d = open("frame", { framePrompt: SAVED });
    const refs = shotRefs({
      shot: d.shot,
      studio: d.studio,
      canvas: d.canvas,
      model: "img-ref3",
    }).refs;
    expect(d.box()!.value).toBe(resolveNamedRefs(SAVED, refs));
    expect(d.box()!.value.startsWith("@1（林默·主形象）站在")).toBe(true);
    expect(d.box()!.placeholder).toBe("写提示词；参考图用 @1、@2 引用");
    expect(screen.getByText("出图 · S01")).toBeTruthy();
  });

  it("an empty prompt is assembled locally from the shot and its references", async () => {
    const d = open("frame");
    await waitFor(() => expect(d.box()!.value).toMatch(/^@1 林默·主形象/), UNTIL);
    expect(screen.getByText("@3 老周")).toBeTruthy();
  });

  it("an assembly that throws reports its message, and the race gives up after the limit", async () => {
    await expect(
      raceAssembly(() => {
        throw new Error("模板缺失");
      }),
    ).rejects.toThrow("模板缺失");
    vi.useFakeTimers();
    try {
      const slow = raceAssembly(() => new Promise<string>(() => {})).then(
        () => "done",
        (e: Error) => e.message,
      );
      await vi.advanceTimersByTimeAsync(7999);
      await vi.advanceTimersByTimeAsync(1);
      expect(await slow).toBe("超时（8 秒）");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("confirming", () => {
  const long = (n: number) => "林".repeat(n);
  it.each<[string, string, boolean | string]>([
    [
      "59 characters",
      long(59),
      "提示词只有 59 字，至少要 60 字：请在提示词里补写画面（人物动作、场景、光线、镜头），再点「开始出图」",
    ],
    ["60 characters", long(60), true],
    ["60 characters with blanks around", `  ${long(60)}\n`, true],
    [
      "a lone reference line, however long",
      `参照：@1（林默）为角色形象参照；${long(80)}`,
      "提示词里只有参考图说明：请补写画面内容（人物动作、场景、光线），再点「开始出图」",
    ],
    ["a reference line after text", `${long(60)}\n参照：@1（林默）为角色形象参照。`, true],
  ])("%s", async (_, text, accepted) => {
    const d = open("frame", { framePrompt: SAVED });
    fireEvent.change(d.box()!, { target: { value: text } });
    d.confirm();
    if (accepted === true) {
      await waitFor(() => expect(d.onConfirm).toHaveBeenCalledTimes(1), UNTIL);
      expect(d.onConfirm.mock.calls[0][0]).toMatchObject({
        model: "img-ref3",
        prompt: text.trim(),
        promptDirty: true,
        forcePersist: false,
      });
    } else {
      // the refusal says what is missing and which button to press once it is there
      expect(toasts).toEqual([accepted]);
      expect(d.onConfirm).not.toHaveBeenCalled();
    }
  });

  it("a short prompt shows how many characters are missing until it is long enough", async () => {
    const d = open("frame", { framePrompt: SAVED });
    fireEvent.change(d.box()!, { target: { value: long(20) } });
    expect(screen.getByRole("status")).toHaveTextContent("还差 40 字：提示词至少 60 字才能发送");
    fireEvent.change(d.box()!, { target: { value: long(60) } });
    expect(screen.queryByRole("status")).toBeNull();
    d.confirm();
    await waitFor(() => expect(d.onConfirm).toHaveBeenCalledTimes(1), UNTIL);
  });

  it.each([
    ["the project's ratio the model offers", "9:16", "9:16"],
    ["a ratio the model lacks gives its own, written out", "4:3", "16:9"],
  ])("a frame sends %s", async (_, projectRatio, sent) => {
    const d = open("frame", { framePrompt: SAVED }, { aspectRatio: projectRatio });
    expect(screen.getByText(/实际发送：/)).toHaveTextContent(sent);
    fireEvent.change(d.box()!, { target: { value: long(60) } });
    d.confirm();
    await waitFor(() => expect(d.onConfirm).toHaveBeenCalledTimes(1), UNTIL);
    expect(d.onConfirm.mock.calls[0][0].params).toMatchObject({ ratio: sent });
  });

  it("a batch shows only model and parameters and confirms with an empty prompt", async () => {
    const d = open("videoBatch");
    expect(screen.getByText("生成视频（3 个镜头）")).toBeTruthy();
    expect(d.box()).toBeNull();
    expect(screen.queryByText(/参考图（点胶囊/)).toBeNull();
    expect(
      screen.getByText("批量按每个镜头的描述各自拼装提示词；这里改的模型/参数应用到整批。"),
    ).toBeTruthy();
    d.confirm();
    await waitFor(() => expect(d.onConfirm).toHaveBeenCalledTimes(1), UNTIL);
    expect(d.onConfirm.mock.calls[0][0]).toMatchObject({ model: "vid-dialect", prompt: "" });
  });
});

describe("switching models", () => {
  const HAND = `${"林默推门而入，雨声渐弱，".repeat(6)}`;
  const video: Partial<Shot> = {
    videoPrompt: HAND,
    promptDialectId: "seed-v2",
    refs: ["assets/f.png"],
    chainNodeIds: { frame: "n-frame", video: null, audio: null },
  };

  it("keeps a hand-made video prompt without asking when the dialect id is the same", () => {
    const d = open("video", video);
    d.pick("vid-dialect-same");
    expect(screen.queryByText("切换模型")).toBeNull();
    expect(d.box()!.value).toBe(HAND);
  });

  it("asks on another dialect; keeping sends the prompt as it is", async () => {
    const d = open("video", video);
    d.pick("vid-single");
    expect(
      screen.getByText(
        "新模型的提示词方言与本镜手改稿不一致。保留手改稿原样发送，还是按新模型重新渲染提示词？",
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "保留手改" }));
    expect(screen.queryByText("切换模型")).toBeNull();
    d.confirm();
    await waitFor(() => expect(d.onConfirm).toHaveBeenCalledTimes(1), UNTIL);
    expect(d.onConfirm.mock.calls[0][0]).toMatchObject({
      model: "vid-single",
      prompt: HAND.trim(),
      forcePersist: false,
    });
  });

  it("rewriting for the new model assembles again and asks the page to store it", async () => {
    const d = open("video", video);
    d.pick("vid-single");
    fireEvent.click(screen.getByRole("button", { name: "按新模型重写" }));
    await waitFor(() => expect(d.box()!.value).toMatch(/^For the target video/), UNTIL);
    d.confirm();
    await waitFor(() => expect(d.onConfirm).toHaveBeenCalledTimes(1), UNTIL);
    expect(d.onConfirm.mock.calls[0][0]).toMatchObject({
      model: "vid-single",
      forcePersist: true,
      promptDirty: false,
    });
  });

  it("an edited prompt follows the new numbering of a smaller cap; an untouched one stays", async () => {
    const typed =
      "林默·主形象在左，苏晴·多视图在右，老周站在门口，仓库里堆满木箱，雨夜灯光昏暗，三人神情紧张。";
    const d = open("frame", { framePrompt: SAVED });
    const untouched = d.box()!.value;
    d.pick("img-ref");
    expect(d.box()!.value).toBe(untouched);
    d.pick("img-ref3");
    fireEvent.change(d.box()!, { target: { value: typed } });
    d.pick("img-ref");
    expect(d.box()!.value).toBe(
      "@1（林默·主形象）在左，@2（苏晴·多视图）在右，老周站在门口，仓库里堆满木箱，雨夜灯光昏暗，三人神情紧张。",
    );
    expect(screen.getByText("@3 老周（角色形象未连）")).toBeTruthy();
  });
});

describe("the AI rewrite", () => {
  it("asks the chat model with the rules, request, references and draft, and takes the reply without fences", async () => {
    chat.script("POST", "/chat/completions", [
      chatReply(
        "```text\n@1 林默·主形象 左手提着铁箱，站在仓库门口，雨夜路灯昏黄，镜头平视略低，画幅竖构图，背景里木箱层层堆叠，气氛压抑而安静，细节清晰。\n```",
      ),
    ]);
    const d = open("frame", { framePrompt: SAVED });
    const draft = d.box()!.value;
    fireEvent.click(screen.getByRole("button", { name: "AI 优化" }));
    fireEvent.change(screen.getByRole("textbox", { name: "AI 优化" }), {
      target: { value: " 箱子换左手 " },
    });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "执行" })));
    await waitFor(
      () => expect(d.box()!.value.startsWith("@1 林默·主形象 左手提着铁箱")).toBe(true),
      UNTIL,
    );
    expect(d.box()!.value.endsWith("细节清晰。")).toBe(true);
    const sent = JSON.stringify(chat.callsTo(/chat\/completions/)[0].json);
    const parts = [
      "【本模式结构：t2i（出图稿，本模式例外用中文）】",
      "本次修改要求：箱子换左手",
      "参考图：@1=林默·主形象（角色形象）；@2=苏晴·多视图（角色形象）；@3=老周（角色形象）",
      `现有中文主稿全文：\\n${draft}`,
      "输出要求：只输出成品稿本体",
    ];
    for (const part of parts) expect(sent).toContain(part);
    expect(screen.queryByRole("textbox", { name: "AI 优化" })).toBeNull();
    d.confirm();
    await waitFor(() => expect(d.onConfirm).toHaveBeenCalledTimes(1), UNTIL);
    expect(d.onConfirm.mock.calls[0][0].promptDirty).toBe(true);
  });

  it("a failed rewrite is a toast and leaves the prompt", async () => {
    chat.script("POST", "/chat/completions", [
      { status: 500, body: { error: { message: "服务繁忙" } } },
    ]);
    const d = open("frame", { framePrompt: SAVED });
    const draft = d.box()!.value;
    fireEvent.click(screen.getByRole("button", { name: "AI 优化" }));
    fireEvent.change(screen.getByRole("textbox", { name: "AI 优化" }), {
      target: { value: "更紧张" },
    });
    fireEvent.click(screen.getByRole("button", { name: "执行" }));
    await waitFor(
      () => expect(toasts.some((t) => t.startsWith("AI 改写失败："))).toBe(true),
      UNTIL,
    );
    expect(d.box()!.value).toBe(draft);
  });
});

describe("what the program wrote and what it cannot send", () => {
  it("sends a prompt it assembled from the shot as it is, however short", async () => {
    // a freshly split shot: one reference and a few words
    const d = open("frame", { charIds: [], propIds: [], sceneId: "" });
    await waitFor(() => expect(d.box()!.value).toMatch(/林默抬头/), UNTIL);
    const assembled = d.box()!.value.trim();
    expect(assembled.length).toBeLessThan(60);
    // the minimum is about what the user writes: no hint, no refusal for the program's own
    expect(screen.queryByText(/提示词至少 60 字/)).toBeNull();
    d.confirm();
    await waitFor(() => expect(d.onConfirm).toHaveBeenCalledTimes(1), UNTIL);
    expect(d.onConfirm.mock.calls[0][0]).toMatchObject({ prompt: assembled, promptDirty: false });
    expect(toasts).toEqual([]);
  });

  it("without a picture model the start is drawn disabled and says where to get one", () => {
    useModels(
      [{ id: "vid-only", provider: "pa", mediaType: "video", params: [REF2] }],
      [{ id: "pa", name: "甲云", mediaTypes: ["video"] }],
    );
    open("frame", { framePrompt: SAVED }, { imageModelId: "" });
    const start = screen.getByRole("button", { name: "开始出图" }) as HTMLButtonElement;
    const text = "还没有可用的图片模型——请到「设置 → 媒体模型」配置厂商 Key 或启用云端工作流";
    expect(start.disabled).toBe(true);
    expect(start.title).toBe(text);
    expect(screen.getByRole("note")).toHaveTextContent(text);
  });
});
