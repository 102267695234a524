// The polish flow against the fake maker's server: the real store, plug-in store, catalogue and
// stored keys; only the server is stood in, so each test sees what a request really carried.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useAppStore } from "../../../canvas/model/appStore";
import type { CanvasNode } from "../../../canvas/model/records";
import { canvasFileRecord } from "../../../canvas/storage/projectFormat";
import { BACKEND_BASE_OVERRIDE_KEY } from "../../../frame/backendBase";
import { applyBundle, DEFAULT_BUNDLE } from "../../catalogue/configLoader";
import { PROVIDERS_KEY } from "../../catalogue/providerKeys";
import { usePluginStore } from "../../pluginStore";
import { startFakeMakerServer, type FakeMakerServer } from "../../../tests/fakes/fakeServer";
import type { PluginFakeState } from "../../../tests/fakes/routes/plugins";
import { canvas, loadCanvas, node, nodeOf } from "../../../tests/support/canvasFixture";
import { OPTIMIZER_CHOICE, type PanelRef } from "../promptEditor";
import { notePlace, pickerPlace } from "./polishFlow";
import { PromptPolish } from "./PromptPolish";

let maker: FakeMakerServer;
const fake = () => maker.state.plugins as unknown as PluginFakeState;
const sent = () => fake().optimizeBodies as Array<Record<string, unknown>>;

const TWO_IMAGES: PanelRef[] = [
  { kind: "image", n: 1, perType: 1, src: "assets/a.png", name: "猫" },
  { kind: "image", n: 2, perType: 2, src: "assets/b.png", name: "狗" },
  { kind: "audio", n: 3, perType: 1, src: "assets/c.mp3", name: "声" },
];

const OPTIMISER = {
  pluginId: "opt-img",
  name: "图像优化",
  capabilities: ["prompt-optimize"],
  appliesTo: ["img-*"],
};
const DIALECT = {
  pluginId: "dia-img",
  capabilities: ["dialect"],
  appliesTo: ["img-*"],
  dialect: { image: "<<图{n}>>", audio: "<<音{n}>>" },
};
const SKILL = {
  pluginId: "sk-fj",
  name: "分镜",
  capabilities: ["knowledge"],
  appliesTo: [],
};

function useCatalogue() {
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: {
      ...DEFAULT_BUNDLE.registry,
      providers: [
        { id: "volc", name: "火山" },
        { id: "deepseek", name: "深度求索" },
        { id: "qwen", name: "通义" },
      ],
      models: [
        { id: "img-x", provider: "volc", mediaType: "image", alias: "图X" },
        {
          id: "ds-chat",
          provider: "deepseek",
          mediaType: "text",
          alias: "DS 对话",
          optimizeEnabled: true,
          optimizeNote: "快而省",
        },
        {
          id: "ds-r1",
          provider: "deepseek",
          mediaType: "text",
          alias: "DS 推理",
          optimizeEnabled: true,
        },
        {
          id: "qw-max",
          provider: "qwen",
          mediaType: "text",
          alias: "通义 Max",
          optimizeEnabled: true,
        },
        {
          id: "qw-off",
          provider: "qwen",
          mediaType: "text",
          alias: "不可用",
          optimizeEnabled: false,
        },
      ],
    } as never,
  });
}

const setKeys = (keys: Record<string, string>) =>
  localStorage.setItem(
    PROVIDERS_KEY,
    JSON.stringify(Object.fromEntries(Object.entries(keys).map(([k, apiKey]) => [k, { apiKey }]))),
  );
const choose = (provider: string, model: string) =>
  localStorage.setItem(OPTIMIZER_CHOICE, JSON.stringify({ provider, model }));

function plugins(
  installed: Array<Record<string, unknown>>,
  market: Array<Record<string, unknown>> = [],
) {
  const map = Object.fromEntries(installed.map((p) => [p.pluginId, p]));
  usePluginStore.setState({ installed: map as never, market: market as never });
}

function Host(props: { refs: PanelRef[]; onAdopted: (p: string) => void }) {
  const n = useAppStore((s) => s.getActiveCanvas()?.nodes.find((x) => x.id === "n1"));
  return n ? <PromptPolish node={n} panelRefs={props.refs} onAdopted={props.onAdopted} /> : null;
}

function mount(over: Partial<CanvasNode> = {}, refs: PanelRef[] = TWO_IMAGES) {
  loadCanvas({
    nodes: [
      node("image", "n1", { prompt: "一只猫", params: { model: "img-x", ratio: "16:9" }, ...over }),
    ],
  });
  const onAdopted = vi.fn();
  render(<Host refs={refs} onAdopted={onAdopted} />);
  return { onAdopted };
}

const main = () => screen.getByRole("button", { name: "优化提示词" });
const caret = () => screen.getByRole("button", { name: "选择优化模型" });
const dialog = () => document.querySelector(".gs-polish-modal");
const after = () => document.querySelector<HTMLTextAreaElement>(".gs-polish-after")!;
const adoptBtn = () => screen.getByRole("button", { name: "采用" });
const toast = () => useAppStore.getState().toast;
const histSteps = () => useAppStore.getState().hist.past.length;

beforeAll(async () => {
  maker = await startFakeMakerServer();
});
afterAll(async () => {
  await maker.close();
});
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(BACKEND_BASE_OVERRIDE_KEY, maker.base);
  useCatalogue();
  setKeys({ deepseek: "sk-ds", qwen: "sk-qw" });
  plugins([OPTIMISER, DIALECT, SKILL]);
  Object.assign(fake(), initialFakeReplies());
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function initialFakeReplies(): Partial<PluginFakeState> {
  return {
    failOptimize: "",
    optimizeReply: "",
    translateReply: null,
    optimizeBodies: [],
    translateBodies: [],
  };
}

/** Clicks the main button with a stored choice and waits for the review to open. */
async function optimiseOnce() {
  fireEvent.click(main());
  await waitFor(() => expect(dialog()).not.toBeNull());
}

describe("the button", () => {
  it.each([
    { name: "installed", installed: [OPTIMISER], market: [], tip: "按插件规范优化提示词" },
    {
      name: "only in the market",
      installed: [],
      market: [OPTIMISER],
      tip: "需先安装提示词优化插件",
    },
  ])("is shown when a plug-in is $name, titled for it", ({ installed, market, tip }) => {
    plugins(installed, market);
    mount();
    expect(document.querySelector(".gs-polish-split")).not.toBeNull();
    expect(main()).toHaveAttribute("title", tip);
    expect(caret()).toHaveAttribute("title", "选择本次使用的模型");
  });

  it("is absent for a model no optimisation plug-in applies to", () => {
    plugins([OPTIMISER], [OPTIMISER]);
    mount({ params: { model: "vid-y" } });
    expect(document.querySelector(".gs-polish-split")).toBeNull();
  });
});

describe("what stops an optimisation before any request", () => {
  it.each([
    {
      name: "a plug-in only in the market",
      setup: () => plugins([], [OPTIMISER]),
      prompt: "一只猫",
      via: "main",
      toast: "该模型有提示词优化插件，请先到「插件市场」安装",
      settings: false,
    },
    {
      name: "a blank prompt",
      setup: () => choose("deepseek", "ds-chat"),
      prompt: "  \n ",
      via: "main",
      toast: "先输入提示词再优化",
      settings: false,
    },
    {
      name: "no text model with a key",
      setup: () => setKeys({}),
      prompt: "一只猫",
      via: "main",
      toast: "请先在「设置 → 文本模型」填写 AI Key，再点优化",
      settings: true,
    },
    {
      name: "no text model with a key, from the caret",
      setup: () => setKeys({}),
      prompt: "一只猫",
      via: "caret",
      toast: "请先在「设置 → 文本模型」填写 AI Key，再点优化",
      settings: true,
    },
    {
      name: "a prompt of skill tokens only",
      setup: () => choose("deepseek", "ds-chat"),
      prompt: "/分镜  ／ 分镜",
      via: "main",
      toast: "提示词正文为空，先写点内容再优化",
      settings: false,
    },
  ])("$name", async ({ setup, prompt, via, toast: text, settings }) => {
    setup();
    mount({ prompt });
    fireEvent.click(via === "main" ? main() : caret());
    expect(toast()).toBe(text);
    expect(useAppStore.getState().settingsOpen).toBe(settings);
    expect(document.querySelector(".gs-opt-pick")).toBeNull();
    expect(dialog()).toBeNull();
    expect(nodeOf("n1")?.prompt).toBe(prompt);
    expect(maker.requests.filter((r) => r.path.includes("/plugins/optimize"))).toHaveLength(0);
  });

  it("a failed request shows the server's message and opens nothing", async () => {
    choose("deepseek", "ds-chat");
    fake().failOptimize = "额度已用完";
    mount();
    fireEvent.click(main());
    await waitFor(() => expect(toast()).toBe("额度已用完"));
    expect(main()).not.toBeDisabled();
    expect(dialog()).toBeNull();
    expect(nodeOf("n1")?.ai).toBeUndefined();
  });
});

describe("choosing the optimiser model", () => {
  it("opens the picker without a stored choice, stores the choice and then uses it unasked", async () => {
    mount();
    fireEvent.click(main());
    const pick = document.querySelector(".gs-opt-pick")!;
    expect(pick.parentElement).toBe(document.body);
    expect(pick.querySelector(".gs-opt-title")).toHaveTextContent("选择优化模型");
    const groups = [...pick.querySelectorAll(".gs-opt-group")].map((g) => [
      g.querySelector(".gs-opt-group-name")!.textContent,
      [...g.querySelectorAll(".gs-opt-name")].map((e) => e.textContent),
    ]);
    expect(groups).toEqual([
      ["深度求索", ["DS 对话", "DS 推理"]],
      ["通义", ["通义 Max"]],
    ]);

    const [first, second] = pick.querySelectorAll(".gs-opt-item");
    fireEvent.mouseEnter(first);
    expect(document.querySelector(".gs-opt-float-name")).toHaveTextContent("DS 对话");
    expect(document.querySelector(".gs-opt-float-note")).toHaveTextContent("快而省");
    fireEvent.mouseLeave(first);
    expect(document.querySelector(".gs-opt-note-float")).toBeNull();
    fireEvent.mouseEnter(second);
    expect(document.querySelector(".gs-opt-float-note")).toBeNull();

    fireEvent.click(second);
    expect(document.querySelector(".gs-opt-pick")).toBeNull();
    expect(document.querySelector(".gs-opt-note-float")).toBeNull();
    expect(JSON.parse(localStorage.getItem(OPTIMIZER_CHOICE)!)).toEqual({
      provider: "deepseek",
      model: "ds-r1",
    });
    await waitFor(() => expect(dialog()).not.toBeNull());
    expect(sent()).toHaveLength(1);
    expect(sent()[0]).toEqual({
      pluginId: "opt-img",
      modelId: "img-x",
      prompt: "一只猫",
      refs: [
        { kind: "image", count: 2 },
        { kind: "audio", count: 1 },
      ],
      params: { mediaType: "image", aspectRatio: "16:9" },
      skillIds: [],
      ai: { provider: "deepseek", apiKey: "sk-ds", model: "ds-r1" },
    });

    // A node without an earlier result: the stored choice is used without asking.
    fireEvent.click(screen.getByRole("button", { name: "放弃" }));
    act(() => useAppStore.getState().updateNode("n1", { ai: undefined }));
    fireEvent.click(main());
    expect(document.querySelector(".gs-opt-pick")).toBeNull();
    await waitFor(() => expect(sent()).toHaveLength(2));
    expect((sent()[1].ai as Record<string, unknown>).model).toBe("ds-r1");
  });

  it("the caret asks even with a stored choice; the backdrop and Escape close the picker", () => {
    choose("deepseek", "ds-chat");
    mount();
    fireEvent.click(caret());
    expect(document.querySelector(".gs-opt-pick")).not.toBeNull();
    fireEvent.click(document.querySelector(".gs-pop-backdrop")!);
    expect(document.querySelector(".gs-opt-pick")).toBeNull();
    fireEvent.click(caret());
    fireEvent.keyDown(document, { key: "Escape" });
    expect(document.querySelector(".gs-opt-pick")).toBeNull();
    expect(sent()).toHaveLength(0);
  });

  it("a stored choice that lost its key opens the picker again", () => {
    choose("deepseek", "ds-chat");
    setKeys({ qwen: "sk-qw" });
    mount();
    fireEvent.click(main());
    expect([...document.querySelectorAll(".gs-opt-name")].map((e) => e.textContent)).toEqual([
      "通义 Max",
    ]);
  });
});

describe("the review", () => {
  it("a second click shows the same result without a request; re-optimise sends", async () => {
    choose("deepseek", "ds-chat");
    fake().optimizeReply = "改写：{prompt}";
    mount();
    await optimiseOnce();
    expect(after().value).toBe("改写：一只猫");
    expect(document.querySelector(".gs-polish-before")).toHaveValue("一只猫");
    expect(nodeOf("n1")?.ai?.optimize).toMatchObject({ text: "改写：一只猫", model: "ds-chat" });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(dialog()).toBeNull();

    expect(main()).toHaveAttribute("title", "回看上次优化结果");
    fireEvent.click(main());
    expect(after().value).toBe("改写：一只猫");
    expect(sent()).toHaveLength(1);

    fake().optimizeReply = "再写：{prompt}";
    fireEvent.click(screen.getByRole("button", { name: "用当前提示词重新优化（会消耗 AI 额度）" }));
    await waitFor(() => expect(after().value).toBe("再写：一只猫"));
    expect(sent()).toHaveLength(2);
    expect(nodeOf("n1")?.ai?.optimize?.text).toBe("再写：一只猫");
  });

  it("adopting turns the model's dialect markers back into @n; the rewrite itself is no edit", async () => {
    choose("deepseek", "ds-chat");
    fake().optimizeReply = "把<<图2>>放在<<图1>>左边，配<<音1>>，<<图9>>保留";
    const { onAdopted } = mount({ prompt: "@2 在 @1 左边" });
    const steps = histSteps();
    await optimiseOnce();
    expect(histSteps()).toBe(steps);
    const saved = canvasFileRecord(canvas()).nodes as Array<Record<string, unknown>>;
    expect(nodeOf("n1")?.ai?.optimize).toBeDefined();
    expect(saved[0]).not.toHaveProperty("ai");

    fireEvent.click(adoptBtn());
    const adopted = "把@2放在@1左边，配@3，<<图9>>保留";
    expect(nodeOf("n1")?.prompt).toBe(adopted);
    expect(onAdopted).toHaveBeenCalledWith(adopted);
    expect(dialog()).toBeNull();
    expect(histSteps()).toBe(steps + 1);
  });

  it("adopts the text as it stands for a model without a marker format", async () => {
    plugins([OPTIMISER, SKILL]);
    choose("deepseek", "ds-chat");
    fake().optimizeReply = "<<图2>> 原样";
    mount();
    await optimiseOnce();
    fireEvent.click(adoptBtn());
    expect(nodeOf("n1")?.prompt).toBe("<<图2>> 原样");
  });

  it("sends the words without the skill token and the card's id, showing the whole prompt before", async () => {
    choose("qwen", "qw-max");
    mount({ prompt: "/分镜 一只猫在跳" });
    await optimiseOnce();
    expect(sent()[0]).toMatchObject({ prompt: "一只猫在跳", skillIds: ["sk-fj"] });
    expect(document.querySelector(".gs-polish-before")).toHaveValue("/分镜 一只猫在跳");
  });

  it("采用 is disabled while the tab's text is blank", async () => {
    choose("deepseek", "ds-chat");
    fake().optimizeReply = "改写";
    mount();
    await optimiseOnce();
    expect(adoptBtn()).toBeEnabled();
    fireEvent.change(after(), { target: { value: " \n " } });
    expect(adoptBtn()).toBeDisabled();
    fireEvent.change(after(), { target: { value: "手改" } });
    expect(adoptBtn()).toBeEnabled();
    fireEvent.click(adoptBtn());
    expect(nodeOf("n1")?.prompt).toBe("手改");
  });

  it("enlarge widens the dialog and restores it", async () => {
    choose("deepseek", "ds-chat");
    mount();
    await optimiseOnce();
    expect((dialog() as HTMLElement).style.width).toBe("720px");
    fireEvent.click(screen.getByRole("button", { name: "放大" }));
    // jsdom ignores a min() width, so the wide width itself is not checked here.
    expect(dialog()).toHaveClass("is-wide");
    fireEvent.click(screen.getByRole("button", { name: "还原" }));
    expect(dialog()).not.toHaveClass("is-wide");
    expect((dialog() as HTMLElement).style.width).toBe("720px");
  });
});

describe("an answer that comes after another project was opened", () => {
  it("is written to the node of the project that asked, not to the same node of a copy", async () => {
    choose("deepseek", "ds-chat");
    fake().optimizeReply = "改写：{prompt}";
    mount();
    const asking = useAppStore.getState().projects[0];
    fireEvent.click(main());
    // a copy of the project keeps its canvases' and nodes' ids
    act(() =>
      useAppStore.setState((s) => ({
        projects: [...s.projects, { ...asking, id: "copy" }],
        activeProjectId: "copy",
      })),
    );
    await waitFor(() => expect(sent()).toHaveLength(1));
    const optimizeOf = (projectId: string) =>
      useAppStore
        .getState()
        .projects.find((p) => p.id === projectId)
        ?.canvases[0].nodes.find((n) => n.id === "n1")?.ai?.optimize;
    await waitFor(() => expect(optimizeOf(asking.id)?.text).toBe("改写：一只猫"));
    expect(optimizeOf("copy")).toBeUndefined();
  });
});

describe("translating", () => {
  it("switches to the translation tab, keeps both records and adopts the translation", async () => {
    choose("deepseek", "ds-chat");
    fake().optimizeReply = " 一只<<图1>>猫 ";
    fake().translateReply = { text: "a cat <<图1>>", to: "en" };
    const { onAdopted } = mount();
    await optimiseOnce();
    expect(screen.queryByRole("tab", { name: "译文" })).toBeNull();
    const tool = screen.getByRole("button", { name: "翻译成英文" });
    fireEvent.click(tool);
    await waitFor(() => expect(screen.getByRole("tab", { name: "译文" })).toHaveClass("on"));
    expect(after().value).toBe("a cat <<图1>>");
    expect(document.querySelector(".gs-polish-note")).toHaveTextContent(
      "译文已自动存档，可微调后采用",
    );
    expect(fake().translateBodies).toEqual([
      { text: "一只<<图1>>猫", ai: { provider: "deepseek", apiKey: "sk-ds", model: "ds-chat" } },
    ]);
    const ai = nodeOf("n1")?.ai;
    expect(ai?.optimize?.text).toBe(" 一只<<图1>>猫 ");
    expect(ai?.translate).toMatchObject({ text: "a cat <<图1>>", dir: "en", model: "ds-chat" });

    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    fireEvent.click(screen.getByRole("button", { name: "复制译文" }));
    await waitFor(() => expect(toast()).toBe("译文已复制"));
    expect(writeText).toHaveBeenCalledWith("a cat <<图1>>");

    fireEvent.click(adoptBtn());
    expect(nodeOf("n1")?.prompt).toBe("a cat @1");
    expect(onAdopted).toHaveBeenCalledWith("a cat @1");
  });

  it("a stored translation comes back with the stored rewrite", async () => {
    mount({
      ai: {
        optimize: { text: "cat", at: 1, model: "ds-chat" },
        translate: { text: "猫", dir: "zh", at: 2, model: "ds-chat" },
      },
    });
    fireEvent.click(main());
    expect(screen.getByRole("button", { name: "翻译成中文" })).toBeEnabled();
    fireEvent.click(screen.getByRole("tab", { name: "译文" }));
    expect(after().value).toBe("猫");
  });

  it.each([
    {
      name: "nothing to translate",
      rewrite: "  ",
      keys: { deepseek: "sk-ds" },
      toast: "没有可翻译的内容",
      settings: false,
    },
    {
      name: "no key for the stored choice",
      rewrite: "改写",
      keys: {} as Record<string, string>,
      toast: "请先在「设置 → 文本模型」填写 AI Key，再翻译",
      settings: true,
    },
  ])("$name: a toast and no request", ({ rewrite, keys, toast: text, settings }) => {
    choose("deepseek", "ds-chat");
    mount({ ai: { optimize: { text: "x", at: 1, model: "ds-chat" } } });
    fireEvent.click(main());
    fireEvent.change(after(), { target: { value: rewrite } });
    setKeys(keys);
    fireEvent.click(document.querySelectorAll(".gs-polish-tool")[1]);
    expect(toast()).toBe(text);
    expect(useAppStore.getState().settingsOpen).toBe(settings);
    expect(fake().translateBodies).toHaveLength(0);
  });

  it("a failed translation keeps the rewrite tab and says so", async () => {
    choose("deepseek", "ds-chat");
    mount({ ai: { optimize: { text: "改写", at: 1, model: "ds-chat" } } });
    fireEvent.click(main());
    fake().failOptimize = "翻译服务繁忙";
    fireEvent.click(screen.getByRole("button", { name: "翻译成英文" }));
    await waitFor(() => expect(toast()).toBe("翻译服务繁忙"));
    expect(screen.getByRole("tab", { name: "优化稿" })).toHaveClass("on");
    expect(nodeOf("n1")?.ai?.translate).toBeUndefined();
  });
});

describe("placement", () => {
  const win = { width: 1000, height: 800 };
  it.each([
    { x: 100, y: 500, want: { left: 100, bottom: 308 } },
    { x: 900, y: 500, want: { left: 712, bottom: 308 } },
    { x: -20, y: 40, want: { left: 8, bottom: 768 } },
  ])("the picker at ($x, $y)", ({ x, y, want }) => {
    expect(pickerPlace(x, y, win)).toEqual(want);
  });

  it.each([
    {
      item: { left: 50, top: 300, bottom: 330 },
      w: win,
      want: { width: 240, left: 50, above: true, bottom: 506 },
    },
    {
      item: { left: 50, top: 96, bottom: 126 },
      w: win,
      want: { width: 240, left: 50, above: false, top: 132 },
    },
    {
      item: { left: 900, top: 300, bottom: 330 },
      w: win,
      want: { width: 240, left: 748, above: true, bottom: 506 },
    },
    {
      item: { left: 0, top: 300, bottom: 330 },
      w: { width: 200, height: 800 },
      want: { width: 176, left: 12, above: true, bottom: 506 },
    },
  ])("the note float for an item at $item.left,$item.top", ({ item, w, want }) => {
    expect(notePlace(item, w)).toEqual(want);
  });
});
