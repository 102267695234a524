// The three figures a character can get, and the imported prop model. Each is a plain three.js
// group that the stage places; files load once per stored key and are cloned per object.
import {
  Box3,
  Euler,
  Group,
  Matrix4,
  Quaternion,
  Vector3,
  type AnimationClip,
  type Object3D,
} from "three";
import { clone as cloneSkinned } from "three/examples/jsm/utils/SkeletonUtils.js";
import { captureRestPose, retargetClip, type RestPose } from "../characterCheck";
import { ClipPlayer, pickImportedClip, pickNativeClip, restoreRestPose } from "../clipPlayer";
import { chooseCharacterClip } from "../model/actions";
import {
  acquireAsset,
  builtinFileManager,
  loadAssetModel,
  releaseAsset,
  type LoadedModel,
} from "../modelFiles";
import { releaseTint, tintModel } from "../modelTint";
import { canonicalBoneName } from "../model/boneNames";
import { normalizeModelBox } from "../model/modelFit";
import { bodyTypeDefinition, normalizeBodyType, type PoseControls } from "../model/poses";
import {
  applyMannequinPose,
  MANNEQUIN_MODEL,
  recordRestPose,
  type RestPose as MannequinRest,
} from "../model/posing";
import { storageKeyOfUrl, type AnimationAsset, type DirectorAsset } from "../model/records";
import { modelFormatOf, type ModelFormat } from "../sceneFiles";
import { reportModelLoad } from "../modelTrouble";
import { IMPORT_DIALOG_TEXTS } from "../deskTexts";
import { shownSceneKey } from "../sceneTarget";
import { LABEL_LIFT, buildProceduralFigure, type ProceduralFigure } from "./proceduralFigure";
import { buildLifeModel, LIFE_MODEL_PREFIX } from "./props";

const MIXAMO_CONTROL_BONES: Readonly<Record<string, string>> = {
  body: "mixamorig:Hips",
  torso: "mixamorig:Spine2",
  head: "mixamorig:Head",
  leftShoulder: "mixamorig:LeftArm",
  rightShoulder: "mixamorig:RightArm",
  leftElbow: "mixamorig:LeftForeArm",
  rightElbow: "mixamorig:RightForeArm",
  leftHand: "mixamorig:LeftHand",
  rightHand: "mixamorig:RightHand",
  leftHip: "mixamorig:LeftUpLeg",
  rightHip: "mixamorig:RightUpLeg",
  leftKnee: "mixamorig:LeftLeg",
  rightKnee: "mixamorig:RightLeg",
};

/** What the stage hands a character's figure for one moment. */
export interface FigureMoment {
  controls: PoseControls;
  /** The action an imported character plays (a preset, the walk or an imported clip), and where. */
  action: string | null;
  clipSeconds: number;
  /** The scene's animation files, for imported actions. */
  animation?: (id: string) => AnimationAsset | null;
}

/** An imported action's clip, retargeted onto the character; one load and one retarget each. */
async function importedClip(
  model: Object3D,
  rest: RestPose,
  boneMap: Record<string, string> | null,
  animation: AnimationAsset,
  clipId: string,
  held: Set<string>,
): Promise<AnimationClip | null> {
  const key = animation.storageKey || storageKeyOfUrl(animation.url);
  const format =
    (animation.modelFormat as ModelFormat | undefined) ?? modelFormatOf(animation.fileName);
  if (!key || !format) return null;
  if (!held.has(key)) {
    held.add(key);
    acquireAsset(key);
  }
  const loaded = await loadAssetModel(key, format);
  const name = animation.clips.find((c) => c.id === clipId)?.name ?? "";
  const clip = pickImportedClip(loaded.animations, name);
  if (!clip) return null;
  const source = cloneSkinned(loaded.scene);
  return retargetClip(clip, model, source, rest, captureRestPose(source), boneMap);
}

/** A drawn figure: a group to place, posed per moment, reporting its label height. */
export interface Figure {
  root: Group;
  show(moment: FigureMoment): void;
  labelHeight(): number | null;
  /** Settles once the clip the last shown moment asked for is on the model (or failed). */
  settled?(): Promise<void>;
  dispose(): void;
}

const round4 = (v: number) => Number(v.toFixed(4));
const offsetY = (c: PoseControls | undefined) => {
  const y = c?.["body.offsetY"];
  return typeof y === "number" && Number.isFinite(y) ? y : 0;
};

function procedural(bodyType: string, colour: string): Figure & { figure: ProceduralFigure } {
  const figure = buildProceduralFigure(bodyType, colour);
  let last: PoseControls = {};
  return {
    figure,
    root: figure.root,
    show: (m) => {
      last = m.controls;
      figure.pose(m.controls);
    },
    labelHeight: () => figure.labelHeight(last),
    dispose: () => figure.dispose(),
  };
}

/** The built-in mannequin file, loaded once; it exists only where a resource pack supplies it. */
let mannequinFile: Promise<LoadedModel> | null = null;
function loadMannequin(): Promise<LoadedModel> {
  mannequinFile ??= (async () => {
    const { GLTFLoader } = await import("three/examples/jsm/loaders/GLTFLoader.js");
    const gltf = await new GLTFLoader(await builtinFileManager()).loadAsync(MANNEQUIN_MODEL);
    return { scene: gltf.scene, animations: gltf.animations ?? [] };
  })();
  return mannequinFile;
}

const CHEST_LOGO = "SK_Mannequin_M_UE4Man_ChestLogo";

function glbMannequin(loaded: LoadedModel, bodyType: string, colour: string): Figure {
  const root = new Group();
  root.name = `ue-retopology-mannequin-${bodyType}`;
  root.scale.setScalar(bodyTypeDefinition(bodyType).mannequinScale);
  const model = cloneSkinned(loaded.scene);
  model.traverse((node) => {
    node.frustumCulled = false;
    const mesh = node as Object3D & { isSkinnedMesh?: boolean; material?: unknown };
    if (mesh.isSkinnedMesh && !node.userData.corvaneIsolatedMaterial) {
      const copy = (m: { clone(): unknown }) => m.clone();
      mesh.material = Array.isArray(mesh.material)
        ? mesh.material.map(copy)
        : copy(mesh.material as { clone(): unknown });
      node.userData.corvaneIsolatedMaterial = true;
      node.castShadow = true;
      node.receiveShadow = true;
    }
    const materials = mesh.material ? ([] as unknown[]).concat(mesh.material) : [];
    for (const m of materials as {
      isMeshStandardMaterial?: boolean;
      name?: string;
      color?: { set(c: string): void };
      roughness?: number;
      metalness?: number;
    }[])
      if (m.isMeshStandardMaterial && m.name !== CHEST_LOGO) {
        m.color?.set(colour);
        m.roughness = 0.68;
        m.metalness = 0.04;
      }
  });
  root.add(model);
  const rest: MannequinRest = recordRestPose(model as never);
  let label: number | null = null;
  const ground = () => {
    model.position.y = 0;
    const box = new Box3();
    const inverse = new Matrix4();
    for (let i = 0; i < 5; i += 1) {
      root.updateMatrixWorld(true);
      box.setFromObject(model);
      inverse.copy(root.matrixWorld).invert();
      const local = box.clone().applyMatrix4(inverse);
      if (local.isEmpty()) break;
      const lift = -local.min.y;
      model.position.y += lift;
      if (Math.abs(lift) < 0.00001) break;
    }
    root.updateMatrixWorld(true);
    const local = new Box3()
      .setFromObject(model)
      .applyMatrix4(inverse.copy(root.matrixWorld).invert());
    const top = local.max.y * root.scale.y;
    label = Number.isFinite(top) ? round4(top + LABEL_LIFT) : null;
  };
  return {
    root,
    show: (m) => {
      applyMannequinPose(model as never, { bodyType, controls: m.controls, restPose: rest });
      model.scale.setScalar(1);
      ground();
    },
    labelHeight: () => label,
    dispose: () =>
      root.traverse((n) => (n as { geometry?: { dispose(): void } }).geometry?.dispose()),
  };
}

const eulerOf = (c: PoseControls, group: string, side: "left" | "right" | null) => {
  const v = (k: string) => {
    const x = c[`${group}.${k}`];
    return typeof x === "number" && Number.isFinite(x) ? (x * Math.PI) / 180 : 0;
  };
  if (/Shoulder|Hip/.test(group))
    return new Euler(
      v("twist") || v("yaw"),
      v("pitch"),
      (side === "right" ? -1 : 1) * (v("spread") || v("roll")),
    );
  if (/Elbow|Knee/.test(group)) return new Euler(0, (side === "right" ? -1 : 1) * v("bend"), 0);
  return new Euler(v("pitch"), v("yaw"), v("roll"));
};

function importedCharacter(loaded: LoadedModel, asset: DirectorAsset, colour: string): Figure {
  const model = cloneSkinned(loaded.scene);
  const correction = Array.isArray(asset.characterOrientationCorrection)
    ? (asset.characterOrientationCorrection as number[])
    : [0, 0, 0];
  model.rotation.set(correction[0] || 0, correction[1] || 0, correction[2] || 0);
  model.updateMatrixWorld(true);
  const rest: RestPose = captureRestPose(model);
  const box = new Box3().setFromObject(model);
  const height = box.max.y - box.min.y;
  const s = height > 0.0001 ? 1.8 / height : 0.01;
  const centre = box.getCenter(new Vector3());
  const root = new Group();
  root.name = "mixamo-character";
  root.scale.setScalar(s);
  const base = new Vector3(-centre.x * s, -box.min.y * s, -centre.z * s);
  root.position.copy(base);
  root.add(model);
  tintModel(model, colour);
  const controlled: [Object3D, string, "left" | "right" | null][] = [];
  const wanted = new Map(
    Object.entries(MIXAMO_CONTROL_BONES).map(([g, b]) => [canonicalBoneName(b), g]),
  );
  model.traverse((node) => {
    const group = wanted.get(canonicalBoneName(node.name));
    if (group)
      controlled.push([
        node,
        group,
        group.startsWith("left") ? "left" : group.startsWith("right") ? "right" : null,
      ]);
  });
  let player: ClipPlayer | null = null;
  let playerFor: string | null = null;
  let switching: Promise<void> = Promise.resolve();
  let label = 1.98;
  const q = new Quaternion();
  const held = new Set<string>();
  const boneMap =
    asset.characterBoneMap && typeof asset.characterBoneMap === "object"
      ? (asset.characterBoneMap as Record<string, string>)
      : null;
  const own = loaded.animations.map((c) => c.name);
  return {
    root,
    show: (m) => {
      root.position.set(base.x, base.y + offsetY(m.controls), base.z);
      const choice = chooseCharacterClip(m.action, asset.modelFormat, own);
      const wanted = choice ? JSON.stringify(choice) : null;
      if (choice && wanted) {
        if (playerFor !== wanted) {
          playerFor = wanted;
          const clip =
            choice.kind === "native"
              ? Promise.resolve(pickNativeClip(loaded.animations, choice.clipName))
              : (() => {
                  const animation = m.animation?.(choice.animationAssetId);
                  return animation
                    ? importedClip(model, rest, boneMap, animation, choice.clipId, held)
                    : Promise.resolve(null);
                })();
          switching = Promise.all([clip, ClipPlayer.create(model, rest)]).then(
            ([c, p]) => {
              if (playerFor !== wanted) return p.dispose();
              player?.dispose();
              player = p;
              p.setClip(c);
            },
            () => {},
          );
        }
        player?.show(m.clipSeconds);
        label = 1.98;
        return;
      }
      if (player) {
        player.dispose();
        player = null;
      }
      playerFor = null;
      restoreRestPose(rest);
      for (const [node, group, side] of controlled)
        node.quaternion.multiply(q.setFromEuler(eulerOf(m.controls, group, side)));
      label = round4(1.98 + offsetY(m.controls));
    },
    labelHeight: () => label,
    settled: () => switching,
    dispose: () => {
      player?.dispose();
      releaseTint(model);
      for (const key of held) releaseAsset(key);
    },
  };
}

export interface FigureInput {
  objectId: string;
  bodyType: unknown;
  colour: string;
  rigType: string | undefined;
  asset: DirectorAsset | null;
}

/**
 * Chooses and draws a character's figure. A file that fails to load or draw is replaced by the
 * procedural mannequin for the life of the view; nothing is drawn while a file still loads.
 */
export class CharacterFigure {
  readonly root = new Group();
  private current: Figure | null = null;
  private moment: FigureMoment = { controls: {}, action: null, clipSeconds: 0 };
  private disposed = false;
  private heldKey: string | null = null;
  /** Settles once the figure shows (or has fallen back). */
  readonly ready: Promise<void>;

  constructor(
    private readonly input: FigureInput,
    private readonly onChange: () => void = () => {},
  ) {
    this.root.name = "character-figure";
    const bodyType = normalizeBodyType(input.bodyType);
    const key = input.asset?.storageKey || storageKeyOfUrl(input.asset?.url);
    const format: ModelFormat | null =
      (input.asset?.modelFormat as ModelFormat | undefined) ??
      modelFormatOf(input.asset?.fileName ?? "");
    if (input.rigType === "mixamo" && key && format) {
      this.heldKey = key;
      acquireAsset(key);
      // A file that is gone or unreadable is told on the scene's list; the mannequin stands in.
      const scene = shownSceneKey();
      const loaded = loadAssetModel(key, format);
      loaded.then(
        () => reportModelLoad(scene, key, null),
        (error: unknown) => reportModelLoad(scene, key, error),
      );
      this.ready = this.adopt(loaded.then((m) => importedCharacter(m, input.asset!, input.colour)));
    } else if (input.rigType !== "ue4-mannequin") {
      this.use(procedural(bodyType, input.colour));
      this.ready = Promise.resolve();
    } else {
      this.ready = this.adopt(loadMannequin().then((m) => glbMannequin(m, bodyType, input.colour)));
    }
  }

  private async adopt(made: Promise<Figure>) {
    try {
      const figure = await made;
      if (this.disposed) return figure.dispose();
      this.use(figure);
    } catch {
      this.fallBack();
    }
  }

  fallBack() {
    if (this.disposed) return;
    this.use(procedural(normalizeBodyType(this.input.bodyType), this.input.colour));
  }

  private use(figure: Figure) {
    if (this.current) {
      this.root.remove(this.current.root);
      this.current.dispose();
    }
    this.current = figure;
    this.root.add(figure.root);
    this.show(this.moment);
    this.onChange();
  }

  show(moment: FigureMoment) {
    this.moment = moment;
    if (!this.current) return;
    try {
      this.current.show(moment);
    } catch {
      this.fallBack();
    }
  }

  labelHeight(): number | null {
    return this.current?.labelHeight() ?? null;
  }

  /** Settles once the figure shows and plays the clip its last moment asked for. */
  async settled(): Promise<void> {
    await this.ready;
    await this.current?.settled?.();
  }

  dispose() {
    this.disposed = true;
    this.current?.dispose();
    this.current = null;
    if (this.heldKey) releaseAsset(this.heldKey);
  }
}

/** A prop's model: a built-in life model, or a stored FBX, OBJ or GLB file fitted into 2 units. */
export class ImportedModelView {
  readonly root = new Group();
  private model: Object3D | null = null;
  private disposed = false;
  private heldKey: string | null = null;
  readonly ready: Promise<void>;

  constructor(
    asset: Pick<DirectorAsset, "fileName" | "url" | "storageKey" | "modelFormat">,
    private colour: string,
  ) {
    this.root.name = "imported-model";
    if (asset.url?.startsWith(LIFE_MODEL_PREFIX)) {
      this.place(
        buildLifeModel(asset.url.slice(LIFE_MODEL_PREFIX.length) || asset.fileName),
        false,
      );
      this.ready = Promise.resolve();
      return;
    }
    const format = modelFormatOf(asset.fileName ?? "");
    const key = asset.storageKey || storageKeyOfUrl(asset.url);
    if (!format || !key) {
      this.ready = Promise.resolve();
      return;
    }
    this.heldKey = key;
    acquireAsset(key);
    // The scene's list tells of a file that is gone or unreadable: the stage draws nothing.
    const scene = shownSceneKey();
    this.ready = loadAssetModel(key, format).then(
      (loaded) => {
        // a file emptied or cut short may still parse, into nothing to draw
        let drawn = false;
        loaded.scene.traverse((node) => {
          if ((node as { isMesh?: boolean }).isMesh) drawn = true;
        });
        reportModelLoad(scene, key, drawn ? null : new Error(IMPORT_DIALOG_TEXTS.modelEmpty));
        if (!this.disposed) this.place(cloneSkinned(loaded.scene), true);
      },
      (error: unknown) => reportModelLoad(scene, key, error),
    );
  }

  private place(model: Object3D, fit: boolean) {
    // The file's own root transform stays; the fit goes on a group around it.
    const holder = new Group();
    holder.name = "imported-model-fit";
    holder.add(model);
    if (fit) {
      holder.updateMatrixWorld(true);
      const { position, scale } = normalizeModelBox(new Box3().setFromObject(holder));
      holder.position.set(...position);
      holder.scale.setScalar(scale);
    }
    tintModel(model, this.colour);
    this.model = model;
    this.root.add(holder);
  }

  setColour(colour: string) {
    this.colour = colour;
    if (this.model) tintModel(this.model, colour);
  }

  dispose() {
    this.disposed = true;
    if (this.model) releaseTint(this.model);
    if (this.heldKey) releaseAsset(this.heldKey);
  }
}
