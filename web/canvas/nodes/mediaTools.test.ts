import { afterEach, describe, expect, it, vi } from "vitest";
import { desktopPage } from "../../tests/support/storageModes";
import {
  captureTime,
  clampSpeed,
  formatRate,
  mediaErrorText,
  resultTitle,
  stepSpeed,
  tempMediaName,
  typedSpeed,
} from "./mediaTools";
import { MEDIA_TOOL_TEXTS as T } from "./toolTexts";

afterEach(() => vi.restoreAllMocks());

describe("result titles", () => {
  it.each([
    [1.25, "视频 1 · 音频变速 1.25x"],
    [2, "视频 1 · 音频变速 2x"],
    [0.5, "视频 1 · 音频变速 0.5x"],
    [0.1 + 0.2, "视频 1 · 音频变速 0.3x"],
  ])("rate %s gives %s", (rate, want) => {
    expect(resultTitle("视频 1", T.labels.speed(formatRate(rate)))).toBe(want);
  });

  it("speaks of the rate in the toast the same way", () => {
    expect(T.sped(formatRate(1.25))).toBe("已按 1.25x 变速，生成音频节点");
  });
});

describe("the speed field", () => {
  it.each<[string, number, number]>([
    ["2.34", 1.25, 2.3],
    ["9", 1.25, 4],
    ["0", 1.25, 0.1],
    ["-3", 1.25, 0.1],
    ["abc", 1.25, 1.25],
    ["", 2, 2],
    ["1.5x", 1, 1.5],
  ])("typing %j over %s gives %s", (text, current, want) => {
    expect(typedSpeed(text, current)).toBe(want);
  });

  it.each<[number, 1 | -1, number]>([
    [1.25, 1, 1.4],
    [3.95, 1, 4],
    [4, 1, 4],
    [0.15, -1, 0.1],
    [0.1, -1, 0.1],
    [1.2, -1, 1.1],
  ])("stepping %s by %s gives %s", (v, dir, want) => expect(stepSpeed(v, dir)).toBe(want));

  it("leaving the field takes the speed to one decimal within the limits", () => {
    expect([clampSpeed(1.25), clampSpeed(7), clampSpeed(0.04)]).toEqual([1.3, 4, 0.1]);
  });
});

describe("small rules", () => {
  it("names a temporary file by time and six random characters", () => {
    const name = tempMediaName(".m4a", 36 ** 3, () => 0.5);
    expect(name).toBe("1000iiiiii.m4a");
    expect(tempMediaName(".png")).toMatch(/^[0-9a-z]{14,}\.png$/);
  });

  it.each<[string, number, number, number]>([
    ["first", 10, 4, 0],
    ["last", 10, 4, 9.95],
    ["last", Number.NaN, 4, 0],
    ["last", 0.02, 0, 0],
    ["current", 10, 4.5, 4.5],
  ])("capture %s of a %ss video at %s takes %s", (mode, duration, currentTime, want) => {
    expect(captureTime(mode as "first", { duration, currentTime })).toBeCloseTo(want, 6);
  });

  it.each([
    ["该视频没有音轨", "该视频没有音轨"],
    [new Error("倍速需在 0.1 ~ 4.0 之间"), "倍速需在 0.1 ~ 4.0 之间"],
    [{}, T.failed],
    [new Error(""), T.failed],
  ])("shows %s as %s", (error, want) => expect(mediaErrorText(error)).toBe(want));
});

describe("the tool context", () => {
  const DIR = "/home/user/Kelbo/项目";

  async function contextFor(output: unknown, dir: string | null = DIR) {
    desktopPage();
    const fixture = await import("../../tests/support/canvasFixture");
    const { useAppStore } = await import("../model/appStore");
    const tools = await import("./mediaTools");
    const ids = fixture.loadCanvas({ nodes: [fixture.node("video", "v")] });
    useAppStore.setState({ projectDirs: dir ? { [ids.projectId]: dir } : {} });
    const node = { output } as Parameters<typeof tools.buildToolContext>[0];
    return { tools, ids, node };
  }

  it.each<[string, unknown, string]>([
    ["a remote URL", "https://cdn.example/v.mp4", T.notLocal],
    ["an asset URL", "ASSET://localhost/x.mp4", T.notLocal],
    ["an absolute path", "/etc/passwd", T.notLocal],
    ["a Windows drive path", "C:\\Users\\a\\v.mp4", T.notLocal],
    ["a UNC path", "\\\\server\\share\\v.mp4", T.notLocal],
    ["a path leaving the folder", "assets/../../other/v.mp4", T.notLocal],
    ["no output", null, T.noOutput],
    ["an empty list", [], T.noOutput],
  ])("refuses %s", async (_name, output, want) => {
    const { tools, node } = await contextFor(output);
    expect(tools.buildToolContext(node)).toEqual({ error: want });
  });

  it("says so for a capture in its own words", async () => {
    const { tools, node } = await contextFor("/abs/v.mp4");
    expect(tools.buildToolContext(node, true)).toEqual({ error: T.notLocalCapture });
    const unbound = await contextFor("assets/c/video/v.mp4", null);
    expect(unbound.tools.buildToolContext(unbound.node, true)).toEqual({
      error: T.noFolderCapture,
    });
  });

  it("joins a project file to the folder, the first entry of a list", async () => {
    const { tools, ids, node } = await contextFor(["assets/c/video/a.mp4", "assets/c/video/b.mp4"]);
    expect(tools.buildToolContext(node)).toEqual({
      ok: {
        projectId: ids.projectId,
        projectDir: DIR,
        canvasId: ids.canvasId,
        src: `${DIR}/assets/c/video/a.mp4`,
      },
    });
  });
});

describe("outside the desktop", () => {
  it("every media command fails at once", async () => {
    vi.resetModules();
    delete window.__KELBO_IPC__;
    const tools = await import("./mediaTools");
    await expect(tools.invokeMedia("media_probe", { path: "/a" })).rejects.toThrow(T.desktopOnly);
    expect(tools.buildToolContext({ output: "assets/a.mp4" })).toEqual({ error: T.desktopOnly });
  });
});
