// @vitest-environment node
import { describe, expect, it } from "vitest";
import { downloadToast, GROUP_LAYER_TEXTS as T } from "./texts";

describe("download toasts", () => {
  const group = { none: T.nothingInGroup, done: T.exportedFiles };
  const images = { none: T.noImagesInGroup, done: T.exportedImages };
  it.each([
    [0, group, "组内没有可下载的产物"],
    [-2, group, "素材读取失败，请查看控制台"],
    [3, group, "已导出 3 个文件"],
    [0, images, "组内没有可下载的图片"],
    [2, images, "已导出 2 张图片"],
    // A folder choice the user cancelled is no failure and says nothing.
    [-1, images, null],
  ])("%i files: %j", (n, texts, want) => expect(downloadToast(n, texts)).toBe(want));
});
