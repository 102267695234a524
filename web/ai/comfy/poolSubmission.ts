// What one run sends: the node's values read into the workflow, the references uploaded to
// the machine that takes the run (placeholders where the workflow wants more than it was given),
// and the workflow as submitted with every value in place.
import { logBreadcrumb } from "../../frame/logging/logStore";
import { getParamKeys } from "../catalogue/configLoader";
import { findModel } from "../catalogue/modelRegistry";
import { makePlaceholderPng, makeSilentWav } from "./placeholders";
import { isRecord } from "./apiShapes";
import { COMFY_SOURCE } from "./client";
import { applyMapping, mappingHas, mappingTargets } from "./mapping";
import { POOL_TEXTS as T } from "./texts";
import { uploadInputFile } from "./upload";
import {
  analyzeWorkflow,
  injectParams,
  isApiFormatWorkflow,
  isUiFormatWorkflow,
  normalizeLinks,
  normalizeModelPaths,
  type ApiWorkflow,
} from "./workflow";

type Rec = Record<string, unknown>;

/** What a run asks for: the workflow, the node's values and its references. */
export interface WorkflowRequest {
  name: string;
  api: ApiWorkflow;
  prompt?: string;
  params?: Rec;
  refImage?: string | null;
  refImages?: Array<string | null | undefined> | null;
  refVideos?: Array<string | null | undefined> | null;
  refAudios?: Array<string | null | undefined> | null;
  mapping?: unknown;
}

export function changedInputs(before: unknown, submitted: unknown): Array<[string, unknown]> {
  const changes: Array<{ node: string; field: string; value: unknown }> = [];
  const prior = isRecord(before) ? before : {};
  for (const [id, node] of Object.entries(isRecord(submitted) ? submitted : {})) {
    const inputs = isRecord(node) && isRecord(node.inputs) ? node.inputs : {};
    const old =
      isRecord(prior[id]) && isRecord((prior[id] as Rec).inputs)
        ? ((prior[id] as Rec).inputs as Rec)
        : {};
    for (const [field, value] of Object.entries(inputs)) {
      if (JSON.stringify(value) !== JSON.stringify(old[field]))
        changes.push({ node: id, field, value });
    }
  }
  const seen = new Map<string, number>();
  for (const c of changes) seen.set(c.field, (seen.get(c.field) ?? 0) + 1);
  return changes.map((c) => [seen.get(c.field) === 1 ? c.field : `${c.node}.${c.field}`, c.value]);
}

const present = (v: unknown) => v !== undefined && v !== null && v !== "";
const refList = (list: unknown): string[] =>
  Array.isArray(list) ? list.filter((v): v is string => typeof v === "string" && v !== "") : [];

function disabledKeys(modelId: unknown): Set<string> {
  const model = typeof modelId === "string" ? findModel(modelId) : null;
  const defs = Array.isArray(model?.params) ? (model!.params as unknown[]) : [];
  return new Set(
    defs
      .filter((d): d is Rec => isRecord(d) && d.enabled === false && typeof d.key === "string")
      .map((d) => d.key as string),
  );
}

function drawSeed(raw: unknown): number {
  const n =
    typeof raw === "number" ? raw : typeof raw === "string" && raw.trim() ? Number(raw) : NaN;
  if (Number.isFinite(n) && n >= 1) return Math.floor(n);
  return 1 + Math.floor(Math.random() * 999999);
}

function injectionValues(prompt: string, params: Rec, seed: number, disabled: Set<string>): Rec {
  const values: Rec = {};
  const count = present(params.count) ? Number(params.count) : NaN;
  for (const key of getParamKeys()) {
    if (disabled.has(key)) continue;
    let value: unknown;
    switch (key) {
      case "prompt":
        value = prompt;
        break;
      case "seed":
        value = seed;
        break;
      case "batch":
        value = Number.isFinite(count) && count > 0 ? Math.min(4, Math.max(1, count)) : undefined;
        break;
      case "count":
        value = Number.isFinite(count) ? count : undefined;
        break;
      case "ratio":
        value = [params.ratio, params.size, params.aspect_ratio].find(present);
        break;
      case "duration": {
        const raw = present(params.duration) ? params.duration : params.duration_seconds;
        const m = present(raw) ? /\d+(?:\.\d+)?/.exec(String(raw)) : null;
        value = m ? Number(m[0]) : undefined;
        break;
      }
      case "size":
        value = [params.size, params.ratio].find(present);
        break;
      default:
        value = params[key];
    }
    if (present(value)) values[key] = value;
  }
  return values;
}

export type Kind = "image" | "video" | "audio";
const KIND_KEY: Record<Kind, string> = {
  image: "ref_image",
  video: "ref_video",
  audio: "ref_audio",
};

export interface Prepared {
  name: string;
  api: ApiWorkflow;
  before: ApiWorkflow;
  analysis: ReturnType<typeof analyzeWorkflow>;
  mapping: unknown;
  refs: Record<Kind, string[]>;
  values: Rec;
  seed: number;
  prompt: string;
  params: Rec;
  disabled: Set<string>;
}

export function prepare(options: WorkflowRequest): Prepared {
  const { name } = options;
  // the instance would fall over on either without a word that says why
  if (isUiFormatWorkflow(options.api)) throw new Error(T.uiFormat(name));
  if (!isApiFormatWorkflow(options.api)) throw new Error(T.notApiFormat(name));
  const api = normalizeLinks(normalizeModelPaths(options.api));
  const mapping = options.mapping;
  const analysis = analyzeWorkflow(api, mapping);
  const params: Rec = isRecord(options.params) ? options.params : {};
  const prompt = options.prompt ?? "";
  const pictures =
    refList(options.refImages).length > 0
      ? refList(options.refImages)
      : refList([options.refImage]);
  const refs: Record<Kind, string[]> = {
    image: pictures,
    video: refList(options.refVideos),
    audio: refList(options.refAudios),
  };
  logBreadcrumb(COMFY_SOURCE, "workflow.start", {
    workflow: name,
    model: params.model,
    size: params.size ?? params.ratio ?? params.aspect_ratio,
    duration: params.duration,
    hasRefImage: pictures.length || false,
    hasRefAudio: refs.audio.length || false,
  });

  if (prompt.trim() && !analysis.promptNodeId && !mappingHas(mapping, "prompt"))
    throw new Error(T.noPromptNode(name));
  if (pictures.length && !analysis.imageNodeId && !mappingHas(mapping, "ref_image"))
    throw new Error(T.noImageNode(name));
  const recordMapping = isRecord(mapping) && Object.keys(mapping).length > 0;
  if (recordMapping) {
    const hasVideo = present(params.refVideo) || present(params.ref_video) || refs.video.length > 0;
    const hasAudio = present(params.refAudio) || present(params.ref_audio) || refs.audio.length > 0;
    if (pictures.length && !mappingHas(mapping, "ref_image")) throw new Error(T.noRefImage);
    if (hasVideo && !mappingHas(mapping, "ref_video")) throw new Error(T.noRefVideo);
    if (hasAudio && !mappingHas(mapping, "ref_audio")) throw new Error(T.noRefAudio);
  }
  let effective = mapping;
  if (recordMapping) {
    const copy: Rec = { ...(mapping as Rec) };
    for (const kind of ["image", "video", "audio"] as Kind[])
      if (refs[kind].length === 0) delete copy[KIND_KEY[kind]];
    effective = copy;
  }
  const disabled = disabledKeys(params.model);
  const seed = drawSeed(params.seed);
  return {
    name,
    api,
    before: structuredClone(api),
    analysis,
    mapping: effective,
    refs,
    values: injectionValues(prompt, params, seed, disabled),
    seed,
    prompt,
    params,
    disabled,
  };
}

const noFixedValue = (t: { value?: unknown }) =>
  t.value === undefined || t.value === null || t.value === "";

/** Uploads the run's references to `base`, by kind, topped up with placeholders where needed. */
export async function uploadReferences(
  base: string,
  prep: Prepared,
  signal: AbortSignal | null | undefined,
  onUploading: () => void,
): Promise<Record<Kind, string[]>> {
  const uploaded: Record<Kind, string[]> = { image: [], video: [], audio: [] };
  for (const kind of ["image", "video", "audio"] as Kind[]) {
    if (prep.refs[kind].length === 0) continue;
    onUploading();
    for (const source of prep.refs[kind]) {
      try {
        uploaded[kind].push(await uploadInputFile(base, source, signal));
      } catch (error) {
        if (signal?.aborted || uploaded[kind].length === 0) throw error;
        console.warn(T.uploadWarn[kind].replace("%n", String(uploaded[kind].length + 1)), error);
      }
    }
  }

  const mapping = prep.mapping;
  const entryOf = (key: string) =>
    isRecord(mapping) && isRecord(mapping[key]) ? mapping[key] : null;
  for (const [kind, make] of [
    ["image", () => makePlaceholderPng()],
    ["audio", () => makeSilentWav()],
  ] as Array<[Kind, () => Blob]>) {
    const entry = entryOf(KIND_KEY[kind]);
    if (!entry || uploaded[kind].length === 0) continue;
    const needed = mappingTargets(entry).filter(noFixedValue).length;
    while (uploaded[kind].length < needed) {
      const url = URL.createObjectURL(make());
      try {
        uploaded[kind].push(await uploadInputFile(base, url, signal));
      } catch (error) {
        if (signal?.aborted) throw error;
        console.warn(T.fillWarn, error);
        break;
      } finally {
        URL.revokeObjectURL(url);
      }
    }
  }

  for (const kind of ["image", "video", "audio"] as Kind[]) {
    const key = KIND_KEY[kind];
    const entry = entryOf(key);
    if (!entry || uploaded[kind].length === 0) continue;
    const needed = mappingTargets(entry).filter(noFixedValue).length;
    if (needed > uploaded[kind].length)
      throw new Error(T.countShort(T.refLabels[key], needed, uploaded[kind].length));
  }
  return uploaded;
}

/** The workflow as it goes to the machine: the run's values and the uploaded names in place. */
export function submissionFor(prep: Prepared, uploaded: Record<Kind, string[]>): ApiWorkflow {
  const mapping = prep.mapping;
  let submitted = injectParams(
    prep.api,
    prep.analysis,
    { ...prep.values, imageName: uploaded.image[0] ?? null, imageNames: uploaded.image },
    mapping,
  );
  const mapped: Rec = { ...prep.params };
  if (prep.refs.image.length) mapped.ref_image = uploaded.image;
  if (prep.refs.video.length) mapped.ref_video = uploaded.video;
  if (prep.refs.audio.length) mapped.ref_audio = uploaded.audio;
  mapped.prompt = prep.prompt || prep.params.prompt;
  mapped.seed = prep.seed ?? prep.params.seed;
  for (const key of prep.disabled) delete mapped[key];
  if (mapping !== undefined && mapping !== null)
    submitted = applyMapping(submitted, mapping, mapped);
  return submitted;
}
