import { describe, expect, it, vi } from "vitest";
import { boxesFbx, manyNodesGlb, manyObjectsObj } from "../tests/fixtures/model-bytes.mjs";
import { asciiFbx, propGlb } from "../tests/fixtures/make-director-models.mjs";
import { MODEL_PART_LIMIT, modelStructure } from "./modelStructure";
import { parseModelFile } from "./modelFiles";

vi.spyOn(console, "error").mockImplementation(() => {});
const text = (t: string) => new TextEncoder().encode(t);

describe("a model file's structure, from its bytes", () => {
  it.each([
    ["a whole binary FBX of 3 boxes", () => boxesFbx(3), "fbx", { cut: false, parts: 3 }],
    [
      "the same cut inside its compressed arrays",
      () => boxesFbx(3).slice(0, 700),
      "fbx",
      { cut: true, parts: null },
    ],
    [
      "the same cut before its closing record",
      () => {
        const whole = boxesFbx(3);
        return whole.slice(0, whole.length - 176 - 13 + 4);
      },
      "fbx",
      { cut: true, parts: 3 },
    ],
    ["an OBJ of 4 objects", () => text(manyObjectsObj(4)), "obj", { cut: false, parts: 4 }],
    ["an ASCII FBX of 3 models", () => text(asciiFbx()), "fbx", { cut: false, parts: 3 }],
    ["bytes that are no FBX", () => text("not a model"), "fbx", { cut: false, parts: null }],
    ["a GLB of 12 nodes", () => manyNodesGlb(12), "glb", { cut: false, parts: 12 }],
    ["a GLB cut short", () => manyNodesGlb(12).slice(0, 60), "glb", { cut: true, parts: null }],
    [
      "a GLB with bytes after the length its header gives",
      () => {
        const whole = manyNodesGlb(12);
        const padded = new Uint8Array(whole.length + 3);
        padded.set(whole);
        return padded;
      },
      "glb",
      { cut: false, parts: 12 },
    ],
  ] as const)("%s", (_, bytes, format, expected) => {
    expect(modelStructure(bytes(), format)).toEqual(expected);
  });

  it("counts a GLB's drawn primitives where they outnumber its nodes", async () => {
    expect(modelStructure(await propGlb(), "glb")).toEqual({ cut: false, parts: 2 });
  });
});

describe("a model of very many parts is refused before it is parsed", () => {
  const over = MODEL_PART_LIMIT + 1;
  const refusal = `模型有 ${over} 个部件，超过上限 ${MODEL_PART_LIMIT} 个，导入会让页面长时间停止响应：请在建模软件里合并网格、减少物体后再导入`;

  it.each([
    ["an OBJ", "obj", () => text(manyObjectsObj(over))],
    ["a GLB", "glb", () => manyNodesGlb(over)],
    ["a binary FBX", "fbx", () => boxesFbx(over)],
  ] as const)("%s of one part over the limit", async (_, format, bytes) => {
    const error = await parseModelFile(new Blob([bytes() as BlobPart]), format).catch(
      (e: Error) => e,
    );
    expect((error as Error).message).toBe(
      `模型文件无法读取（${format.toUpperCase()}）：${refusal}`,
    );
  });

  it("a binary FBX within the limit is drawn, box by box", async () => {
    const { scene } = await parseModelFile(new Blob([boxesFbx(3) as BlobPart]), "fbx");
    let meshes = 0;
    scene.traverse((n) => {
      if ((n as { isMesh?: boolean }).isMesh) meshes += 1;
    });
    expect(meshes).toBe(3);
  });
});
