// The pictures and voice samples of the project's assets and characters: each is a small chain
// of canvas nodes run through the studio's queue, and its result is written back into the record
// of the project that queued it (a run may end after the user opened another project).
import { refCapability } from "../../ai/catalogue/paramSchema";
import { useAppStore } from "../../canvas/model/appStore";
import type { ChainNode } from "../../canvas/model/editingOps";
import type { Canvas } from "../../canvas/model/records";
import { assembleStepPrompt, expandAssetDescription } from "../ai/studioAi";
import { focusChain, layoutRow, NODE_W, placeStudioChain, ROW_GAP } from "../gen/canvasChains";
import {
  pickStepModel,
  readStepDefaults,
  selectedStepSkills,
  sizeParamsFor,
} from "../gen/modelChoice";
import { localSlotPrompt, slotStepKey, visualStylePrompt } from "../gen/styleLookups";
import { enqueueNodeRuns, type NodeRunOutcome } from "../model/nodeRunQueue";
import { ASSET_STEP_KEYS, ensureNoPeople, STUDIO_ASSET_KINDS } from "../model/promptBuilders";
import {
  DEFAULT_STYLE_PHRASE,
  type Character,
  type SceneAngle,
  type SceneAsset,
  type Studio,
  type VoiceAsset,
} from "../model/studioTypes";
import { newCharacterSlot } from "../model/studioMakers";
import { appearanceLine, profileLine } from "../model/studioText";
import { stylePhraseFor } from "../model/visualStyles";
import { ASSET_TEXTS, DEFAULT_SAMPLE_LINE } from "./assetTexts";
import {
  IMAGE_SLOT_KEYS,
  isImageSlot,
  patchSlotOf,
  slotLabel,
  slotPicture,
} from "./characterSlots";
import {
  active,
  activeStudio,
  asked,
  firstOutput,
  outputList,
  storedCharacter,
} from "./generationContext";

export type AssetKind = "scenes" | "props" | "voices";
type Params = Record<string, unknown>;
/** Any scene, prop or voice record, or a draft of one. */
export type AnyAsset = Partial<SceneAsset> & Partial<VoiceAsset>;
export type InsertResult = { ids: Record<string, string>; groupId: string | null };

const GENERATED_KINDS = STUDIO_ASSET_KINDS.filter((k) => k.collection !== "characters");
export const assetKindOf = (kind: unknown) =>
  GENERATED_KINDS.find((k) => k.collection === kind) ?? null;
export const assetStepKey = (kind: string): string => {
  const k = assetKindOf(kind);
  return k ? ASSET_STEP_KEYS[k.type] : "";
};

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const trimEnd = (text: string) => text.replace(/[。.]+$/, "");
const toast = (text: string) => useAppStore.getState().showToast(text);

/** A voice model takes the sample line through a text reference and designs the voice from a prompt. */
const isVoiceDesignModel = (modelId: string): boolean =>
  !!modelId && refCapability(modelId, "text").on;

/** Whether the project's voice model designs voices from a prompt (else it clones a recording). */
export function voiceDesignAvailable(
  studio: Pick<Studio, "projectConfig"> | null | undefined,
): boolean {
  const explicit = studio?.projectConfig?.audioModelId ?? null;
  return isVoiceDesignModel(pickStepModel("assets_voice", "audio", { explicit }));
}

// ---- prompts ----

export function localAssetPrompt(kind: string, asset: AnyAsset, visual?: string): string {
  const k = assetKindOf(kind);
  const name = str(asset?.name).trim();
  const description = trimEnd(str(asset?.description).trim());
  if (kind === "voices") return description;
  if (!k) return "";
  if (!name && !description) return "";
  const scene = kind === "scenes";
  return [
    str(visual) || DEFAULT_STYLE_PHRASE,
    scene ? ASSET_TEXTS.sceneHeading(k.label, name) : ASSET_TEXTS.propHeading(k.label, name),
    ...(description ? [description] : []),
    ...(scene ? ASSET_TEXTS.sceneLines : ASSET_TEXTS.propLines),
  ].join("\n");
}

export async function renderAssetPrompt(input: {
  kind: string;
  asset: AnyAsset;
  ratio?: string;
}): Promise<string> {
  const { kind, asset } = input;
  const k = assetKindOf(kind);
  if (!k) return "";
  const studio = activeStudio();
  const visual = kind === "voices" ? "" : stylePhraseFor(studio?.projectConfig?.visualStyleId);
  try {
    let description = str(asset?.description).trim();
    if (kind === "voices" && !description && str(asset?.characterId)) {
      const owner = studio?.assets.characters.find((c) => c.id === asset.characterId);
      description = profileLine(owner);
    }
    if (kind === "scenes") description = ensureNoPeople(description);
    const name = str(asset?.name);
    const expanded = await expandAssetDescription({
      assetType: k.label,
      name: name || k.label,
      description,
      visual,
    });
    const step = ASSET_STEP_KEYS[k.type];
    const prompt = await assembleStepPrompt(
      step,
      {
        type: k.type,
        name,
        description: expanded,
        visual,
        aspectRatio: input.ratio ?? "",
      },
      selectedStepSkills(step),
    );
    if (prompt.trim()) return prompt;
  } catch {
    // the local template below
  }
  return localAssetPrompt(kind, asset, visual);
}

// ---- asset chains ----

interface AssetChainInput {
  kind: string;
  asset: AnyAsset;
  ratio?: string;
  tier?: string;
  visual?: string;
  imageModel?: string;
  audioModel?: string;
  params?: Params;
  prompt?: string;
}

interface AssetChain {
  specs: ChainNode[];
  edges: [string, string][];
  run: string[];
  groupName: string;
}

async function buildAssetChain(input: AssetChainInput): Promise<AssetChain | null> {
  const k = assetKindOf(input.kind);
  const asset = input.asset;
  if (!k || !str(asset?.id)) return null;
  const name = str(asset.name) || k.label;
  const groupName = `${name} · ${k.template}`;
  const step = ASSET_STEP_KEYS[k.type];
  if (input.kind === "voices") {
    const voice = asset;
    const sample = str(voice.sampleText).trim() || DEFAULT_SAMPLE_LINE;
    const model = input.audioModel || pickStepModel("assets_voice", "audio");
    const design = isVoiceDesignModel(model);
    const prompt = design ? str(input.prompt).trim() || str(voice.description).trim() : "";
    return {
      specs: [
        { key: "line", type: "text", title: ASSET_TEXTS.lineTitle(name), params: { text: sample } },
        {
          key: "audio",
          type: "audio",
          title: ASSET_TEXTS.voiceTitle(name),
          prompt,
          params: {
            ...(input.params ?? {}),
            model,
            voice: name,
            refAudio: design ? "" : str(voice.refAudio),
          },
        },
      ],
      edges: [["line", "audio"]],
      run: ["audio"],
      groupName,
    };
  }
  const model = input.imageModel || pickStepModel(step, "image");
  const size = sizeParamsFor(model, { ratio: input.ratio, tier: input.tier });
  let prompt = str(input.prompt).trim();
  if (!prompt)
    prompt = await assembleStepPrompt(
      step,
      {
        type: k.type,
        name: str(asset.name),
        description: str(asset.description).trim(),
        visual: input.visual ?? "",
        aspectRatio: size.ratio || size.size || "",
      },
      selectedStepSkills(step),
    );
  if (input.kind === "scenes") prompt = ensureNoPeople(prompt);
  return {
    specs: [
      {
        key: "image",
        type: "image",
        title: ASSET_TEXTS.imageTitle(name),
        prompt,
        params: { model, ...size, ...(input.params ?? {}) },
      },
    ],
    edges: [],
    run: ["image"],
    groupName,
  };
}

type AssetPatch = Partial<SceneAsset & VoiceAsset>;

function patchAssetOf(
  projectId: string,
  kind: AssetKind,
  id: string,
  patch: AssetPatch | ((current: AnyAsset) => AssetPatch),
) {
  useAppStore.getState().updateStudioOf(projectId, (s) => ({
    assets: {
      ...s.assets,
      [kind]: (s.assets[kind] as unknown as AnyAsset[]).map((a) =>
        a.id === id ? { ...a, ...(typeof patch === "function" ? patch(a) : patch) } : a,
      ),
    },
  }));
}

/**
 * How a finished run reads on an asset or an angle card. A run that gave no file changes no
 * picture and reads as failed; a stopped one goes back to what its picture says.
 */
function outcomePatch(outcome: NodeRunOutcome) {
  return (current: { refMedia?: string | null }) => {
    const file = outcome.status === "succeeded" ? firstOutput(outcome.output) : null;
    if (file) return { status: "done" as const, refMedia: file, error: null };
    if (outcome.status === "succeeded")
      return { status: "failed" as const, error: ASSET_TEXTS.noPicture };
    if (outcome.status === "failed")
      return { status: "failed" as const, error: outcome.error || ASSET_TEXTS.runFailed };
    return { status: current.refMedia ? ("done" as const) : ("draft" as const) };
  };
}

export interface GenerateAssetInput {
  kind: string;
  asset: AnyAsset;
  ratio?: string;
  tier?: string;
  visual?: string;
  params?: Params;
  prompt?: string;
  imageModel?: string;
  audioModel?: string;
}

export async function generateAsset(input: GenerateAssetInput): Promise<InsertResult | null> {
  const here = active();
  const k = assetKindOf(input.kind);
  if (!here || !k) return null;
  const kind = input.kind as AssetKind;
  const { studio } = here;
  const config = studio.projectConfig;
  const step = ASSET_STEP_KEYS[k.type];
  const voiceDefaults = readStepDefaults(studio, "assets_voice");
  const kindDefaults = readStepDefaults(studio, step);
  const audioModel =
    input.audioModel ||
    voiceDefaults.model ||
    pickStepModel("assets_voice", "audio", { explicit: config.audioModelId });
  if (kind === "voices" && !str(input.asset.refAudio) && !isVoiceDesignModel(audioModel)) {
    toast(ASSET_TEXTS.uploadRefAudio);
    return null;
  }
  const visual = input.visual || stylePhraseFor(config.visualStyleId);
  const params = {
    ...(kind === "voices" ? voiceDefaults.params : kindDefaults.params),
    ...(input.params ?? {}),
  };
  const imageModel =
    input.imageModel ||
    kindDefaults.model ||
    pickStepModel(step, "image", { explicit: config.imageModelId });
  const chain = await buildAssetChain({
    kind,
    asset: input.asset,
    ratio: input.ratio,
    tier: input.tier,
    visual,
    imageModel,
    audioModel,
    params,
    prompt: input.prompt,
  });
  if (!chain) return null;
  if (chain.specs.some((s) => s.type !== "text" && !str(s.params?.model))) {
    toast(ASSET_TEXTS.noMediaModel(kind === "voices"));
    return null;
  }
  // The prompt may have taken a while: the chain goes to the project that asked for it.
  const now = asked(here);
  if (!now) return null;
  const store = useAppStore.getState();
  const result = store.insertChain(
    {
      nodes: layoutRow(placeStudioChain(now.canvas, now.studio), chain.specs),
      edges: chain.edges,
      group: { name: chain.groupName, kind: "normal" },
    },
    now.target,
  );
  if (!result) return null;
  if (now.onScreen) focusChain(result);
  const id = str(input.asset.id);
  const { projectId } = now;
  const canvasId = now.canvas.id;
  // The picture it has stays until a new one comes.
  patchAssetOf(projectId, kind, id, {
    status: "generating",
    chainGroupId: result.groupId,
    error: null,
  });
  const tasks = chain.run
    .filter((key) => result.ids[key])
    .map((key) => ({ projectId, canvasId, nodeId: result.ids[key], label: k.template }));
  void enqueueNodeRuns(tasks, {
    retry: 1,
    onDone: (entry, outcome) => patchAssetOf(entry.projectId, kind, id, outcomePatch(outcome)),
  });
  return result;
}

// ---- scene angles ----

function patchAngleOf(
  projectId: string,
  sceneId: string,
  angleId: string,
  patch: Partial<SceneAngle> | ((current: SceneAngle) => Partial<SceneAngle>),
) {
  useAppStore.getState().updateStudioOf(projectId, (s) => ({
    assets: {
      ...s.assets,
      scenes: s.assets.scenes.map((scene) =>
        scene.id === sceneId
          ? {
              ...scene,
              angles: (scene.angles ?? []).map((a) =>
                a.id === angleId
                  ? { ...a, ...(typeof patch === "function" ? patch(a) : patch) }
                  : a,
              ),
            }
          : scene,
      ),
    },
  }));
}

export async function generateSceneAngle(input: {
  asset: SceneAsset;
  angle: SceneAngle;
  params?: Params;
}): Promise<InsertResult | null> {
  const here = active();
  const { asset, angle } = input;
  if (!here || !str(asset?.id) || !str(angle?.id)) return null;
  const config = here.studio.projectConfig;
  const defaults = readStepDefaults(here.studio, "assets_scene");
  const model =
    defaults.model || pickStepModel("assets_scene", "image", { explicit: config.imageModelId });
  if (!model) {
    toast(ASSET_TEXTS.noAngleModel);
    return null;
  }
  const sceneName = str(asset.name) || ASSET_TEXTS.sceneFallback;
  const angleName = str(angle.name) || ASSET_TEXTS.angleFallback;
  const description = ensureNoPeople(
    [str(asset.description).trim(), str(angle.description).trim()].filter(Boolean).join("\n"),
  );
  const prompt =
    (await assembleStepPrompt(
      "assets_scene",
      {
        type: "scene",
        name: `${sceneName}·${angleName}`,
        description,
        visual: stylePhraseFor(config.visualStyleId),
        aspectRatio: "",
      },
      selectedStepSkills("assets_scene"),
    )) || description;
  const now = asked(here);
  if (!now) return null;
  const result = useAppStore.getState().insertChain(
    {
      nodes: layoutRow(placeStudioChain(now.canvas, now.studio), [
        {
          key: "image",
          type: "image",
          title: `${sceneName}·${angleName}`,
          prompt,
          params: {
            model,
            ...sizeParamsFor(model),
            ...defaults.params,
            ...(input.params ?? {}),
            refImages: asset.refMedia ? [asset.refMedia] : [],
          },
        },
      ]),
      group: { name: `${sceneName} · ${angleName}`, kind: "normal" },
    },
    now.target,
  );
  if (!result) return null;
  if (now.onScreen) focusChain(result);
  const { projectId } = now;
  patchAngleOf(projectId, asset.id, angle.id, {
    status: "generating",
    chainGroupId: result.groupId,
    error: null,
  });
  void enqueueNodeRuns(
    [{ projectId, canvasId: now.canvas.id, nodeId: result.ids.image, label: angleName }],
    {
      retry: 1,
      onDone: (entry, outcome) =>
        patchAngleOf(entry.projectId, asset.id, angle.id, outcomePatch(outcome)),
    },
  );
  return result;
}

// ---- character slots ----

function groupTopLeft(canvas: Canvas, groupId: string) {
  const nodes = canvas.nodes.filter((n) => n.groupId === groupId);
  if (nodes.length === 0) return null;
  return {
    x: Math.min(...nodes.map((n) => n.position.x)),
    y: Math.min(...nodes.map((n) => n.position.y)),
  };
}

/** The other picture slots' nodes that show the given pictures, in order, each used once. */
function slotRefNodeIds(
  character: Character,
  canvas: Canvas,
  slotKey: string,
  refImages: string[],
): string[] {
  const ids: string[] = [];
  for (const picture of refImages) {
    const slot = IMAGE_SLOT_KEYS.find(
      (k) => k !== slotKey && slotPicture(character, k) === picture,
    );
    const nodeId = slot ? character.slots?.[slot]?.nodeId : null;
    if (nodeId && canvas.nodes.some((n) => n.id === nodeId) && !ids.includes(nodeId))
      ids.push(nodeId);
  }
  return ids;
}

function syncSlotRefEdges(nodeId: string, wanted: string[]) {
  const store = useAppStore.getState();
  const canvas = store.getActiveCanvas();
  if (!canvas) return;
  const types = new Map(canvas.nodes.map((n) => [n.id, n.type]));
  const current = canvas.edges
    .filter((e) => e.target === nodeId && types.get(e.source) === "image")
    .map((e) => e.source);
  const same = current.length === wanted.length && current.every((id, i) => id === wanted[i]);
  if (!same) store.syncRefEdges(nodeId, wanted);
}

export function ensureCharacterGroup(
  character: Character | null | undefined,
): { groupId: string; origin: { x: number; y: number } } | null {
  const here = active();
  if (!here || !str(character?.id)) return null;
  const c = storedCharacter(character!.id) ?? character!;
  const { canvas, studio, projectId } = here;
  const groupPresent = !!c.groupId && canvas.groups.some((g) => g.id === c.groupId);
  const onCanvas = (id: string | null | undefined) => !!id && canvas.nodes.some((n) => n.id === id);
  const missing = IMAGE_SLOT_KEYS.filter((k) => !groupPresent || !onCanvas(c.slots?.[k]?.nodeId));
  const topLeft = groupPresent ? groupTopLeft(canvas, c.groupId!) : null;
  if (groupPresent && missing.length === 0)
    return { groupId: c.groupId!, origin: c.groupOrigin ?? topLeft ?? { x: 0, y: 0 } };
  const origin = c.groupOrigin ?? topLeft ?? placeStudioChain(canvas, studio);
  const name = str(c.name);
  const result = useAppStore.getState().insertChain({
    nodes: missing.map((key) => ({
      key,
      type: "image",
      title: ASSET_TEXTS.slotTitle(name, slotLabel(key)),
      position: { x: origin.x + IMAGE_SLOT_KEYS.indexOf(key) * (NODE_W + ROW_GAP), y: origin.y },
      params: {},
      prompt: "",
    })),
    group: groupPresent
      ? { id: c.groupId!, kind: "normal" }
      : { name: ASSET_TEXTS.profileGroup(name), kind: "normal" },
  });
  if (!result || !result.groupId) return null;
  const groupId = result.groupId;
  useAppStore.getState().updateStudioOf(projectId, (s) => ({
    assets: {
      ...s.assets,
      characters: s.assets.characters.map((x) => {
        if (x.id !== c.id) return x;
        const slots = { ...x.slots };
        for (const key of missing)
          slots[key] = { ...(slots[key] ?? newCharacterSlot()), nodeId: result.ids[key] };
        return { ...x, groupId, groupOrigin: origin, slots };
      }),
    },
  }));
  const mainId = result.ids.main ?? c.slots?.main?.nodeId;
  if (mainId)
    for (const key of missing)
      if (key !== "main" && result.ids[key]) syncSlotRefEdges(result.ids[key], [mainId]);
  return { groupId, origin };
}

export interface SlotOptions {
  model?: string;
  skillIds?: unknown[];
  params?: Params;
  prompt?: string;
  viewSkillIds?: unknown[];
  refImages?: string[];
  costume?: string;
}

export async function generateCharacterSlot(input: {
  characterId: string;
  slotKey: string;
  options?: SlotOptions;
}): Promise<{ nodeId: string; groupId: string; done: Promise<unknown> } | null> {
  const here = active();
  const { characterId, slotKey } = input;
  const options = input.options ?? {};
  const first = here ? storedCharacter(characterId) : null;
  if (!here || !first || !isImageSlot(slotKey)) return null;
  const group = ensureCharacterGroup(first);
  if (!group) return null;
  const character = storedCharacter(characterId) ?? first;
  const nodeId = character.slots?.[slotKey]?.nodeId;
  if (!nodeId) {
    toast(ASSET_TEXTS.noSlotNode);
    return null;
  }
  const { studio, projectId } = here;
  const step = slotStepKey(slotKey);
  const defaults = readStepDefaults(studio, step);
  const model =
    options.model ||
    defaults.model ||
    pickStepModel(step, "image", { explicit: studio.projectConfig.imageModelId });
  if (!model) {
    toast(ASSET_TEXTS.noMediaModel(false));
    return null;
  }
  let refImages = (options.refImages ?? []).filter((p) => typeof p === "string" && p);
  if (refImages.length === 0 && slotKey !== "main") {
    const main = slotPicture(character, "main");
    if (main) refImages = [main];
  }
  const canvas = useAppStore.getState().getActiveCanvas();
  if (canvas) syncSlotRefEdges(nodeId, slotRefNodeIds(character, canvas, slotKey, refImages));
  const params: Params = {
    ...defaults.params,
    model,
    ...sizeParamsFor(model),
    ...(options.params ?? {}),
    refImages,
  };
  const label = slotLabel(slotKey);
  const name = str(character.name);
  let prompt = str(options.prompt).trim();
  if (!prompt) {
    prompt = await assembleStepPrompt(
      step,
      {
        type: "character",
        name,
        description: appearanceLine(character, undefined),
        imageType: label,
        slot: label,
        appearance: appearanceLine(character, undefined),
        visual: visualStylePrompt(studio),
        aspectRatio: str(params.ratio) || str(params.size) || "",
        costume: str(options.costume).trim(),
      },
      options.skillIds ?? [],
      { viewSkillIds: options.viewSkillIds ?? [] },
    );
    if (!prompt.trim()) prompt = localSlotPrompt(character, slotKey, { costume: options.costume });
  }
  patchSlotOf(projectId, characterId, slotKey, { status: "generating", error: null });
  // The slot's node in the project that asked, whichever is open after the prompt's wait.
  useAppStore.getState().updateNode(
    nodeId,
    {
      title: ASSET_TEXTS.slotTitle(name, label),
      prompt,
      params,
      output: null,
      status: "idle",
      error: null,
    },
    { projectId, canvasId: here.canvas.id },
  );
  const done = enqueueNodeRuns(
    [
      {
        projectId,
        canvasId: here.canvas.id,
        nodeId,
        label: ASSET_TEXTS.slotTask(name, label),
      },
    ],
    {
      retry: 1,
      onDone: (entry, outcome) => {
        const media = outcome.status === "succeeded" ? outputList(outcome.output) : [];
        if (media.length > 0)
          patchSlotOf(entry.projectId, characterId, slotKey, {
            status: "done",
            media,
            error: null,
          });
        // A run that gave no picture keeps the slot's pictures, and the character's.
        else if (outcome.status === "succeeded")
          patchSlotOf(entry.projectId, characterId, slotKey, {
            status: "draft",
            error: ASSET_TEXTS.noPicture,
          });
        else if (outcome.status === "failed")
          patchSlotOf(entry.projectId, characterId, slotKey, {
            status: "draft",
            error: outcome.error || ASSET_TEXTS.runFailed,
          });
        else patchSlotOf(entry.projectId, characterId, slotKey, { status: "draft" });
      },
    },
  );
  return { nodeId, groupId: group.groupId, done };
}
