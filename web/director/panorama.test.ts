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

// Every channel of pixel (x, y) holds value(x, y); `at` reads the first channel back.
const gray = (w: number, h: number, value: (x: number, y: number) => number) => {
  const px = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) px.fill(value(x, y), (y * w + x) * 4, (y * w + x) * 4 + 4);
  return px;
};
const at = (px: Uint8ClampedArray, w: number, x: number, y: number) => px[(y * w + x) * 4];

describe("blendEdges", () => {
  // 64 columns: a band of 32 columns at each side, the outermost pair meeting at their mean.
  const w = 64;
  const halves = () => gray(w, 2, (x) => (x < w / 2 ? 0 : 200));

  it("leaves an even image as it is", () => {
    const px = gray(w, 2, () => 90);
    blendEdges(px, w, 2);
    expect(px.every((v) => v === 90)).toBe(true);
  });

  it.each([
    [0, 63, 100, 100],
    [15, 48, 52, 148],
    [31, 32, 0, 200],
  ])("columns %i and %i become %i and %i", (left, right, l, r) => {
    const px = halves();
    blendEdges(px, w, 2);
    for (const y of [0, 1]) expect([at(px, w, left, y), at(px, w, right, y)]).toEqual([l, r]);
  });

  it("blends every channel", () => {
    const px = halves();
    blendEdges(px, w, 2);
    expect(Array.from(px.subarray(0, 4))).toEqual([100, 100, 100, 100]);
  });
});

describe("blendPoles", () => {
  // 100 rows: 48 rows at each pole fade into the mean of the row just past them.
  const w = 2;
  const h = 100;
  const rows = () => gray(w, h, (x, y) => (y === 48 ? [10, 30][x] : y === 51 ? [100, 200][x] : y));

  it("leaves an even image as it is", () => {
    const px = gray(w, h, () => 77);
    blendPoles(px, w, h);
    expect(px.every((v) => v === 77)).toBe(true);
  });

  it.each([
    ["the top row takes the mean of row 48", 0, [20, 20]],
    ["the bottom row takes the mean of row 51", 99, [150, 150]],
    ["the last row of the top band keeps its values", 47, [47, 47]],
    ["the first row of the bottom band keeps its values", 52, [52, 52]],
    ["a row between the bands keeps its values", 48, [10, 30]],
  ])("%s", (_name, y, expected) => {
    const px = rows();
    blendPoles(px, w, h);
    expect([at(px, w, 0, y), at(px, w, 1, y)]).toEqual(expected);
  });

  it("fades along the band", () => {
    const px = rows();
    blendPoles(px, w, h);
    // Rows 12, 24 and 36 hold their numbers; the further into the band, the nearer the mean, 20.
    expect([at(px, w, 0, 12), at(px, w, 0, 24), at(px, w, 0, 36)]).toEqual([19, 22, 31]);
  });
});
