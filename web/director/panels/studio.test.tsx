import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { initialDirectorState, useDirectorStore } from "../store";
import { MotionStudio } from "./MotionStudio";
import { ObjectMotionTransport } from "./ObjectMotionTransport";
import {
  registerReferenceVideoExporter,
  unregisterReferenceVideoExporter,
} from "../viewportServices";

// The desktop's save dialog and file layer, answered by each test.
const host = vi.hoisted(() => ({
  desktop: false,
  dialog: null as null | ((options: unknown) => Promise<string | null>),
  written: [] as [string, number][],
  writeFails: false,
}));
vi.mock(import("../../canvas/storage/modeFlags"), async (original) => ({
  ...(await original()),
  get isDesktopShell() {
    return host.desktop;
  },
}));
vi.mock(import("../../bridge/dialog"), async (original) => ({
  ...(await original()),
  save: (options: unknown) => host.dialog!(options),
}));
vi.mock(import("../../canvas/storage/fileAccess"), async (original) => ({
  ...(await original()),
  fsWriteFile: async (path: string, bytes: Uint8Array) => {
    if (host.writeFails) throw new Error("磁盘已满");
    host.written.push([path, bytes.length]);
  },
}));

const store = () => useDirectorStore.getState();
const view = {
  fov: 50,
  position: [0, 1.6, 6] as [number, number, number],
  target: [0, 1, 0] as [number, number, number],
};

beforeEach(() => {
  Object.assign(host, { desktop: false, dialog: null, written: [], writeFails: false });
  useDirectorStore.setState(initialDirectorState());
  URL.createObjectURL = vi.fn(() => "blob:x");
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  cleanup();
  unregisterReferenceVideoExporter();
  vi.restoreAllMocks();
});

function openBench() {
  const id = store().addCameraShot(view);
  store().setActiveCamera(id);
  store().setMotionStudioOpen(true);
  render(<MotionStudio getViewportCameraSnapshot={() => view} />);
  return id;
}

describe("the workbench", () => {
  it("community moves name their contributor and show no contact", () => {
    openBench();
    fireEvent.click(screen.getByRole("button", { name: /^群友预设/ }));
    expect(screen.getByLabelText("群友预设资料").textContent).toBe(
      "选择一个群友预设后显示贡献者、来源、版本和许可资料。",
    );
    const first = screen.getAllByRole("button", { name: /^套用.+镜头预设$/ })[0];
    fireEvent.click(first);
    const meta = screen.getByLabelText("群友预设资料").textContent!;
    expect(meta).toContain("贡献者：Kelbo 社区");
    expect(meta).not.toContain("联系：");
    expect(
      store().project.cameras.find((c) => c.id === store().project.activeCameraId)!.motionPath
        .keyframes.length,
    ).toBeGreaterThan(1);
  });

  it.each([
    [
      "a good export",
      async () => ({ blob: new Blob(["v"]), fileName: "f.mp4" }),
      "MP4 参考视频已下载",
    ],
    [
      "a failed encoder",
      async () => Promise.reject(new Error("当前浏览器无法导出参考视频")),
      "当前浏览器无法导出参考视频",
    ],
    ["a failure without text", async () => Promise.reject(new Error("")), "参考视频导出失败"],
  ])("%s shows its own line", async (_what, exporter, line) => {
    const seen: unknown[] = [];
    registerReferenceVideoExporter(async (r) => {
      seen.push(r);
      return exporter();
    });
    const id = openBench();
    store().addCameraMotionKeyframe(id);
    store().recordCameraMotionSnapshot(id, { ...view, position: [2, 1.6, 6] });
    fireEvent.click(screen.getByRole("button", { name: "导出运镜" }));
    fireEvent.change(screen.getByRole("combobox", { name: "参考视频帧率" }), {
      target: { value: "24" },
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "导出 MP4" }));
    });
    expect(screen.getByRole("status").textContent).toBe(line);
    const name = store().project.cameras.find((c) => c.id === id)!.name;
    expect(seen).toEqual([
      {
        fileName: `${name}-参考视频.mp4`,
        fps: 24,
        quality: "720p",
        onProgress: expect.any(Function),
      },
    ]);
  });

  it.each([
    ["a place picked", "/home/u/镜头-参考视频.mp4", false, "MP4 参考视频已下载", 1],
    ["the dialog cancelled", null, false, "已取消保存", 0],
    ["a failed write", "/home/u/镜头-参考视频.mp4", true, "磁盘已满", 0],
  ])(
    "on the desktop, the status says saving while the dialog is open, then %s",
    async (_what, picked, writeFails, line, files) => {
      host.desktop = true;
      host.writeFails = writeFails;
      let answer: (path: string | null) => void = () => {};
      const asked: unknown[] = [];
      host.dialog = (options) => {
        asked.push(options);
        return new Promise((resolve) => (answer = resolve));
      };
      registerReferenceVideoExporter(async (r) => {
        r.onProgress?.(50);
        r.onProgress?.(100);
        return { blob: new Blob(["video"]), fileName: "镜头-参考视频.mp4" };
      });
      const id = openBench();
      store().addCameraMotionKeyframe(id);
      store().recordCameraMotionSnapshot(id, { ...view, position: [2, 1.6, 6] });
      fireEvent.click(screen.getByRole("button", { name: "导出运镜" }));
      const lines: string[] = [];
      const status = screen.getByRole("status");
      const watch = new MutationObserver(() => lines.push(status.textContent ?? ""));
      watch.observe(status, { childList: true, characterData: true, subtree: true });
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "导出 MP4" }));
      });
      // the encoder is done; the dialog waits for the user
      expect(asked).toEqual([
        { defaultPath: "镜头-参考视频.mp4", filters: [{ name: "MP4", extensions: ["mp4"] }] },
      ]);
      expect(status.textContent).toBe("正在保存参考视频...");
      expect(screen.getByRole("button", { name: "正在录制" })).toHaveProperty("disabled", true);
      await act(async () => answer(picked));
      watch.disconnect();
      expect(status.textContent).toBe(line);
      expect(host.written).toHaveLength(files);
      expect(lines).toContain("正在录制参考视频... 100%");
      if (line !== "MP4 参考视频已下载") expect(lines).not.toContain("MP4 参考视频已下载");
      expect(screen.getByRole("button", { name: "导出 MP4" })).toHaveProperty("disabled", false);
    },
  );

  it("the export is refused below two waypoints", () => {
    openBench();
    fireEvent.click(screen.getByRole("button", { name: "导出运镜" }));
    expect((screen.getByRole("button", { name: "导出 MP4" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
  });
});

describe("the transport", () => {
  it("says when the camera waits, moves and has ended", () => {
    const id = store().addCameraShot(view);
    store().setActiveCamera(id);
    store().addCameraMotionKeyframe(id);
    store().recordCameraMotionSnapshot(id, { ...view, position: [2, 1.6, 6] });
    render(<ObjectMotionTransport />);
    const status = () =>
      document.querySelector(
        ".object-motion-transport__track--camera .object-motion-transport__track-status",
      )!.textContent;
    act(() => store().setCameraMotionProgress(0.5));
    expect(status()).toBe("移动中");
    act(() => store().setCameraMotionProgress(1));
    expect(status()).toBe("已结束");
    fireEvent.click(screen.getByRole("button", { name: "播放人物和物品动作" }));
    expect(store().cameraMotionPlaying).toBe(true);
    expect(store().cameraMotionProgress).toBe(0);
  });
});
