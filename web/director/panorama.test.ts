import { afterEach, describe, expect, it, vi } from "vitest";
import { blendEdges, blendPoles, importPanorama, rotateToSeam } from "./panorama";
import type { LocalModelStore } from "./localModelStore";

afterEach(() => {
  vi.unstubAllGlobals();
});

const noStore = { isAvailable: false } as LocalModelStore;
const photo = (name: string, size?: number) => {
  const f = new File(["x"], name, { type: "image/png" });
  if (size) Object.defineProperty(f, "size", { value: size });
  return f;
};
const bitmap = (width: number, height: number) =>
  vi.stubGlobal("createImageBitmap", async () => ({ width, height, close: () => {} }));

describe("panorama import limits", () => {
  it.each([
    ["sky.HEIC", undefined, [4000, 2000], "当前全景图仅支持 JPG / PNG / WEBP"],
    [
      "sky.png",
      64 * 1024 * 1024 + 1,
      [4000, 2000],
      "全景图过大（上限 64 MB、16384 像素），请缩小后再导入",
    ],
    ["sky.jpg", undefined, [16385, 8000], "全景图过大（上限 64 MB、16384 像素），请缩小后再导入"],
    ["sky.webp", undefined, [0, 0], "无法读取全景图尺寸，请重新选择图片"],
  ])("%s is refused", async (name, size, [w, h], message) => {
    bitmap(w, h);
    await expect(importPanorama(photo(name, size), noStore)).rejects.toThrow(message);
  });

  it("a 2:1 photo named in capitals is used as it is", async () => {
    bitmap(4000, 2000);
    const r = await importPanorama(photo("sky.PNG"), noStore);
    expect(r).toMatchObject({
      name: "sky",
      fileName: "sky.PNG",
      projectionMode: "equirectangular",
    });
    expect(r.url).toMatch(/^data:image\/png;base64,/);
  });
});

describe("the seam and pole passes", () => {
  it.each([
    [1, 1],
    [2, 1],
    [4, 2],
    [7, 3],
  ])("run on a tiny %i × %i image without leaving it", (w, h) => {
    const px = new Uint8ClampedArray(w * h * 4).map((_, i) => (i * 37) % 256);
    rotateToSeam(px, w, h);
    blendEdges(px, w, h);
    blendPoles(px, w, h);
    expect(px).toHaveLength(w * h * 4);
    expect(px.every((v) => Number.isInteger(v) && v >= 0 && v <= 255)).toBe(true);
  });

  it("the wrap falls between the two most alike columns", () => {
    // Columns 0..3 of one row: 0, 100, 104, 200; the least step is between columns 1 and 2.
    const w = 4;
    const h = 1;
    const px = new Uint8ClampedArray([0, 100, 104, 200].flatMap((v) => [v, v, v, 255]));
    expect(rotateToSeam(px, w, h)).toBe(2);
    expect(Array.from(px.filter((_, i) => i % 4 === 0))).toEqual([104, 200, 0, 100]);
  });
});
