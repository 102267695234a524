import { File as NodeFile } from "node:buffer";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { texturedCrate } from "../tests/fixtures/model-bytes.mjs";
import { materialLibraries, splitObjLooks, textureRefs } from "./objMaterials";
import { folderLookup, gatherModelUploads } from "./modelUploads";

// An in-memory folder tree for the shell's file access.
const disk = new Map<string, Uint8Array>();
vi.mock("../canvas/storage/fileAccess", () => ({
  fsListDir: async (dir: string) => {
    const names = new Set<string>();
    for (const path of disk.keys())
      if (path.startsWith(`${dir}/`)) names.add(path.slice(dir.length + 1).split("/")[0]);
    if (!names.size) throw new Error("no such folder");
    return [...names].map((name) => ({
      name,
      isFile: disk.has(`${dir}/${name}`),
      isDirectory: !disk.has(`${dir}/${name}`),
    }));
  },
  fsReadFile: async (path: string) => {
    const bytes = disk.get(path);
    if (!bytes) throw new Error("no such file");
    return bytes;
  },
  fsStat: async () => null,
}));

const File = NodeFile as unknown as typeof globalThis.File;
const crate = texturedCrate();
const fileOf = (name: string, data: string | Uint8Array) => new File([data as BlobPart], name);
const bytesOf = async (blob: Blob) => new Uint8Array(await blob.arrayBuffer());

describe("an OBJ's material libraries and pictures", () => {
  it("reads the names its statements give, options and blanks included", () => {
    expect(materialLibraries("mtllib a.mtl b.mtl\nmtllib My Crate.mtl\no x\n")).toEqual([
      "a.mtl",
      "b.mtl",
      "My Crate.mtl",
    ]);
    expect(
      textureRefs(
        "newmtl a\nmap_Kd -s 1 1 1 -clamp on wood grain.png\nbump -bm 0.5 n.png\nmap_Kd n.png\n",
      ),
    ).toEqual(["wood grain.png", "n.png"]);
  });
});

describe("models picked with the files they name", () => {
  it("an OBJ picked with its library and picture carries both, and they are not imported apart", async () => {
    const { files, notes } = await gatherModelUploads([
      fileOf("crate.obj", crate.obj),
      fileOf("crate.mtl", crate.mtl),
      fileOf("CRATE.png", crate.png),
      fileOf("other.png", crate.png),
    ]);
    expect(files.map((f) => f.name)).toEqual(["crate.obj", "other.png"]);
    expect(notes).toEqual([]);
    const { obj, looks } = splitObjLooks(await files[0].text());
    expect(obj.trim()).toBe(crate.obj.trim());
    expect(looks.materials).toEqual([{ name: "crate.mtl", text: crate.mtl }]);
    expect(looks.textures.map((t) => t.ref)).toEqual(["crate.png"]);
    expect(await bytesOf(looks.textures[0].blob)).toEqual(new Uint8Array(crate.png));
    expect(looks.textures[0].blob.type).toBe("image/png");
  });

  it.each([
    [
      "its library missing",
      [fileOf("crate.obj", crate.obj)],
      "crate.obj：模型的材质或贴图文件没有找到，已按无贴图显示：crate.mtl（请把它们和 .obj 放在同一文件夹里，或与 .obj 一起选中后重新导入）",
    ],
    [
      "its picture missing",
      [fileOf("crate.obj", crate.obj), fileOf("crate.mtl", crate.mtl)],
      "crate.obj：模型的材质或贴图文件没有找到，已按无贴图显示：crate.png（请把它们和 .obj 放在同一文件夹里，或与 .obj 一起选中后重新导入）",
    ],
    [
      "a picture the web view cannot show",
      [
        fileOf("crate.obj", crate.obj),
        fileOf("crate.mtl", crate.mtl.replace("crate.png", "crate.tga")),
      ],
      "crate.obj：贴图格式无法显示，已按无贴图显示：crate.tga（请转为 PNG 或 JPG 后重新导入）",
    ],
  ])("an OBJ with %s is imported and told", async (_, picked, note) => {
    const { files, notes } = await gatherModelUploads(picked);
    expect(files.map((f) => f.name)).toEqual(["crate.obj"]);
    expect(notes).toEqual([note]);
  });

  it("an OBJ already carrying its looks keeps them and needs nothing beside it", async () => {
    const first = await gatherModelUploads([
      fileOf("crate.obj", crate.obj),
      fileOf("crate.mtl", crate.mtl),
      fileOf("crate.png", crate.png),
    ]);
    const again = await gatherModelUploads(first.files);
    expect(again.notes).toEqual([]);
    expect(await again.files[0].text()).toBe(await first.files[0].text());
  });
});

describe("an OBJ's folder on the desktop", () => {
  beforeEach(() => {
    disk.clear();
    disk.set("/home/u/models/Crate.PNG", new Uint8Array([1]));
    disk.set("/home/u/models/textures/wood.png", new Uint8Array([2]));
    disk.set("/home/u/secret.png", new Uint8Array([3]));
  });

  it.each([
    ["a name in another case", "crate.png", [1]],
    ["a subfolder", "textures\\wood.png", [2]],
    ["a path on the maker's machine, by its file name", "C:\\Users\\maker\\crate.png", [1]],
    [
      "a name that climbs out of the folder, by its file name beside the OBJ",
      "../secret.png",
      null,
    ],
    ["an absolute path outside, by its file name", "/home/u/secret.png", null],
  ])("finds %s", async (_, ref, expected) => {
    const found = await folderLookup("/home/u/models")(ref);
    expect(found ? [...(await bytesOf(found))] : null).toEqual(expected);
  });
});

describe("an OBJ drawn with the looks it carries", () => {
  it.each([
    ["all three scale numbers", "-s 2 2 1"],
    ["only the first two scale numbers", "-s 2 2"],
    ["one scale number", "-s 2"],
  ])("a picture given with %s is drawn, scaled", async (_, option) => {
    const { parseObjWithLooks } = await import("./objMaterials");
    const { LoadingManager, Texture } = await import("three");
    const { files } = await gatherModelUploads([
      fileOf("crate.obj", crate.obj),
      fileOf("crate.mtl", crate.mtl.replace("-s 1 1 1", option)),
      fileOf("crate.png", crate.png),
    ]);
    // The pictures the material reader asks for, answered at once.
    const asked: string[] = [];
    const manager = new LoadingManager();
    manager.addHandler(/.*/, {
      load(url: string) {
        asked.push(url);
        manager.itemStart(url);
        queueMicrotask(() => manager.itemEnd(url));
        return new Texture();
      },
    } as never);
    const scene = await parseObjWithLooks(await files[0].text(), manager);
    expect(asked).toEqual(["crate.png"]);
    const mesh = scene.children[0] as unknown as {
      material: { map: { repeat: { x: number; y: number } } | null };
    };
    expect(mesh.material.map?.repeat).toMatchObject({ x: 2, y: option === "-s 2" ? 1 : 2 });
  });
});
