import { readFile } from "node:fs/promises";
import { File as NodeFile } from "node:buffer";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { writeDirectorModels } from "../tests/fixtures/make-director-models.mjs";
import { inspectCharacterFile } from "./characterCheck";
import { inspectAnimationFile } from "./animationCheck";
import { parseModelFile, sniffModelKind } from "./modelFiles";
import { boxesFbx, manyNodesGlb } from "../tests/fixtures/model-bytes.mjs";
import { MODEL_PART_LIMIT } from "./modelStructure";

// Every way a model file from outside fails reads in Chinese and says what to do; the parsers'
// own English stays in the log.
const File = NodeFile as unknown as typeof globalThis.File;
let paths: Record<string, string>;
beforeAll(async () => {
  paths = (await writeDirectorModels()).paths;
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const bytesOf = async (name: string) => new Uint8Array(await readFile(paths[name]));
const GLTF_JSON = '{"asset":{"version":"2.0"},"scenes":[{"nodes":[]}]}';

type Source = () => Promise<Uint8Array | string>;
const CASES: [string, string, Source, string][] = [
  [
    "a GLB named .fbx",
    "hero.fbx",
    () => bytesOf("ready.glb"),
    "文件内容其实是 GLB 模型，不是 FBX：请把文件扩展名改为 .glb 后再导入",
  ],
  [
    "an FBX named .glb",
    "hero.glb",
    () => bytesOf("limbs.fbx"),
    "文件内容其实是 FBX 模型，不是 GLB：请把文件扩展名改为 .fbx 后再导入",
  ],
  [
    "a glTF text model named .glb",
    "hero.glb",
    async () => GLTF_JSON,
    "文件是 glTF 文本模型（.gltf），这里只收 GLB：请在建模软件里导出为 .glb 后再导入",
  ],
  [
    "a GLB cut off",
    "hero.glb",
    async () => (await bytesOf("ready.glb")).slice(0, 300),
    "文件不完整，可能在下载或复制时被截断，请重新导出或复制一份",
  ],
  [
    "a binary FBX cut off inside its arrays",
    "hero.fbx",
    async () => boxesFbx(3).slice(0, 700),
    "文件不完整，可能在下载或复制时被截断，请重新导出或复制一份",
  ],
  [
    "a binary FBX whose compressed array was changed",
    "hero.fbx",
    async () => {
      const bytes = boxesFbx(1);
      // The first array's zlib stream (its header 78 9C); 0xFF makes a block of no known type.
      const at = bytes.findIndex((b, i) => b === 0x78 && bytes[i + 1] === 0x9c);
      bytes.fill(0xff, at + 2, at + 12);
      return bytes;
    },
    "文件内容已损坏，请重新导出或复制一份",
  ],
  [
    "a GLB of more parts than the stage can hold",
    "hero.glb",
    async () => manyNodesGlb(MODEL_PART_LIMIT + 1),
    `模型有 ${MODEL_PART_LIMIT + 1} 个部件，超过上限 ${MODEL_PART_LIMIT} 个，导入会让页面长时间停止响应：请在建模软件里合并网格、减少物体后再导入`,
  ],
  [
    "an FBX with nothing after its header",
    "hero.fbx",
    () => bytesOf("garbage.fbx"),
    "文件内容无法解析，请在建模软件里重新导出",
  ],
  [
    "a page named .fbx",
    "hero.fbx",
    async () => "<html>not a model</html>",
    "文件内容不是 FBX 模型，请确认文件类型",
  ],
];

describe("model file failures in Chinese", () => {
  it.each(CASES)("%s: a figure check says so", async (_, name, source, reason) => {
    const file = new File([(await source()) as BlobPart], name);
    await expect(inspectCharacterFile(file)).rejects.toThrow(`人物模型读取失败：${reason}`);
  });

  it.each(CASES)("%s: an animation check says so", async (_, name, source, reason) => {
    const file = new File([(await source()) as BlobPart], name);
    await expect(inspectAnimationFile(file)).rejects.toThrow(`角色动画读取失败：${reason}`);
  });

  it.each(CASES)("%s: a prop import says so", async (_, name, source, reason) => {
    const format = name.endsWith(".fbx") ? "fbx" : "glb";
    const error = await parseModelFile(new Blob([(await source()) as BlobPart]), format).then(
      () => null,
      (e: Error) => e,
    );
    expect(error?.message).toBe(`模型文件无法读取（${format.toUpperCase()}）：${reason}`);
  });

  it.each([
    ["ready.glb", "glb"],
    ["limbs.fbx", "fbx"],
    ["garbage.fbx", "fbx"],
    ["box.obj", "obj"],
  ])("%s is told by its first bytes as %s", async (name, kind) => {
    expect(sniffModelKind(await bytesOf(name))).toBe(kind);
  });

  it("a PDF or random bytes are no model kind", () => {
    expect(sniffModelKind(new TextEncoder().encode("%PDF-1.4\n1 0 obj"))).toBeNull();
    expect(sniffModelKind(Uint8Array.from([0, 1, 2, 0xff, 0x89, 0x50]))).toBeNull();
  });
});
