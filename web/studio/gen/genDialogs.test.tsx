import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { applyBundle, DEFAULT_BUNDLE } from "../../ai/catalogue/configLoader";
import { useAppStore } from "../../canvas/model/appStore";
import { loadCanvas } from "../../tests/support/canvasFixture";
import { cacheFlow } from "../../tests/support/studioGenRig";
import { resetStudioFlowForTests } from "../ai/studioFlow";
import type { Studio } from "../model/studioTypes";
import { initialStudioState, useStudioStore } from "../studioStore";
import { LAYERS } from "../../frame/shells/layers";
import { BatchParamsDialog } from "./BatchParamsDialog";
import { CancelStartDialog } from "./CancelStartDialog";
import { ImageLightbox } from "./ImageLightbox";
import { ParamsCard } from "./ParamsCard";
import { paramsSummary } from "./paramsSummary";
import { StepDefaultsDialog, StepModelPicker } from "./StepDefaults";

const RATIO = {
  key: "ratio",
  label: "画幅",
  type: "enum",
  options: ["9:16", { value: "16:9", label: "16:9 · 推荐" }, "1:1"],
};
const QUALITY = {
  key: "resolution",
  label: "清晰度",
  type: "enum",
  options: ["1K", "2K"],
  def: "2K",
};
const SEED = { key: "seed", label: "种子", type: "integer" };

beforeEach(() => {
  localStorage.clear();
  resetStudioFlowForTests();
  useStudioStore.setState(initialStudioState());
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: {
      ...DEFAULT_BUNDLE.registry,
      providers: [{ id: "pa", name: "甲云", mediaTypes: ["image", "audio"] }],
      models: [
        {
          id: "img-a",
          provider: "pa",
          mediaType: "image",
          alias: "图A",
          params: [RATIO, QUALITY, SEED],
        },
        { id: "img-b", provider: "pa", mediaType: "image", alias: "图B", params: [RATIO] },
        { id: "img-c", provider: "pa", mediaType: "image", alias: "图C", params: [SEED] },
        {
          id: "img-bare",
          provider: "pa",
          mediaType: "image",
          alias: "裸",
          params: [{ key: "ref_image", maxCount: 2 }],
        },
        { id: "tts", provider: "pa", mediaType: "audio", alias: "配音" },
      ],
      fallbacks: {},
    } as never,
  });
  loadCanvas();
});
afterEach(() => cleanup());

describe("paramsSummary", () => {
  it.each<[string, string, Record<string, unknown>, string]>([
    ["no model", "", { ratio: "16:9" }, ""],
    [
      "a ratio label's badge is cut at ·",
      "img-a",
      { ratio: "16:9", resolution: "1K" },
      "16:9 · 1K",
    ],
    ["the defaults filled in", "img-a", {}, "2K"],
    ["a value that is no option", "img-a", { ratio: "5:4" }, "5:4 · 2K"],
    ["a model without size or quality", "img-c", { seed: 3 }, ""],
  ])("%s", (_, model, params, text) => {
    expect(paramsSummary(model, params)).toBe(text);
  });
});

function Card({
  initial,
  model,
  type,
  log,
}: {
  initial: Record<string, unknown>;
  model: string;
  type?: "image" | "audio";
  log: (p: object) => void;
}) {
  const [params, setParams] = useState(initial);
  return (
    <ParamsCard
      model={model}
      type={type}
      params={params}
      onChange={(p) => {
        log(p);
        setParams(p);
      }}
    />
  );
}

describe("ParamsCard", () => {
  it.each<[string, string, "image" | "audio" | undefined, string]>([
    ["no picture model", "", undefined, "请先选择画面模型"],
    ["no audio model", "", "audio", "请先选择音频模型"],
    ["a model without parameters", "img-bare", undefined, "实际发送：无参数卡"],
    ["a model whose parameters have no value", "img-c", undefined, "实际发送：按模型默认值"],
    ["a model with values", "img-a", undefined, "实际发送：16:9 · 2K"],
  ])("%s", (_, model, type, text) => {
    render(<Card model={model} type={type} initial={{ ratio: "16:9" }} log={() => {}} />);
    expect(
      document.querySelector(".studio-params-card.empty, .studio-params-sends")!.textContent,
    ).toBe(text);
  });

  it("a change in the grid reports the whole parameter object", () => {
    const log = vi.fn();
    render(<Card model="img-a" initial={{ ratio: "9:16", seed: 4 }} log={log} />);
    fireEvent.click(screen.getByRole("button", { name: "1K" }));
    expect(log).toHaveBeenLastCalledWith({
      ratio: "9:16",
      seed: 4,
      model: "img-a",
      resolution: "1K",
    });
    expect(screen.getByText("实际发送：9:16 · 1K")).toBeTruthy();
  });

  it("a new model drops the keys it does not show, once; value changes drop nothing", () => {
    const log = vi.fn();
    const { rerender } = render(
      <ParamsCard model="img-a" params={{ ratio: "1:1", seed: 7 }} onChange={log} />,
    );
    expect(log).not.toHaveBeenCalled();
    rerender(<ParamsCard model="img-a" params={{ ratio: "9:16", seed: 8 }} onChange={log} />);
    expect(log).not.toHaveBeenCalled();
    rerender(<ParamsCard model="img-b" params={{ ratio: "9:16", seed: 8 }} onChange={log} />);
    expect(log).toHaveBeenCalledTimes(1);
    expect(log).toHaveBeenCalledWith({ ratio: "9:16" });
  });
});

const studioNow = (): Studio => useAppStore.getState().getActiveProject()!.studio;
function Picker({ stepKey, label }: { stepKey: string; label: string }) {
  const studio = useAppStore((s) => s.projects.find((p) => p.id === s.activeProjectId)!.studio);
  return <StepModelPicker step={{ key: stepKey, label }} studio={studio} />;
}
const setDefaults = (stepDefaults: Studio["projectConfig"]["stepDefaults"]) =>
  useAppStore
    .getState()
    .updateStudio((s) => ({ projectConfig: { ...s.projectConfig, stepDefaults } }));

describe("StepModelPicker", () => {
  beforeEach(() =>
    cacheFlow([
      {
        key: "frame",
        models: [
          { id: "img-a", name: "图A", provider: "甲云" },
          { id: "img-b", name: "图B", provider: "甲云" },
        ],
      },
      { key: "assets_voice" },
    ]),
  );

  it("lists following the global choice first, then the step's models", () => {
    render(<Picker stepKey="frame" label="首帧图" />);
    const select = screen.getByRole("combobox", { name: "首帧图" });
    expect(
      within(select)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["跟随全局（自动择优）", "甲云 · 图A", "甲云 · 图B"]);
    expect(screen.getByText("请先选择画面模型")).toBeTruthy();
  });

  it("choosing a model clears the step's parameters; following the global choice stores nothing; other steps stay", () => {
    setDefaults({
      frame: { model: "img-a", params: { ratio: "1:1" } },
      video: { model: "v", params: { duration: 5 } },
    });
    render(<Picker stepKey="frame" label="首帧图" />);
    const select = screen.getByRole("combobox", { name: "首帧图" });
    fireEvent.change(select, { target: { value: "img-b" } });
    expect(studioNow().projectConfig.stepDefaults).toEqual({
      frame: { model: "img-b", params: {} },
      video: { model: "v", params: { duration: 5 } },
    });
    fireEvent.change(select, { target: { value: "" } });
    expect(studioNow().projectConfig.stepDefaults.frame).toEqual({ model: "", params: {} });
    expect(screen.getByText("请先选择画面模型")).toBeTruthy();
  });

  it("a card's change is written to the step", () => {
    setDefaults({ frame: { model: "img-a", params: { ratio: "9:16" } } });
    render(<Picker stepKey="frame" label="首帧图" />);
    fireEvent.click(screen.getByRole("button", { name: /16:9/ }));
    expect(studioNow().projectConfig.stepDefaults.frame).toEqual({
      model: "img-a",
      params: { ratio: "16:9", model: "img-a" },
    });
  });

  it("keeps a model the flow no longer lists visible", () => {
    setDefaults({ frame: { model: "old-model", params: {} } });
    render(<Picker stepKey="frame" label="首帧图" />);
    const select = screen.getByRole("combobox", { name: "首帧图" }) as HTMLSelectElement;
    expect(select.value).toBe("old-model");
    expect(select.selectedOptions[0].textContent).toBe("old-model（已下架，请重新选择）");
  });

  it("a step the flow lists no models for says so, by media type", () => {
    render(<Picker stepKey="assets_voice" label="音色" />);
    expect(screen.getByText("当前步骤没有配置音频模型")).toBeTruthy();
    expect(screen.getByText("请先选择音频模型")).toBeTruthy();
    cleanup();
    render(<Picker stepKey="assets_scene" label="场景图" />);
    expect(screen.getByText("当前步骤没有配置图片模型")).toBeTruthy();
  });
});

describe("StepDefaultsDialog", () => {
  it("shows nothing without steps", () => {
    const { container } = render(<StepDefaultsDialog steps={[]} />);
    expect(container.innerHTML).toBe("");
  });

  it("opens the pickers in order and closes with 完成", () => {
    cacheFlow([{ key: "frame", models: [{ id: "img-a", name: "图A" }] }]);
    render(
      <StepDefaultsDialog
        steps={[
          { key: "frame", label: "首帧图" },
          { key: "video", label: "成片" },
        ]}
      />,
    );
    const button = screen.getByRole("button", { name: "默认模型" });
    expect(button.title).toBe("设置本页各步骤的默认模型与参数，生成时自动使用");
    fireEvent.click(button);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("默认模型与参数")).toBeTruthy();
    expect(
      [...dialog.querySelectorAll(".studio-step-picker-label")].map((e) => e.textContent),
    ).toEqual(["首帧图", "成片"]);
    expect(within(dialog).getByText(/保存的是本项目默认值/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "完成" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("BatchParamsDialog", () => {
  function Host({
    ratio,
    onConfirm,
    onCancel,
  }: {
    ratio?: string;
    onConfirm: (c: object) => void;
    onCancel: () => void;
  }) {
    const [open, setOpen] = useState(true);
    return (
      <>
        <button type="button" onClick={() => setOpen((o) => !o)}>
          开关
        </button>
        <BatchParamsDialog
          open={open}
          title="本批画幅"
          note="只影响这一批"
          ratio={ratio}
          onCancel={onCancel}
          onConfirm={onConfirm}
        />
      </>
    );
  }
  const selected = () => document.querySelector(".studio-pick-chip.on")?.textContent;

  it("preselects 9:16 without a ratio, and the given one with it, at every opening", () => {
    const onConfirm = vi.fn();
    const { rerender } = render(<Host onConfirm={onConfirm} onCancel={() => {}} />);
    expect(selected()).toBe("9:16");
    expect(screen.getByText("只影响这一批")).toBeTruthy();
    expect([...document.querySelectorAll(".studio-pick-chip")].map((c) => c.textContent)).toEqual([
      "9:16",
      "16:9",
      "1:1",
      "3:4",
      "4:3",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "4:3" }));
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    expect(onConfirm).toHaveBeenCalledWith({ ratio: "4:3" });
    rerender(<Host ratio="1:1" onConfirm={onConfirm} onCancel={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "开关" }));
    expect(document.querySelector(".studio-pick-mask")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "开关" }));
    expect(selected()).toBe("1:1");
  });

  it("cancels from the button and from the mask, not from the card", () => {
    const onCancel = vi.fn();
    render(<Host onConfirm={() => {}} onCancel={onCancel} />);
    fireEvent.pointerDown(screen.getByRole("dialog"));
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.pointerDown(document.querySelector(".studio-pick-mask")!);
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(onCancel).toHaveBeenCalledTimes(2);
  });
});

describe("CancelStartDialog", () => {
  const open = (props: { disabled?: boolean; reason?: string }) => {
    const onCancel = vi.fn();
    const onStart = vi.fn();
    render(
      <CancelStartDialog
        width={520}
        zIndex={LAYERS.editorInnerDialog}
        panelClassName="own-panel"
        title="生成 · 甲"
        cancelLabel="取消"
        startLabel="开始生成"
        onCancel={onCancel}
        onStart={onStart}
        {...props}
      >
        正文
      </CancelStartDialog>,
    );
    return { onCancel, onStart, start: screen.getByRole("button", { name: "开始生成" }) };
  };

  it("opens at the level and with the panel class asked for; the close button and cancel both cancel", () => {
    const { onCancel, onStart, start } = open({ reason: "不该出现" });
    const layer = document.querySelector<HTMLElement>(".ui-modal-overlay")!;
    expect(Number(layer.style.zIndex)).toBeGreaterThanOrEqual(LAYERS.editorInnerDialog);
    expect(document.querySelector(".ui-modal-panel.own-panel")).not.toBeNull();
    // A reason says nothing while start can be pressed.
    expect(screen.queryByRole("note")).toBeNull();
    fireEvent.click(screen.getByTitle("关闭"));
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(onCancel).toHaveBeenCalledTimes(2);
    fireEvent.click(start);
    expect(onStart).toHaveBeenCalledTimes(1);
  });

  it.each([
    [
      "with a reason, says it beside start and in its tooltip",
      "还没有可用的模型",
      "还没有可用的模型",
    ],
    ["without one, only dims start", undefined, null],
  ])("a start that cannot be pressed, %s", (_, reason, shown) => {
    const { onStart, start } = open({ disabled: true, reason });
    expect(start).toBeDisabled();
    fireEvent.click(start);
    expect(onStart).not.toHaveBeenCalled();
    expect(screen.queryByRole("note")?.textContent ?? null).toBe(shown);
    expect(start.getAttribute("title")).toBe(shown);
  });
});

describe("ImageLightbox", () => {
  const picture = () => document.querySelector<HTMLImageElement>(".ui-lightbox img")!;
  it("shows nothing without a picture", () => {
    render(<ImageLightbox src="" onClose={() => {}} />);
    expect(document.querySelector(".ui-lightbox")).toBeNull();
  });

  it("Escape closes the viewer only", () => {
    const onClose = vi.fn();
    const beneath = vi.fn();
    document.addEventListener("keydown", beneath);
    render(
      <div onKeyDown={beneath}>
        <ImageLightbox src="a.png" caption="第一张" onClose={onClose} />
      </div>,
    );
    const layer = document.querySelector(".ui-lightbox")!;
    expect(layer.parentElement).toBe(document.body);
    expect(screen.getByText("第一张")).toBeTruthy();
    fireEvent.keyDown(screen.getByRole("img"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(beneath).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByRole("img"), { key: "a" });
    expect(beneath).toHaveBeenCalled();
    document.removeEventListener("keydown", beneath);
  });

  it("a click on the layer or the close button closes it, a click on the picture does not", () => {
    const onClose = vi.fn();
    render(<ImageLightbox src="a.png" onClose={onClose} />);
    fireEvent.click(picture());
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector(".ui-lightbox")!);
    const close = screen.getByRole("button", { name: "关闭" });
    expect(close.title).toBe("关闭（ESC）");
    fireEvent.click(close);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("zooms by double click and by the wheel, passing a downward wheel on at zoom 1", () => {
    const outer = vi.fn();
    render(
      <div onWheel={outer}>
        <ImageLightbox src="a.png" onClose={() => {}} />
      </div>,
    );
    const img = picture();
    fireEvent.wheel(img, { deltaY: 100 });
    expect(outer).toHaveBeenCalledTimes(1);
    expect(img.className).toBe("");
    fireEvent.wheel(img, { deltaY: -100 });
    expect(img.classList.contains("zoomed")).toBe(true);
    expect(img.style.transform).toBe("scale(2)");
    fireEvent.wheel(img, { deltaY: 100 });
    expect(img.classList.contains("zoomed")).toBe(false);
    expect(outer).toHaveBeenCalledTimes(1);
    fireEvent.doubleClick(img);
    expect(img.classList.contains("zoomed")).toBe(true);
    act(() => void fireEvent.doubleClick(img));
    expect(img.style.transform).toBe("scale(1)");
  });
});
