// Which assets a shot shows, which canvas nodes stand for them as reference pictures (in the
// order the model receives them, up to its maximum), the shot's voices, and the node
// specifications of its chain. Pure: everything is read from the records and canvas handed in.
import { pickDialect } from "../../ai/catalogue/dialects";
import { findModel } from "../../ai/catalogue/modelRegistry";
import { modelDefaults, refCapability } from "../../ai/catalogue/paramSchema";
import { usePluginStore } from "../../ai/pluginStore";
import type { Canvas, CanvasNode } from "../../canvas/model/records";
import { currentFlow, type StudioFlow } from "../ai/studioFlow";
import { pickStepModel, pickVideoMode, readStepDefaults, sizeParamsFor } from "../gen/modelChoice";
import { looseNameMatch } from "../gen/styleLookups";
import { buildLocalPrompt, type PromptRef, type PromptSource } from "../model/promptBuilders";
import type {
  Character,
  PropAsset,
  SceneAngle,
  SceneAsset,
  Shot,
  Studio,
  VoiceAsset,
} from "../model/studioTypes";
import {
  lineVoiceGroups,
  profileLine,
  shotNumber,
  shotVoice,
  speakerVoice,
  stageForEpisode,
  voiceSampleOf,
} from "../model/studioText";
import { stylePhraseFor } from "../model/visualStyles";
import { SHOT_TEXTS as T } from "./shotTexts";

type Dict = Record<string, unknown>;
export type ShotCanvas = Pick<Canvas, "nodes"> & Partial<Pick<Canvas, "groups" | "edges">>;
type RefKindName = "character" | "scene" | "prop" | "frame" | "tail" | "audio";

export interface ShotRef extends PromptRef {
  nodeId: string;
  name: string;
  kind: RefKindName;
  isMultiview?: boolean;
  speaker?: string;
  n: number;
}

export interface ShotRefSet {
  refs: ShotRef[];
  scene: SceneAsset | null;
  media: string[];
  capOn: boolean;
  capMax: number;
  skipped: number;
}

export interface ShotOptions {
  model?: string;
  params?: Dict;
  prompt?: string;
  consistency?: boolean;
  withAudio?: boolean;
  ratio?: string;
  tier?: string;
  tailNodeId?: string;
  videoModel?: string;
}

interface PromptVars {
  stepKey: string;
  mode: string;
  studio: Studio;
  cineProfileId: string | null;
  visualStyleId: string | null;
  vars: Dict;
  override: string;
}

export interface NodeSpec {
  key: "frame" | "video" | "line" | "audio" | "tail";
  type: "image" | "video" | "text" | "audio";
  title: string;
  position?: { x: number; y: number };
  prompt: string;
  params: Dict;
  promptVars?: PromptVars;
  refs?: ShotRef[];
}

export interface ShotChain {
  specs: NodeSpec[];
  edges: [string, string][];
  frameSpec: NodeSpec | null;
  videoSpec: NodeSpec | null;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const assetsOf = (studio: Studio | null | undefined) =>
  studio?.assets ?? { characters: [], scenes: [], props: [], voices: [] };

/** A shot's label on the canvas: its index, or 1 when it has none. */
export function shotLabel(shot: Pick<Shot, "index"> | null | undefined): string {
  const n = shot?.index;
  return shotNumber(typeof n === "number" && Number.isFinite(n) && n > 0 ? n : 1);
}

/** "第{n}集" uses the episode's index, 1 when it has none. */
export function episodeNumber(studio: Studio, episodeId: string | null | undefined): number {
  const n = (studio?.episodes ?? []).find((e) => e.id === episodeId)?.index;
  return typeof n === "number" && Number.isFinite(n) && n > 0 ? n : 1;
}

// ---- assets of a shot ----

function assetByName<T extends { name: string }>(
  assets: T[] | null | undefined,
  name: unknown,
): T | null {
  const wanted = str(name).trim();
  if (!wanted) return null;
  const list = assets ?? [];
  const exact = list.find((a) => str(a?.name).trim() === wanted);
  if (exact) return exact;
  const loose = list.filter((a) => looseNameMatch(a?.name, wanted));
  return loose.length === 1 ? loose[0] : null;
}

function uniqueById<T extends { id: string }>(found: Array<T | null | undefined>): T[] {
  const seen = new Set<string>();
  const out: T[] = [];
  for (const x of found)
    if (x && !seen.has(x.id)) {
      seen.add(x.id);
      out.push(x);
    }
  return out;
}

function shotCharacters(shot: Shot, studio: Studio): Character[] {
  const list = assetsOf(studio).characters ?? [];
  const ids = new Set(Array.isArray(shot?.charIds) ? shot.charIds : []);
  const byIds = list.filter((c) => ids.has(c.id));
  if (byIds.length) return byIds;
  const names = (Array.isArray(shot?.cast) ? shot.cast : []).map((n) => str(n).trim());
  const byNames = uniqueById(names.filter(Boolean).map((n) => assetByName(list, n)));
  if (byNames.length) return byNames;
  const speakers = new Set(
    (Array.isArray(shot?.utterances) ? shot.utterances : []).map((u) => u?.speakerId),
  );
  return list.filter((c) => speakers.has(c.id));
}

function shotScene(shot: Shot, studio: Studio): SceneAsset | null {
  const scenes = assetsOf(studio).scenes ?? [];
  const byId = shot?.sceneId ? scenes.find((s) => s.id === shot.sceneId) : undefined;
  if (byId) return byId;
  return assetByName(scenes, str(shot?.sceneName) || str((shot as unknown as Dict)?.scene));
}

function shotProps(shot: Shot, studio: Studio): PropAsset[] {
  const props = assetsOf(studio).props ?? [];
  const ids = new Set(Array.isArray(shot?.propIds) ? shot.propIds : []);
  if (ids.size > 0) return props.filter((p) => ids.has(p.id));
  const names = (Array.isArray(shot?.props) ? shot.props : []).map((n) => str(n).trim());
  return uniqueById(names.filter(Boolean).map((n) => assetByName(props, n)));
}

/** The angle that stands in for the shot's scene: it must have a picture or a chain group. */
function shotSceneAngle(shot: Shot, scene: SceneAsset | null): SceneAngle | null {
  if (!scene || !shot?.sceneAngleId) return null;
  const angle = (Array.isArray(scene.angles) ? scene.angles : []).find(
    (a) => a.id === shot.sceneAngleId,
  );
  return angle && (angle.chainGroupId || angle.refMedia) ? angle : null;
}

// ---- reference nodes ----

export const nodeHasOutput = (node: Pick<CanvasNode, "output"> | null | undefined): boolean => {
  const out = node?.output;
  const first = Array.isArray(out) ? out[0] : out;
  return typeof first === "string" ? first !== "" : first !== null && first !== undefined;
};

export const firstOutputFile = (node: Pick<CanvasNode, "output"> | null | undefined): string => {
  const out = node?.output;
  const first = Array.isArray(out) ? out[0] : out;
  return typeof first === "string" ? first : "";
};

const onCanvas = (canvas: ShotCanvas | null | undefined, id: string | null | undefined) =>
  id ? ((canvas?.nodes ?? []).find((n) => n.id === id) ?? null) : null;

function firstImageInGroup(canvas: ShotCanvas, groupId: string | null | undefined): string | null {
  if (!groupId) return null;
  const node = (canvas?.nodes ?? []).find(
    (n) => n.groupId === groupId && n.type === "image" && nodeHasOutput(n),
  );
  return node?.id ?? null;
}

function characterRefNode(
  canvas: ShotCanvas,
  character: Character,
): { nodeId: string; isMultiview: boolean } | null {
  const slot = (key: "main" | "multiview") => {
    const node = onCanvas(canvas, character?.slots?.[key]?.nodeId);
    return node && nodeHasOutput(node) ? node.id : null;
  };
  const main = slot("main");
  if (main) return { nodeId: main, isMultiview: false };
  const views = slot("multiview");
  if (views) return { nodeId: views, isMultiview: true };
  const grouped =
    firstImageInGroup(canvas, character?.groupId) ??
    firstImageInGroup(canvas, character?.chainGroupId);
  return grouped ? { nodeId: grouped, isMultiview: false } : null;
}

function assetRefNode(
  canvas: ShotCanvas,
  asset: { groupId?: unknown; chainGroupId?: string | null } | null | undefined,
): string | null {
  if (!asset) return null;
  return (
    firstImageInGroup(canvas, str(asset.groupId) || null) ??
    firstImageInGroup(canvas, asset.chainGroupId)
  );
}

const titleOf = (canvas: ShotCanvas, id: string) => str(onCanvas(canvas, id)?.title).trim();

export function shotAssetRefs(input: {
  shot: Shot;
  studio: Studio;
  canvas: ShotCanvas;
  consistency?: boolean;
}): { items: ShotRef[]; media: string[]; scene: SceneAsset | null } {
  const { shot, studio, canvas } = input;
  const scene = shotScene(shot, studio);
  if (input.consistency === false) return { items: [], media: [], scene };
  const items: ShotRef[] = [];
  const add = (item: Omit<ShotRef, "n">) => items.push({ ...item, n: items.length + 1 });
  const named = (nodeId: string, assetName: string, fallback: string) =>
    titleOf(canvas, nodeId) || str(assetName).trim() || fallback;
  const characters = shotCharacters(shot, studio);
  for (const c of characters) {
    const hit = characterRefNode(canvas, c);
    if (!hit) continue;
    const item: Omit<ShotRef, "n"> = {
      nodeId: hit.nodeId,
      id: c.id,
      name: named(hit.nodeId, c.name, T.characterName),
      kind: "character",
    };
    if (hit.isMultiview) item.isMultiview = true;
    add(item);
  }
  const angle = shotSceneAngle(shot, scene);
  const sceneSource = angle ?? scene;
  const sceneNode = assetRefNode(canvas, sceneSource);
  if (sceneSource && sceneNode)
    add({
      nodeId: sceneNode,
      id: scene?.id ?? "",
      name: named(sceneNode, sceneSource.name, T.sceneName),
      kind: "scene",
    });
  const props = shotProps(shot, studio);
  for (const p of props) {
    const node = assetRefNode(canvas, p);
    if (node) add({ nodeId: node, id: p.id, name: named(node, p.name, T.propName), kind: "prop" });
  }
  const media = [
    ...characters.map((c) => str(c.refMedia)),
    str(sceneSource?.refMedia),
    ...props.map((p) => str(p.refMedia)),
  ].filter(Boolean);
  return { items, media, scene };
}

function pictureCap(model: string | null | undefined): { on: boolean; max: number } {
  if (!model) return { on: false, max: 0 };
  const cap = refCapability(model, "image");
  return cap.on ? { on: true, max: cap.max } : { on: false, max: 0 };
}

export function shotRefs(input: {
  shot: Shot;
  studio: Studio;
  canvas: ShotCanvas;
  model?: string | null;
  mode?: "frame" | "video";
  consistency?: boolean;
  tailNodeId?: string | null;
}): ShotRefSet {
  const { shot, canvas } = input;
  const assets = shotAssetRefs(input);
  const cap = pictureCap(input.model);
  const refs: Omit<ShotRef, "n">[] = [];
  if (input.mode === "video") {
    const frame = onCanvas(canvas, shot?.chainNodeIds?.frame);
    if (frame) refs.push({ nodeId: frame.id, name: T.frameName, kind: "frame" });
    const tail = onCanvas(canvas, input.tailNodeId);
    if (tail && !shot?.segmentBreak)
      refs.push({
        nodeId: tail.id,
        name: str(tail.params?.srcEndFrame) ? T.ownTailName : T.prevTailName,
        kind: "tail",
      });
  }
  const room = Math.max(0, cap.max - refs.length);
  const taken = assets.items.slice(0, room);
  const numbered = [...refs, ...taken].map((r, i) => ({ ...r, n: i + 1 }) as ShotRef);
  return {
    refs: numbered,
    scene: assets.scene,
    media: assets.media,
    capOn: cap.on,
    capMax: cap.max,
    skipped: assets.items.length - taken.length,
  };
}

/** The reference dialect of a model: an installed plug-in's, else the registry's mark. */
function refDialect(model: string) {
  let installed: unknown = null;
  try {
    installed = usePluginStore.getState().getInstalledDialect(model);
  } catch {
    installed = null;
  }
  return pickDialect(installed, findModel(model)?.refMark);
}

/** The references of a shot's video on a model, and the voices that come after them. */
export function videoRefs(input: {
  shot: Shot;
  studio: Studio;
  canvas: ShotCanvas;
  model: string;
  consistency?: boolean;
  tailNodeId?: string | null;
}): { set: ShotRefSet; voices: { refs: ShotRef[]; audios: string[] } } {
  const set = shotRefs({ ...input, mode: "video" });
  const voices = voiceRefs({
    studio: input.studio,
    shot: input.shot,
    model: input.model,
    baseRefs: set.refs,
  });
  return { set, voices };
}

export function voiceRefs(input: {
  studio: Studio;
  shot: Shot;
  model?: string | null;
  baseRefs?: ShotRef[] | null;
}): { refs: ShotRef[]; audios: string[] } {
  const none = { refs: [], audios: [] };
  const model = input.model;
  if (!model) return none;
  const cap = refCapability(model, "audio");
  if (!cap.on) return none;
  const mark = refDialect(model)?.audio;
  if (typeof mark !== "string" || !mark.includes("{n}")) return none;
  const groups = lineVoiceGroups(input.studio, input.shot).slice(0, Math.max(1, cap.max));
  const base = input.baseRefs?.length ?? 0;
  return {
    refs: groups.map((g, i) => ({
      nodeId: "",
      name: T.voiceName(g.name),
      speaker: g.name,
      kind: "audio",
      n: base + i + 1,
    })),
    audios: groups.map((g) => g.sample),
  };
}

// ---- prompt variables ----

export function characterTraits(input: {
  shot: Shot;
  studio: Studio;
  refs?: ShotRef[] | PromptRef[] | null;
}): string {
  const { shot, studio } = input;
  const referenced = new Set(
    (input.refs ?? []).filter((r) => r.kind === "character").map((r) => r.name),
  );
  const episode = (studio?.episodes ?? []).find((e) => e.id === shot?.episodeId);
  const costume = shot?.costume ?? {};
  const items: string[] = [];
  for (const c of shotCharacters(shot, studio)) {
    const name = str(c.name).trim();
    if (!name || referenced.has(c.name) || referenced.has(name)) continue;
    const stage = stageForEpisode(c, episode?.index);
    const look = nonEmpty([
      stage ? T.stageLook(stage.stageName || T.currentStage, str(stage.description).trim()) : "",
      profileLine(c) || str(c.description).trim(),
    ]).join("，");
    const wanted = str(costume[c.id] ?? costume[c.name]).trim();
    const item = wanted
      ? (c.wardrobe ?? []).find((w) => str(w.name).trim() === wanted && str(w.description).trim())
      : undefined;
    const parts = nonEmpty([look, item ? T.wearing(str(item.description).trim()) : ""]).join("；");
    items.push(parts ? `${name}（${parts}）` : name);
  }
  return items.length ? T.traits(items.join("；")) : "";
}

const nonEmpty = (list: string[]) => list.filter((s) => s !== "");

export function utteranceText(shot: Shot): string {
  return (Array.isArray(shot?.utterances) ? shot.utterances : [])
    .filter((u) => str(u?.text).trim() !== "")
    .map((u) => (str(u.speaker).trim() ? `${str(u.speaker).trim()}：${u.text}` : u.text))
    .join("；");
}

const wholeSeconds = (shot: Shot) =>
  typeof shot?.duration === "number" && Number.isFinite(shot.duration) && shot.duration > 0
    ? Math.round(shot.duration)
    : 5;

function frameVars(shot: Shot, studio: Studio, refs: ShotRef[], visual: string): Dict {
  return {
    index: shot.index,
    propIds: [...(shot.propIds ?? [])],
    desc: str(shot.description).trim(),
    sceneText: shot.sceneText,
    charFallback: characterTraits({ shot, studio, refs }),
    shotType: shot.shotType,
    ...(shot.fields ?? {}),
    dialogue: utteranceText(shot),
    carryIn: shot.carryIn,
    visual,
    aspectRatio: studio?.projectConfig?.aspectRatio ?? "",
    sceneName: shot.sceneName,
    sceneId: shot.sceneId,
  };
}

function videoVars(shot: Shot, studio: Studio, visual: string): Dict {
  return {
    index: shot.index,
    propIds: [...(shot.propIds ?? [])],
    description: shot.description,
    shotType: shot.shotType,
    ...(shot.fields ?? {}),
    fields: { ...(shot.fields ?? {}) },
    utterances: shot.utterances,
    dialogue: utteranceText(shot),
    carryIn: shot.carryIn,
    visual,
    aspectRatio: studio?.projectConfig?.aspectRatio ?? "",
    duration: wholeSeconds(shot),
    motion: shot.motion,
    endFrame: shot.endFrame,
  };
}

// ---- models ----

function frameModelFor(studio: Studio, options: ShotOptions = {}, hasAssets = false): string {
  return (
    options.model ||
    readStepDefaults(studio, "frame").model ||
    pickStepModel("frame", "image", {
      refKind: hasAssets ? "image" : undefined,
      explicit: studio?.projectConfig?.imageModelId ?? "",
    })
  );
}

export function videoModelFor(studio: Studio, options: ShotOptions = {}): string {
  return (
    options.model ||
    readStepDefaults(studio, "video").model ||
    pickStepModel("video", "video", {
      refKind: "image",
      explicit: studio?.projectConfig?.videoModelId ?? "",
    })
  );
}

export const audioModelFor = (studio: Studio): string =>
  pickStepModel("audio", "audio", { explicit: studio?.projectConfig?.audioModelId ?? "" });

export function videoModelFirstLast(
  studio: Studio,
  options: ShotOptions = {},
  model?: string | null,
  flow: StudioFlow | null = currentFlow(),
): boolean {
  const defaults = readStepDefaults(studio, "video", flow);
  const id =
    model ||
    options.videoModel ||
    defaults.model ||
    pickStepModel("video", "video", {
      refKind: "image",
      explicit: studio?.projectConfig?.videoModelId ?? "",
      flow,
    });
  if (!id) return false;
  const values = modelDefaults(id, "video", { ...defaults.params, ...(options.params ?? {}) });
  return String(values.genMode ?? "").includes("首尾帧");
}

// ---- chain specs ----

/** The voice of a line reading: a speaker's bound voice, or without named speakers any voice. */
function lineVoice(studio: Studio, shot: Shot): { wanted: boolean; voice: VoiceAsset | null } {
  const named = (shot.utterances ?? []).some((u) => str(u?.speaker).trim() !== "");
  if (named) {
    const voice = speakerVoice(studio, shot);
    return { wanted: !!voice, voice };
  }
  return { wanted: true, voice: shotVoice(studio, shot) };
}

const linesText = (shot: Shot) =>
  (shot?.utterances ?? [])
    .map((u) => str(u?.text).trim())
    .filter(Boolean)
    .join("；");

export function buildShotChain(input: {
  shot: Shot;
  studio: Studio;
  canvas: ShotCanvas;
  options?: ShotOptions;
  only?: "all" | "frame" | "video";
}): ShotChain | null {
  const { shot, studio, canvas } = input;
  const options = input.options ?? {};
  const only = input.only ?? "all";
  const cfg = studio?.projectConfig;
  const styleId = cfg?.visualStyleId ?? null;
  const visual = stylePhraseFor(styleId);
  const assets = shotAssetRefs({ shot, studio, canvas, consistency: options.consistency });
  const label = shotLabel(shot);
  const override = str(options.prompt).trim();
  const vars = (stepKey: string, mode: string, v: Dict): PromptVars => ({
    stepKey,
    mode,
    studio,
    cineProfileId: cfg?.cinematographyProfileId ?? null,
    visualStyleId: styleId,
    vars: v,
    override,
  });

  let frameSpec: NodeSpec | null = null;
  if (only !== "video") {
    const model = frameModelFor(studio, options, assets.items.length > 0);
    const frame = shotRefs({
      shot,
      studio,
      canvas,
      model,
      mode: "frame",
      consistency: options.consistency,
    });
    const params: Dict = {
      ...readStepDefaults(studio, "frame").params,
      ...(model ? sizeParamsFor(model, { ratio: options.ratio, tier: options.tier }) : {}),
      ...(options.params ?? {}),
      model,
    };
    if (frame.refs.length === 0 && frame.media.length > 0) params.refImages = [...frame.media];
    frameSpec = {
      key: "frame",
      type: "image",
      title: T.frameTitle(label),
      prompt: "",
      params,
      promptVars: vars("frame", "t2i", frameVars(shot, studio, frame.refs, visual)),
      refs: frame.refs,
    };
  }

  let videoSpec: NodeSpec | null = null;
  const extra: NodeSpec[] = [];
  if (only !== "frame") {
    const model = videoModelFor(studio, options);
    const { set: video, voices } = videoRefs({
      shot,
      studio,
      canvas,
      model,
      consistency: options.consistency,
      tailNodeId: options.tailNodeId,
    });
    const mode = pickVideoMode({ shot, studio, model, refs: video.refs }).mode;
    const params: Dict = {
      ...readStepDefaults(studio, "video").params,
      ...(model ? sizeParamsFor(model, { ratio: options.ratio, type: "video" }) : {}),
      duration: wholeSeconds(shot),
      ...(options.params ?? {}),
      model,
    };
    if (voices.audios.length > 0) params.refAudios = [...voices.audios];
    videoSpec = {
      key: "video",
      type: "video",
      title: T.videoTitle(label),
      prompt: "",
      params,
      promptVars: vars("video", mode, videoVars(shot, studio, visual)),
      refs: [...video.refs, ...voices.refs],
    };
    const text = linesText(shot);
    if (options.withAudio && text && voices.audios.length === 0) {
      const { wanted, voice } = lineVoice(studio, shot);
      if (wanted) {
        extra.push(
          {
            key: "line",
            type: "text",
            title: T.lineTitle(label),
            prompt: "",
            params: { text },
          },
          {
            key: "audio",
            type: "audio",
            title: T.audioTitle(label),
            prompt: "",
            params: {
              model: audioModelFor(studio),
              voice: voice ? str(voice.name) || T.defaultVoice : T.defaultVoice,
              refAudio: voice ? voiceSampleOf(voice) : "",
            },
          },
        );
      }
    }
  }

  const specs = [frameSpec, videoSpec, ...extra].filter((s): s is NodeSpec => !!s);
  if (specs.some((s) => s.type !== "text" && !str(s.params.model))) return null;
  const edges: [string, string][] = [];
  if (frameSpec && videoSpec) edges.push(["frame", "video"]);
  if (extra.length) edges.push(["line", "audio"]);
  return { specs, edges, frameSpec, videoSpec };
}

function specPrompt(spec: NodeSpec): string {
  const pv = spec.promptVars;
  if (!pv) return spec.prompt;
  if (pv.override) return pv.override;
  return buildLocalPrompt({
    source: pv.vars as PromptSource,
    studio: pv.studio,
    mode: pv.mode,
    refs: spec.refs ?? [],
    stepKey: pv.stepKey,
  });
}

export function fillSpecPrompts(specs: NodeSpec[]): NodeSpec[] {
  return specs.map((s) => (s.promptVars ? { ...s, prompt: specPrompt(s) } : s));
}

/** The prompt the local builders give for the shot, its step and the model's references. */
export function assembleShotPrompt(input: {
  shot: Shot;
  studio: Studio;
  canvas: ShotCanvas;
  stepKey: string;
  model?: string | null;
}): string {
  const { shot, studio, canvas, model } = input;
  const video = input.stepKey === "video";
  let refs: ShotRef[];
  if (model) {
    const set = shotRefs({
      shot,
      studio,
      canvas,
      model,
      mode: video ? "video" : "frame",
      tailNodeId: video ? (shot.chainNodeIds?.tail ?? null) : null,
    });
    refs = video
      ? [...set.refs, ...voiceRefs({ studio, shot, model, baseRefs: set.refs }).refs]
      : set.refs;
  } else {
    refs = shotAssetRefs({ shot, studio, canvas }).items;
  }
  const mode = video ? pickVideoMode({ shot, studio, model, refs }).mode : "t2i";
  const source: PromptSource = video
    ? (shot as unknown as PromptSource)
    : {
        ...(shot as unknown as PromptSource),
        desc: str(shot.description).trim(),
        charFallback: characterTraits({ shot, studio, refs }),
      };
  return buildLocalPrompt({
    source,
    studio,
    mode,
    refs,
    stepKey: video ? "video" : "frame",
  });
}

export function shotChainNodes(
  shot: Shot,
  canvas: ShotCanvas | null | undefined,
): { frame: CanvasNode | null; video: CanvasNode | null; audio: CanvasNode | null } {
  const ids = shot?.chainNodeIds;
  let frame = onCanvas(canvas, ids?.frame);
  let video = onCanvas(canvas, ids?.video);
  let audio = onCanvas(canvas, ids?.audio);
  // The chain group is the one all first frames of an episode share: only a node named for this
  // shot is its own, so that another shot's frame is never taken over.
  if (!frame && !video && shot?.chainGroupId) {
    const label = shotLabel(shot);
    const inGroup = (type: string, title: string) =>
      (canvas?.nodes ?? []).find(
        (n) => n.groupId === shot.chainGroupId && n.type === type && n.title === title,
      ) ?? null;
    frame = inGroup("image", T.frameTitle(label));
    video = inGroup("video", T.videoTitle(label));
    audio = inGroup("audio", T.audioTitle(label));
  }
  return { frame, video, audio };
}
