import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import { desktopPage } from "../../tests/support/storageModes";
import { makeNode, type CanvasNode } from "../model/records";
import { propsRows, submitRows, type CatalogueNames } from "./PropsDialogRows";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const NAMES: CatalogueNames = {
  providerName: (id) => (id === "seedream" ? "火山引擎" : ""),
  alias: (id) => (id === "seedream" ? "即梦 4.0" : undefined),
};

function node(over: Partial<CanvasNode> = {}): CanvasNode {
  return { ...makeNode("image", { x: 0, y: 0 }), id: "n1", title: "封面", ...over } as CanvasNode;
}

const valueOf = (rows: { key: string; value: string }[], key: string) =>
  rows.find((r) => r.key === key)?.value;

describe("the rows", () => {
  it.each([
    ["a local workflow", { model: "local:wf-7" }, "本地工作流", "wf-7"],
    ["a catalogue model", { model: "seedream" }, "火山引擎", "即梦 4.0"],
    ["a model the catalogue lacks", { model: "gone-1" }, "—", "gone-1"],
    ["no model", {}, "—", "—"],
  ])("%s: platform and model", (_, params, platform, model) => {
    const rows = propsRows(node({ params }), {}, NAMES);
    expect([valueOf(rows, "生成平台"), valueOf(rows, "模型")]).toEqual([platform, model]);
  });

  it("lists the seven facts in order, measured ones before the parameters", () => {
    const time = new Date(2025, 2, 7, 9, 5, 2).getTime();
    const rows = propsRows(
      node({
        output: ["assets/c1/images/封面__n1__0001.png", "assets/c1/images/封面__n1__0002.png"],
        params: { model: "seedream", resolution: "2K", size: "1024x1024" },
      }),
      { size: 1536, mtime: time, dims: "1024 × 768" },
      NAMES,
    );
    expect(rows).toEqual([
      { key: "生成平台", value: "火山引擎" },
      { key: "模型", value: "即梦 4.0" },
      { key: "尺寸", value: "1024 × 768" },
      { key: "文件名", value: "封面__n1__0001.png" },
      { key: "所属节点", value: "封面" },
      { key: "生成时间", value: "2025-03-07 09:05:02" },
      { key: "文件大小", value: "1.5 KB" },
    ]);
  });

  it("a data URL has no name, size or time; the node's own start time comes first", () => {
    const started = new Date(2025, 0, 2, 3, 4, 5).getTime();
    const data = propsRows(node({ output: "data:image/png;base64,AAAA", title: "" }), {}, NAMES);
    expect(
      ["文件名", "生成时间", "文件大小", "所属节点", "尺寸"].map((k) => valueOf(data, k)),
    ).toEqual(["—", "—", "—", "—", "—"]);
    const run = propsRows(
      node({ startedAt: started, params: { size: "1:1" } }),
      { mtime: 9 },
      NAMES,
    );
    expect(valueOf(run, "生成时间")).toBe("2025-01-02 03:04:05");
    expect(valueOf(run, "尺寸")).toBe("1:1");
  });

  it("the submitted parameters in order with their time, or none", () => {
    expect(submitRows(node())).toBeNull();
    expect(submitRows(node({ submitRecord: { values: [], time: 5 } }))).toBeNull();
    const time = new Date(2025, 2, 7, 9, 5, 2).getTime();
    expect(
      submitRows(
        node({
          submitRecord: {
            values: [
              ["prompt", "猫"],
              ["seed", "42"],
            ],
            time,
          },
        }),
      ),
    ).toEqual([
      { key: "prompt", value: "猫" },
      { key: "seed", value: "42" },
      { key: "提交时间", value: "2025-03-07 09:05:02" },
    ]);
    expect(submitRows(node({ submitRecord: { values: [["a", "b"]], time: 0 } }))!.at(-1)).toEqual({
      key: "提交时间",
      value: "—",
    });
  });
});

// Pictures "load" at once with a fixed size, as the dialog reads only their natural size.
class FakeImage {
  naturalWidth = 640;
  naturalHeight = 360;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  set src(_: string) {
    queueMicrotask(() => this.onload?.());
  }
}

describe("the dialog on the desktop", () => {
  it("shows the file's size, time and pixel size, closes on Escape and goes with its node", async () => {
    const disk = new MemoryDisk();
    const dir = "/home/user/Kelbo/项目";
    const rel = "assets/c1/images/封面__n1__0001.png";
    disk.put(`${dir}/${rel}`, new Uint8Array(2048));
    desktopPage({ disk });
    vi.stubGlobal("Image", FakeImage);
    const fixture = await import("../../tests/support/canvasFixture");
    const { NodePropsDialog } = await import("./NodePropsDialog");
    const { useAppStore } = await import("../model/appStore");
    const { projectId } = fixture.loadCanvas({
      nodes: [fixture.node("image", "n1", { output: rel })],
    });
    useAppStore.setState({ projectDirs: { [projectId]: dir }, propsNodeId: "n1" });
    render(<NodePropsDialog />);
    expect(screen.getByText("属性")).toBeInTheDocument();
    expect(await screen.findByText("2.0 KB")).toBeInTheDocument();
    expect(await screen.findByText("640 × 360")).toBeInTheDocument();
    const mtime = disk.stat(`${dir}/${rel}`).mtime;
    const { formatDateTime } = await import("./format");
    expect(screen.getByTitle(formatDateTime(mtime))).toHaveClass("props-v");
    expect(screen.getByText("未提交")).toHaveClass("props-empty");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(useAppStore.getState().propsNodeId).toBeNull();
    expect(screen.queryByText("属性")).toBeNull();
    act(() => useAppStore.setState({ propsNodeId: "n1" }));
    expect(screen.getByText("属性")).toBeInTheDocument();
    act(() => fixture.store().deleteNode("n1"));
    expect(screen.queryByText("属性")).toBeNull();
  });
});
