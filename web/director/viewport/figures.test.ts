import { Box3, Mesh, type MeshStandardMaterial, type Object3D } from "three";
import { File as NodeFile } from "node:buffer";
import { readFile } from "node:fs/promises";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { writeDirectorModels } from "../../tests/fixtures/make-director-models.mjs";
import { memoryDirectorFiles } from "../../tests/support/memoryDirectorFiles";
import { freshStorageEachTest } from "../../tests/support/storageModes";
import { setDirectorFileStore } from "../fileStore";
import type { DirectorAsset } from "../model/records";
import { CharacterFigure, ImportedModelView } from "./figures";

freshStorageEachTest();
const File = NodeFile as unknown as typeof globalThis.File;
let fixtures: Record<string, string>;
const files = memoryDirectorFiles();
beforeAll(async () => {
  fixtures = (await writeDirectorModels()).paths;
  setDirectorFileStore(files);
  for (const name of ["box.obj", "ready.glb", "tall.glb", "garbage.fbx"])
    files.files.set(name.replace(".", "_"), new File([await readFile(fixtures[name])], name));
});

const asset = (
  key: string,
  fileName: string,
  extra: Partial<DirectorAsset> = {},
): DirectorAsset => ({
  id: `local_asset_${key}`,
  kind: "prop",
  sourceType: "model",
  fileName,
  name: fileName,
  url: `director-asset://local/${key}`,
  assetSource: "local",
  storageKey: key,
  ...extra,
});
const boxOf = (node: Object3D) => {
  node.updateMatrixWorld(true);
  return new Box3().setFromObject(node);
};
const meshes = (node: Object3D) => {
  const found: Mesh[] = [];
  node.traverse((n) => n instanceof Mesh && found.push(n));
  return found;
};

describe("a prop's model", () => {
  it("fits a stored file into 2 units, standing on its origin, in the object's colour", async () => {
    const view = new ImportedModelView(asset("box_obj", "box.obj"), "#ff0000");
    await view.ready;
    const box = boxOf(view.root);
    expect(box.max.y - box.min.y).toBeCloseTo(2, 5);
    expect(box.min.y).toBeCloseTo(0, 5);
    expect((box.min.x + box.max.x) / 2).toBeCloseTo(0, 5);
    const colour = (meshes(view.root)[0].material as MeshStandardMaterial).color;
    expect(colour.r).toBeGreaterThan(colour.g);
    view.dispose();
  });

  it.each([
    ["a built-in life model from its name", "builtin://life/sedan_low.fbx", "sedan_low.fbx", true],
    ["nothing for a file it cannot read", "director-asset://local/none", "notes.txt", false],
    ["nothing for a missing stored file", "director-asset://local/gone", "gone.glb", false],
  ])("draws %s", async (_, url, fileName, drawn) => {
    const view = new ImportedModelView({ url, fileName, storageKey: undefined }, "#ffffff");
    await view.ready;
    expect(meshes(view.root).length > 0).toBe(drawn);
  });
});

describe("a character's figure", () => {
  const figure = async (a: DirectorAsset | null, rigType = "mixamo", controls = {}) => {
    const f = new CharacterFigure({
      objectId: "c1",
      bodyType: "mannequin",
      colour: "#60a5fa",
      rigType,
      asset: a,
    });
    await f.ready;
    f.show({ controls, action: null, clipSeconds: 0 });
    return f;
  };

  it.each([
    ["an imported character", "ready_glb", "ready.glb"],
    ["a character modelled in centimetres", "tall_glb", "tall.glb"],
  ])("shows %s 1.8 units tall, standing on its origin", async (_, key, fileName) => {
    const f = await figure(asset(key, fileName, { kind: "character", modelFormat: "glb" }));
    const model = f.root.getObjectByName("mixamo-character")!;
    expect(model).toBeTruthy();
    const box = boxOf(f.root);
    expect(box.max.y - box.min.y).toBeCloseTo(1.8, 2);
    expect(box.min.y).toBeCloseTo(0, 2);
    expect(f.labelHeight()).toBeCloseTo(1.98, 4);
  });

  it("plays a GLB character's own clip for an action, at the timeline's time", async () => {
    const f = await figure(
      asset("ready_glb", "ready.glb", { kind: "character", modelFormat: "glb" }),
    );
    const leg = f.root.getObjectByName("mixamorigLeftUpLeg")!;
    const rest = leg.quaternion.clone();
    const at = (seconds: number) =>
      f.show({ controls: {}, action: "walk-cycle", clipSeconds: seconds });
    at(0.5);
    await vi.waitFor(() => {
      at(0.5);
      expect(leg.quaternion.angleTo(rest)).toBeGreaterThan(0.1);
    });
    const half = leg.quaternion.clone();
    at(1.5); // the 1 s clip loops: the same pose
    leg.quaternion.toArray().forEach((v, i) => expect(v).toBeCloseTo(half.toArray()[i], 6));
    // no action: back to the rest pose, posed by the controls alone
    f.show({ controls: {}, action: null, clipSeconds: 0 });
    leg.quaternion.toArray().forEach((v, i) => expect(v).toBeCloseTo(rest.toArray()[i], 6));
  });

  it("sinks an imported character by its offset and lowers its label with it", async () => {
    const f = await figure(
      asset("ready_glb", "ready.glb", { kind: "character", modelFormat: "glb" }),
      "mixamo",
      {
        "body.offsetY": -0.43,
      },
    );
    expect(boxOf(f.root).min.y).toBeCloseTo(-0.43, 2);
    expect(f.labelHeight()).toBeCloseTo(1.55, 4);
  });

  it.each([
    ["a damaged file", asset("garbage_fbx", "garbage.fbx", { modelFormat: "fbx" }), "mixamo"],
    ["a missing file", asset("gone", "gone.glb", { modelFormat: "glb" }), "mixamo"],
    ["the built-in mannequin, not shipped", null, "ue4-mannequin"],
  ] as const)("falls back to the procedural mannequin for %s", async (_, a, rig) => {
    const f = await figure(a, rig);
    expect(f.root.getObjectByName("procedural-mannequin")).toBeTruthy();
    expect(f.root.getObjectByName("mixamo-character")).toBeUndefined();
  });
});
