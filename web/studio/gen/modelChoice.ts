// Which model a generation step of the studio uses, which saved step defaults apply, how a ratio
// and a resolution tier become a model's parameter values, and which video mode a shot takes
// with its reference pictures in order.
import { findModel, listModels } from "../../ai/catalogue/modelRegistry";
import {
  modelDefaults,
  paramOptions,
  refCapability,
  visibleParams,
} from "../../ai/catalogue/paramSchema";
import { pickerProviders } from "../../ai/catalogue/pickerGroups";
import type { ParamDef } from "../../ai/catalogue/types";
import { referenceAllowed } from "../ai/studioAi";
import { currentFlow, defaultStepModelId, stepModels, type StudioFlow } from "../ai/studioFlow";
import {
  characterPicture,
  parseRatio,
  propPicture,
  scenePicture,
  shotCast,
  STEP_SKILL_TABS,
  tierResolution,
  type PromptRef,
} from "../model/promptBuilders";
import { isRecord } from "../model/recordValues";
import type { Shot, Studio } from "../model/studioTypes";
import { useStudioStore } from "../studioStore";
import { GEN_TEXTS } from "./genTexts";

export interface StepModelOption {
  id: string;
  label: string;
  provider: string;
}

const CLOUD_PROVIDER = "云端工作流";
const passes = (id: string, refKind?: string) => referenceAllowed(id, refKind);
const cloudModels = (mediaType: string) =>
  listModels(mediaType === "text" ? "text" : "media").filter(
    (m) => m.direct === true && m.mediaType === mediaType,
  );

/** The pick when no flow configuration is cached: a keyed provider first, then a cloud workflow. */
export function autoPickModel(mediaType: string, refKind?: string): string {
  const groups = pickerProviders(mediaType).filter((g) => g.kind !== "cloud");
  for (const g of groups) {
    if (!g.hasKey) continue;
    const m = g.models.find((x) => passes(x.id, refKind));
    if (m) return m.id;
  }
  const cloud = cloudModels(mediaType).find((m) => passes(m.id, refKind));
  if (cloud) return cloud.id;
  if (mediaType === "audio") {
    const tts = listModels("media").find(
      (m) => /indextts|tts/i.test(m.id) && passes(m.id, refKind),
    );
    if (tts) return tts.id;
  }
  return groups[0]?.models.find((x) => passes(x.id, refKind))?.id ?? "";
}

export function listKeyedModels(mediaType: string, refKind?: string): StepModelOption[] {
  const out: StepModelOption[] = [];
  for (const g of pickerProviders(mediaType)) {
    if (!g.hasKey || g.kind === "cloud") continue;
    for (const m of g.models)
      if (passes(m.id, refKind))
        out.push({
          id: m.id,
          label: `${g.providerName} · ${m.alias || m.id}`,
          provider: g.providerName,
        });
  }
  for (const m of cloudModels(mediaType))
    if (passes(m.id, refKind))
      out.push({
        id: m.id,
        label: `${CLOUD_PROVIDER} · ${m.alias || m.id}`,
        provider: CLOUD_PROVIDER,
      });
  return out;
}

/** A step's model choices: the flow's list, else (without a flow) every keyed model. */
export function stepModelOptions(
  stepKey: string,
  mediaType: string,
  refKind?: string,
  flow: StudioFlow | null = currentFlow(),
): StepModelOption[] {
  const listed = stepModels(stepKey, flow);
  if (listed.length > 0)
    return listed.map((m) => ({ id: m.id, label: m.label, provider: m.provider }));
  if (flow) return [];
  return listKeyedModels(mediaType, refKind);
}

export function pickStepModel(
  stepKey: string,
  mediaType: string,
  options: { refKind?: string; explicit?: string | null; flow?: StudioFlow | null } = {},
): string {
  const explicit = typeof options.explicit === "string" ? options.explicit : "";
  const flow = options.flow === undefined ? currentFlow() : options.flow;
  const listed = stepModels(stepKey, flow);
  if (listed.length > 0)
    return listed.some((m) => m.id === explicit) ? explicit : defaultStepModelId(stepKey, flow);
  if (flow) return explicit;
  return explicit || autoPickModel(mediaType, options.refKind);
}

/** The project's saved default of a step; a model the step no longer lists is not used. */
export function readStepDefaults(
  studio: Studio | null | undefined,
  stepKey: string,
  flow: StudioFlow | null = currentFlow(),
): { model: string; params: Record<string, unknown> } {
  const entry = studio?.projectConfig?.stepDefaults?.[stepKey];
  const stored = typeof entry?.model === "string" ? entry.model : "";
  const listed = stepModels(stepKey, flow);
  const model =
    stored && (listed.length === 0 || listed.some((m) => m.id === stored)) ? stored : "";
  const params: Record<string, unknown> = isRecord(entry?.params) ? { ...entry.params } : {};
  delete params.model;
  return { model, params };
}

// ---- ratio and resolution ----

export function matchParamOption(param: ParamDef | null | undefined, wanted: unknown): string {
  const options = param ? paramOptions(param) : [];
  if (options.length === 0) return "";
  const want = typeof wanted === "string" ? wanted.trim() : "";
  if (want) {
    const hit =
      options.find((o) => o.value === want) ??
      options.find((o) => o.label === want) ??
      options.find((o) => o.label.startsWith(want));
    if (hit) return hit.value;
    const ratio = parseRatio(want);
    if (ratio !== null) {
      let best: { value: string; d: number } | null = null;
      for (const o of options) {
        const r = parseRatio(o.value) ?? parseRatio(o.label);
        if (r === null) continue;
        const d = Math.abs(Math.log(r / ratio));
        if (!best || d < best.d) best = { value: o.value, d };
      }
      if (best) return best.value;
    }
  }
  const def = param?.def === null || param?.def === undefined ? "" : String(param.def).trim();
  if (def) {
    const hit = options.find((o) => o.value === def || o.label === def);
    if (hit) return hit.value;
  }
  return options[0].value;
}

export function sizeParamsFor(
  modelId: string,
  options: { ratio?: string; tier?: string; type?: string } = {},
): { ratio?: string; size?: string; resolution?: string } {
  const type = options.type ?? "image";
  const listed = findModel(modelId)?.params;
  const own = (Array.isArray(listed) ? (listed as ParamDef[]) : []).filter(
    (d) => !!d && d.enabled !== false,
  );
  const defs: ParamDef[] = own.length > 0 ? own : visibleParams(modelId, type);
  const def = (key: string) => defs.find((d) => d?.key === key);
  const ratio = options.ratio ?? "";
  const out: { ratio?: string; size?: string; resolution?: string } = {};
  const ratioDef = def("ratio");
  const sizeDef = def("size");
  const ratioHit = ratioDef ? matchParamOption(ratioDef, ratio) : "";
  if (ratioHit) out.ratio = ratioHit;
  else if (sizeDef) {
    const hit = matchParamOption(sizeDef, ratio);
    if (hit) out.size = hit;
  } else if (ratio) out.size = ratio;
  const resDef = def("resolution");
  const tierText = options.tier ? tierResolution(options.tier) : "";
  const resHit = resDef ? matchParamOption(resDef, tierText) : "";
  if (resHit) out.resolution = resHit;
  else if (options.tier) out.resolution = tierText;
  return out;
}

/**
 * A picture dialog's starting size, written out so that the prompt it shows and the request
 * say the same ratio: the project's where the model offers it, else the model's own default.
 */
export function shownRatioParams(
  modelId: string,
  projectRatio: string | null | undefined,
): { ratio?: string; size?: string } {
  if (!modelId) return {};
  const own = sizeParamsFor(modelId, { ratio: projectRatio ?? "" });
  if (own.ratio) return { ratio: own.ratio };
  const defs = new Set(visibleParams(modelId, "image").map((d) => d?.key));
  if (own.size && defs.has("size")) return { size: own.size };
  const fallback = modelDefaults(modelId, "image", {});
  if (defs.has("ratio") && typeof fallback.ratio === "string") return { ratio: fallback.ratio };
  if (defs.has("size") && typeof fallback.size === "string") return { size: fallback.size };
  return {};
}

// ---- video mode ----

export interface VideoModelCaps {
  supportsRef: boolean;
  maxRefImages: number;
  supportsFirstLastFrame: boolean;
  supportsT2V: boolean;
}

export function videoModelCaps(
  modelId: string | null | undefined,
  studio: Studio | null | undefined,
): VideoModelCaps {
  const caps: VideoModelCaps = {
    supportsRef: false,
    maxRefImages: 1,
    supportsFirstLastFrame: false,
    supportsT2V: false,
  };
  try {
    if (modelId) {
      const ref = refCapability(modelId, "image");
      caps.supportsRef = ref.on;
      caps.maxRefImages = Math.max(1, ref.max);
    }
    const defaults = readStepDefaults(studio, "video");
    const model =
      modelId ||
      defaults.model ||
      pickStepModel("video", "video", {
        refKind: "image",
        explicit: studio?.projectConfig?.videoModelId ?? "",
      });
    if (model) {
      caps.supportsT2V = true;
      const values = modelDefaults(model, "video", defaults.params);
      caps.supportsFirstLastFrame = String(values.genMode ?? "").includes("首尾帧");
    }
  } catch {
    // A registry that cannot be read leaves the flags as far as they were found.
  }
  return caps;
}

export interface PictureEntry {
  n: number;
  role: string;
  id: string;
  label: string;
  kind: string;
  rel: string;
  isMultiview?: boolean;
}

export function pickVideoMode(input: {
  shot: Shot;
  studio: Studio;
  model?: string | null;
  refs?: PromptRef[] | null;
}): { mode: "i2va" | "fl2va" | "ref2va"; pictures: PictureEntry[]; warnings: string[] } {
  const { shot, studio } = input;
  const assets = studio?.assets ?? { characters: [], scenes: [], props: [], voices: [] };
  const caps = videoModelCaps(input.model, studio);
  const first = shot.frameImage || (Array.isArray(shot.refs) ? (shot.refs[0] ?? "") : "");
  const tail = shot.endFrameImage || "";
  const mode =
    first && shot.needsEndFrame && caps.supportsFirstLastFrame
      ? "fl2va"
      : first
        ? "i2va"
        : "ref2va";
  const warnings: string[] = [];
  const cast = shotCast(shot, assets.characters);
  const scene = assets.scenes.find((s) => !!shot.sceneId && s.id === shot.sceneId);
  const refs = input.refs ?? [];

  if (refs.length > 0) {
    const pictures = refs.map((r) => ({
      n: r.n,
      role: r.kind,
      id: r.nodeId || r.id || "",
      label: r.name,
      kind: r.kind,
      rel: r.rel || r.refMedia || "",
    }));
    if (mode === "ref2va") {
      const named = new Set(
        refs.filter((r) => r.kind !== "frame" && r.kind !== "tail").map((r) => r.name),
      );
      for (const c of cast)
        if (characterPicture(c).rel && !named.has(c.name))
          warnings.push(GEN_TEXTS.noCanvasNode(c.name));
      if (scene && scenePicture(scene, shot.sceneAngleId) && !named.has(scene.name))
        warnings.push(GEN_TEXTS.noCanvasNode(scene.name));
    }
    return { mode, pictures, warnings };
  }

  const pictures: PictureEntry[] = [];
  const add = (p: Omit<PictureEntry, "n">) => pictures.push({ n: pictures.length + 1, ...p });
  if (mode !== "ref2va") {
    add({ role: "frame", id: shot.id, label: "首帧", kind: "frame", rel: first });
    if (mode === "fl2va") {
      if (tail) add({ role: "tail", id: shot.id, label: "尾帧", kind: "tail", rel: tail });
      else warnings.push(GEN_TEXTS.tailMissing);
    }
    return { mode, pictures, warnings };
  }

  const candidates: Array<Omit<PictureEntry, "n">> = [];
  for (const c of cast) {
    const pic = characterPicture(c);
    if (!pic.rel) {
      warnings.push(GEN_TEXTS.noMainPicture(c.name));
      continue;
    }
    const entry: Omit<PictureEntry, "n"> = {
      role: "character",
      id: c.id,
      label: c.name,
      kind: "character",
      rel: pic.rel,
    };
    if (pic.isMultiview) entry.isMultiview = true;
    candidates.push(entry);
  }
  const scenePic = scene ? scenePicture(scene, shot.sceneAngleId) : "";
  if (scene && scenePic)
    candidates.push({
      role: "scene",
      id: scene.id,
      label: scene.name,
      kind: "scene",
      rel: scenePic,
    });
  for (const id of Array.isArray(shot.propIds) ? shot.propIds : []) {
    const prop = assets.props.find((p) => p.id === id);
    const pic = propPicture(prop);
    if (prop && pic)
      candidates.push({ role: "prop", id: prop.id, label: prop.name, kind: "prop", rel: pic });
  }
  for (const c of candidates) {
    if (pictures.length < caps.maxRefImages) add(c);
    else
      warnings.push(
        GEN_TEXTS.cutReference(GEN_TEXTS.kindNames[c.kind] ?? c.kind, c.label, caps.maxRefImages),
      );
  }
  if (pictures.length === 0) warnings.push(GEN_TEXTS.noReferences);
  return { mode, pictures, warnings };
}

/** The skill ids selected in the tab a flow step belongs to. */
export function selectedStepSkills(stepKey: string): string[] {
  const tab = STEP_SKILL_TABS[stepKey];
  if (!tab) return [];
  const list = useStudioStore.getState().skillSel?.[tab];
  return Array.isArray(list) ? list.map(String) : [];
}
