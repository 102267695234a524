import { afterEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../canvas/model/appStore";

// The desktop's save dialog and file layer, answered here.
const host = vi.hoisted(() => ({ asked: [] as unknown[] }));
vi.mock(import("../canvas/storage/modeFlags"), async (original) => ({
  ...(await original()),
  isDesktopShell: true,
}));
vi.mock(import("../bridge/dialog"), async (original) => ({
  ...(await original()),
  save: async (options: unknown) => {
    host.asked.push(options);
    return null;
  },
}));
const { saveBlob } = await import("./saveFile");

afterEach(() => {
  host.asked = [];
  useAppStore.setState({ activeProjectId: null, projectDirs: {} });
});

describe("the save dialog of a made file", () => {
  it.each([
    [
      "in the open project's folder",
      "p1",
      { p1: "/home/u/Kelbo/导演项目" },
      "/home/u/Kelbo/导演项目/镜头-参考视频.mp4",
    ],
    ["with the bare name without a project folder", "p2", {}, "镜头-参考视频.mp4"],
  ])("opens %s", async (_, project, dirs, path) => {
    useAppStore.setState({ activeProjectId: project, projectDirs: dirs });
    expect(
      await saveBlob(new Blob(["v"]), "镜头-参考视频.mp4", { name: "MP4", extensions: ["mp4"] }),
    ).toBe(false);
    expect(host.asked).toEqual([
      { defaultPath: path, filters: [{ name: "MP4", extensions: ["mp4"] }] },
    ]);
  });
});
