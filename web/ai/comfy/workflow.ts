// Finding where a node's values belong in an API-format workflow and writing them into a copy.
// The analysis goes by class and input names, so most workflows need no configuration; a
// model's parameter mapping, where it binds a key, wins.
import { cleanNodeId, mappingHas, mappingTargetsOf } from "./mapping";
import { coerceLike, isRecord, type ApiNode, type ApiWorkflow } from "./apiShapes";

export type { ApiWorkflow } from "./apiShapes";

const PROMPT_FIELD_KEYS = [
  "text",
  "prompt",
  "prompt_text",
  "positive",
  "text_g",
  "text_l",
  "caption",
  "value",
];
const RATIO_FIELD_KEYS = [
  "aspect_ratio",
  "ratio",
  "aspect",
  "video_ratio",
  "frame_ratio",
  "image_ratio",
  "aspectRatio",
  "aspect_r",
  "aspectRatioStr",
];
const DURATION_SECOND_KEYS = [
  "duration_seconds",
  "duration",
  "video_duration",
  "seconds",
  "time_sec",
  "video_time",
  "duration_secs",
  "secs",
];
const FRAME_COUNT_KEYS = [
  "length",
  "num_frames",
  "frames",
  "frame_count",
  "video_length",
  "frame_num",
  "total_frames",
  "frame_total",
  "frame_length",
];
const MODEL_FILE_FIELD_RE =
  /^(ckpt_name|unet_name|vae_name|clip_name|lora_name|control_net_name|style_model_name|upscale_model_name|tiny_vae|audio_vae_name|model_name)$/i;

export interface WorkflowAnalysis {
  promptNodeId: string | null;
  promptField: string | null;
  seedNodeId: string | null;
  seedField: string | null;
  latentNodeId: string | null;
  imageNodeId: string | null;
  imageNodeIds: string[];
  ratioNodeId: string | null;
  ratioField: string | null;
  durationNodeId: string | null;
  durationField: string | null;
  durationUnit: "frames" | "sec" | null;
  fps: number | null;
  stepsNodeId: string | null;
  stepsField: string | null;
}

export function isApiFormatWorkflow(value: unknown): value is ApiWorkflow {
  if (!isRecord(value)) return false;
  if (Array.isArray(value.nodes) || Array.isArray(value.links)) return false;
  const nodes = Object.values(value);
  return nodes.length > 0 && nodes.every((n) => isRecord(n) && typeof n.class_type === "string");
}

/** A workflow as the ComfyUI page saves it (`nodes` and `links` lists), which no instance runs. */
export function isUiFormatWorkflow(value: unknown): boolean {
  return isRecord(value) && (Array.isArray(value.nodes) || Array.isArray(value.links));
}

/**
 * Writes links given with a number for the node (`[5, 0]`) as the instance reads them
 * (`["5", 0]`): it looks source nodes up by text and refuses a number. Changed in place.
 */
export function normalizeLinks<W>(workflow: W): W {
  if (!isRecord(workflow)) return workflow;
  for (const node of Object.values(workflow)) {
    const inputs = isRecord(node) ? node.inputs : undefined;
    if (!isRecord(inputs)) continue;
    for (const [name, value] of Object.entries(inputs)) {
      if (
        Array.isArray(value) &&
        value.length === 2 &&
        typeof value[0] === "number" &&
        typeof value[1] === "number" &&
        isRecord(workflow[String(value[0])])
      )
        inputs[name] = [String(value[0]), value[1]];
    }
  }
  return workflow;
}

export function normalizeModelPaths<W>(workflow: W): W {
  if (!isRecord(workflow)) return workflow;
  for (const node of Object.values(workflow)) {
    const inputs = isRecord(node) ? node.inputs : undefined;
    if (!isRecord(inputs)) continue;
    for (const [name, value] of Object.entries(inputs)) {
      if (typeof value === "string" && MODEL_FILE_FIELD_RE.test(name) && value.includes("\\")) {
        inputs[name] = value.replace(/\\/g, "/");
      }
    }
  }
  return workflow;
}

const inputsOf = (node: unknown): Record<string, unknown> | null =>
  isRecord(node) && isRecord(node.inputs) ? node.inputs : null;
const classOf = (node: unknown): string =>
  isRecord(node) && typeof node.class_type === "string" ? node.class_type : "";
const has = (node: unknown, key: string): boolean => {
  const inputs = inputsOf(node);
  return !!inputs && Object.prototype.hasOwnProperty.call(inputs, key);
};
const isLink = (v: unknown): v is [unknown, unknown] => Array.isArray(v) && v.length === 2;

const isTextEncodeClass = (cls: string) =>
  /TextEncode|CLIPText|Prompt|PrimitiveStringMultiline/i.test(cls) && !/Loader/i.test(cls);
const isSamplerClass = (cls: string) => /Sampler|Sampling/i.test(cls);

function findPromptField(node: unknown): string | null {
  const inputs = inputsOf(node);
  if (!inputs) return null;
  for (const key of PROMPT_FIELD_KEYS) if (typeof inputs[key] === "string") return key;
  for (const [name, value] of Object.entries(inputs)) {
    if (typeof value === "string" && /prompt|text|caption/i.test(name)) return name;
  }
  return null;
}

function findSizeFields(node: unknown): { width: string; height: string } | null {
  const inputs = inputsOf(node);
  if (!inputs) return null;
  const names = Object.keys(inputs);
  const width = names.find((n) => /^(width|w|w0|video_w|frame_w)$|_width$/i.test(n));
  const height = names.find((n) => /^(height|h|h0|video_h|frame_h)$|_height$/i.test(n));
  return width && height ? { width, height } : null;
}

const firstPresentKey = (node: unknown, keys: string[]): string | null =>
  keys.find((k) => has(node, k)) ?? null;

/** A mapping entry for "ratio" or "duration" that points at an input the workflow has. */
function mappingBinding(
  workflow: ApiWorkflow,
  mapping: unknown,
  key: string,
): { node: string; field: string } | { node: string; fields: string[] } | null {
  if (!isRecord(mapping)) return null;
  const entry = mapping[key];
  let node = "";
  let field = "";
  if (typeof entry === "string") {
    const dot = entry.indexOf(".");
    if (dot <= 0) return null;
    node = entry.slice(0, dot);
    field = entry.slice(dot + 1);
  } else if (isRecord(entry)) {
    node = String(entry.node ?? entry.nodeId ?? "");
    if (Array.isArray(entry.fields)) {
      return node && inputsOf(workflow[node]) ? { node, fields: entry.fields.map(String) } : null;
    }
    field = typeof entry.field === "string" ? entry.field : "";
  } else {
    return null;
  }
  if (!node || !field || !has(workflow[node], field)) return null;
  return { node, field };
}

export function analyzeWorkflow(workflow: ApiWorkflow, mapping?: unknown): WorkflowAnalysis {
  const entries = Object.entries(isRecord(workflow) ? workflow : {});
  const firstWhere = (test: (node: ApiNode, id: string) => boolean): string | null =>
    entries.find(([id, n]) => test(n, id))?.[0] ?? null;

  const sampler =
    firstWhere((n) => classOf(n) === "KSampler") ??
    firstWhere(
      (n) =>
        isSamplerClass(classOf(n)) && ["positive", "conditioning", "seed"].some((k) => has(n, k)),
    ) ??
    firstWhere((n) => isSamplerClass(classOf(n)));

  const walkUp = (link: unknown): string | null => {
    if (!isLink(link)) return null;
    let id = String(link[0]);
    for (let visited = 0; visited < 6; visited++) {
      const node = workflow[id];
      if (!node) return null;
      if (isTextEncodeClass(classOf(node)) && findPromptField(node)) return id;
      const inputs = inputsOf(node) ?? {};
      const cond = inputs.conditioning;
      const next = cond === undefined || cond === null || cond === "" ? inputs.positive : cond;
      if (!isLink(next)) return null;
      id = String(next[0]);
    }
    return null;
  };

  // The prompt belongs where the positive conditioning comes from: a sampler's `positive`
  // input, or, for samplers that take a guider (SamplerCustomAdvanced), the guider's. The
  // first encoder in key order is only a guess, and in common graphs it is the negative one.
  const fromSampler = (id: string): string | null => {
    const inputs = inputsOf(workflow[id]) ?? {};
    const guider = isLink(inputs.guider)
      ? (inputsOf(workflow[String(inputs.guider[0])]) ?? {})
      : {};
    return (
      walkUp(inputs.positive) ??
      walkUp(inputs.conditioning) ??
      walkUp(guider.positive) ??
      walkUp(guider.conditioning)
    );
  };
  const samplers = [
    ...(sampler ? [sampler] : []),
    ...entries.filter(([id, n]) => id !== sampler && isSamplerClass(classOf(n))).map(([id]) => id),
  ];
  const linked = samplers.reduce<string | null>((found, id) => found ?? fromSampler(id), null);
  let promptNodeId =
    linked ?? firstWhere((n) => isTextEncodeClass(classOf(n)) && !!findPromptField(n));
  let promptField = promptNodeId ? findPromptField(workflow[promptNodeId]) : null;
  // A mapping that binds the prompt decides alone: the analysis's own choice would get the
  // prompt as well, which for a negative encoder turns the picture against it.
  if (mappingHas(mapping, "prompt")) {
    const bound = mappingTargetsOf(mapping, "prompt")
      .map((t) => ({ node: cleanNodeId(t.node), field: t.field }))
      .find((t) => has(workflow[t.node], t.field));
    promptNodeId = bound?.node ?? null;
    promptField = bound?.field ?? null;
  }

  const hasSeed = (n: unknown) => has(n, "seed") || has(n, "noise_seed");
  const seedNodeId =
    (sampler && hasSeed(workflow[sampler]) ? sampler : null) ??
    firstWhere((n) => isSamplerClass(classOf(n)) && hasSeed(n)) ??
    firstWhere((n) => hasSeed(n));

  const latentNodeId =
    firstWhere((n) => classOf(n) === "EmptyLatentImage") ??
    firstWhere(
      (n) =>
        !!findSizeFields(n) &&
        /Latent|Target|Size|Empty|Video|Frame|Gen|Run|NodeOut/i.test(classOf(n)),
    ) ??
    firstWhere((n) => !!findSizeFields(n));

  const imageNodeIds = entries.filter(([, n]) => /LoadImage/i.test(classOf(n))).map(([id]) => id);

  let ratioNodeId: string | null = null;
  let ratioField: string | null = null;
  const ratioBound = mappingBinding(workflow, mapping, "ratio");
  if (ratioBound && "field" in ratioBound) {
    ratioNodeId = ratioBound.node;
    ratioField = ratioBound.field;
  } else {
    const textInput = (key: string) => firstWhere((n) => typeof inputsOf(n)?.[key] === "string");
    const anyInput = (key: string) => firstWhere((n) => has(n, key));
    ratioNodeId =
      textInput("aspect_ratio") ??
      textInput("ratio") ??
      ["aspect", "video_ratio", "frame_ratio", "aspectRatio", "aspectRatioStr"].reduce<
        string | null
      >((found, key) => found ?? anyInput(key), null);
    ratioField = ratioNodeId ? firstPresentKey(workflow[ratioNodeId], RATIO_FIELD_KEYS) : null;
  }

  let durationNodeId: string | null = null;
  let durationField: string | null = null;
  const durationBound = mappingBinding(workflow, mapping, "duration");
  if (durationBound && "field" in durationBound) {
    durationNodeId = durationBound.node;
    durationField = durationBound.field;
  } else {
    durationNodeId = clipLengthNode(workflow, samplers);
    durationField = durationNodeId
      ? firstPresentKey(workflow[durationNodeId], [...DURATION_SECOND_KEYS, ...FRAME_COUNT_KEYS])
      : null;
  }
  const durationUnit = durationNodeId
    ? durationField && FRAME_COUNT_KEYS.includes(durationField)
      ? "frames"
      : "sec"
    : null;

  const goodFps = (n: unknown) => {
    const v = inputsOf(n)?.fps;
    return typeof v === "number" && v > 0;
  };
  const fpsNode =
    firstWhere((n) => /CreateVideo/i.test(classOf(n)) && goodFps(n)) ??
    firstWhere((n) => goodFps(n));
  const fps = fpsNode ? (inputsOf(workflow[fpsNode])!.fps as number) : null;

  const numberSteps = (n: unknown) => typeof inputsOf(n)?.steps === "number";
  const stepsNodeId =
    firstWhere((n) => /Scheduler|Sampler/i.test(classOf(n)) && numberSteps(n)) ??
    firstWhere((n) => numberSteps(n));

  return {
    promptNodeId,
    promptField,
    seedNodeId,
    seedField: seedNodeId ? (has(workflow[seedNodeId], "seed") ? "seed" : "noise_seed") : null,
    latentNodeId,
    imageNodeId: imageNodeIds[0] ?? null,
    imageNodeIds,
    ratioNodeId,
    ratioField,
    durationNodeId,
    durationField,
    durationUnit,
    fps,
    stepsNodeId,
    stepsField: stepsNodeId ? "steps" : null,
  };
}

const LATENT_LINK_KEYS = ["latent_image", "latent", "samples", "latents"];
/** Classes that put frames together into the clip or save it. */
const isClipClass = (cls: string) =>
  /CreateVideo|SaveVideo|VideoCombine|SaveAnimated|SaveWEBM/i.test(cls);

/**
 * The node whose input sets the clip's length. "length" and its kin also name other things
 * (ImageFromBatch takes `length` pictures out of a batch), so the node is found by the links
 * as the prompt node is: up a sampler's latent to the node that makes it (a video latent,
 * WanImageToVideo), else among the nodes the clip is made from. Only a workflow where neither
 * leads anywhere falls back to the first node in key order.
 */
function clipLengthNode(workflow: ApiWorkflow, samplers: string[]): string | null {
  const lengthKeys = [...DURATION_SECOND_KEYS, ...FRAME_COUNT_KEYS];
  const valueInput = (node: unknown, keys: string[]) =>
    keys.some((k) => has(node, k) && !isLink(inputsOf(node)![k]));
  for (const id of samplers) {
    let link = LATENT_LINK_KEYS.map((k) => inputsOf(workflow[id])?.[k]).find(isLink);
    for (let visited = 0; link && visited < 6; visited++) {
      const source = String(link[0]);
      const node = workflow[source];
      if (!node) break;
      if (valueInput(node, lengthKeys)) return source;
      link = LATENT_LINK_KEYS.map((k) => inputsOf(node)?.[k]).find(isLink);
    }
  }
  const ids = Object.keys(isRecord(workflow) ? workflow : {});
  const clips = ids.filter((id) => isClipClass(classOf(workflow[id])));
  let candidates = ids;
  if (clips.length > 0) {
    // every node the clip is made from, following links upwards
    const feeding = new Set<string>();
    const stack = [...clips];
    while (stack.length > 0) {
      const id = stack.pop()!;
      if (feeding.has(id) || !workflow[id]) continue;
      feeding.add(id);
      for (const value of Object.values(inputsOf(workflow[id]) ?? {}))
        if (isLink(value)) stack.push(String(value[0]));
    }
    candidates = ids.filter((id) => feeding.has(id));
  }
  return (
    candidates.find((id) => valueInput(workflow[id], DURATION_SECOND_KEYS)) ??
    candidates.find((id) => valueInput(workflow[id], FRAME_COUNT_KEYS)) ??
    null
  );
}

export function secondsToFrames(seconds: number, fps?: number | null): number {
  const rate = typeof fps === "number" && fps > 0 ? fps : 24;
  return Math.floor(seconds * rate + 0.5) + 1;
}

export interface InjectValues {
  prompt?: string | null;
  seed?: number | null;
  width?: unknown;
  height?: unknown;
  batch?: unknown;
  ratio?: unknown;
  duration?: unknown;
  steps?: unknown;
  imageName?: string | null;
  imageNames?: string[] | null;
  [key: string]: unknown;
}

const STANDARD_KEYS = new Set([
  "prompt",
  "seed",
  "width",
  "height",
  "batch",
  "ratio",
  "duration",
  "steps",
  "imageName",
  "imageNames",
]);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const absent = (v: unknown) => v === undefined || v === null || v === "";

export function injectParams(
  workflow: ApiWorkflow,
  analysis: WorkflowAnalysis,
  values: InjectValues,
  mapping?: unknown,
): ApiWorkflow {
  const copy: ApiWorkflow = structuredClone(workflow);
  const present = (id: string | null, field: string | null | undefined): boolean =>
    !!id && !!field && has(copy[id], field);
  const write = (id: string, field: string, value: unknown, keepType = true) => {
    const inputs = inputsOf(copy[id])!;
    inputs[field] = keepType ? coerceLike(value, inputs[field]) : value;
  };

  const a = analysis;
  if (a.promptNodeId && values.prompt !== undefined && values.prompt !== null) {
    const node = copy[a.promptNodeId];
    const field = a.promptField ?? (has(node, "text") ? "text" : null);
    if (field && present(a.promptNodeId, field)) {
      write(a.promptNodeId, field, values.prompt, false);
      if (field === "text_g" && has(node, "text_l"))
        write(a.promptNodeId, "text_l", values.prompt, false);
    }
  }
  if (a.seedNodeId && finite(values.seed) && values.seed >= 0) {
    const field = a.seedField ?? (has(copy[a.seedNodeId], "seed") ? "seed" : null);
    if (field && present(a.seedNodeId, field)) write(a.seedNodeId, field, values.seed, false);
  }
  if (a.latentNodeId) {
    const size = findSizeFields(copy[a.latentNodeId]) ?? { width: "width", height: "height" };
    if (finite(values.width) && present(a.latentNodeId, size.width))
      write(a.latentNodeId, size.width, values.width);
    if (finite(values.height) && present(a.latentNodeId, size.height))
      write(a.latentNodeId, size.height, values.height);
    if (finite(values.batch) && present(a.latentNodeId, "batch_size")) {
      write(a.latentNodeId, "batch_size", values.batch);
    }
  }
  if (!absent(values.ratio) && present(a.ratioNodeId, a.ratioField)) {
    write(a.ratioNodeId!, a.ratioField!, values.ratio);
  }
  if (finite(values.duration) && present(a.durationNodeId, a.durationField)) {
    const v =
      a.durationUnit === "frames" ? secondsToFrames(values.duration, a.fps) : values.duration;
    write(a.durationNodeId!, a.durationField!, v);
  }
  if (finite(values.steps) && present(a.stepsNodeId, a.stepsField ?? "steps")) {
    write(a.stepsNodeId!, a.stepsField ?? "steps", values.steps);
  }
  const names =
    Array.isArray(values.imageNames) && values.imageNames.length > 0
      ? values.imageNames
      : !absent(values.imageName)
        ? [values.imageName as string]
        : [];
  const targets = a.imageNodeIds.length > 0 ? a.imageNodeIds : a.imageNodeId ? [a.imageNodeId] : [];
  let next = 0;
  for (const id of targets) {
    if (next >= names.length) break;
    if (!has(copy[id], "image")) continue;
    write(id, "image", names[next++], false);
  }

  for (const [key, value] of Object.entries(values)) {
    if (STANDARD_KEYS.has(key) || absent(value)) continue;
    let target: { node: string; field: string } | null = null;
    const entry = isRecord(mapping) ? mapping[key] : undefined;
    if (isRecord(entry)) {
      const node = entry.nodeId ?? entry.node;
      const field = entry.field ?? entry.fieldName;
      if (
        node !== undefined &&
        node !== null &&
        typeof field === "string" &&
        has(copy[String(node)], field)
      ) {
        target = { node: String(node), field };
      } else if (node !== undefined && node !== null && Array.isArray(entry.fields)) {
        if (entry.mode === "fit") continue;
        for (const f of entry.fields.map(String))
          if (has(copy[String(node)], f)) write(String(node), f, value);
        continue;
      }
    }
    if (!target && key === "count" && a.latentNodeId)
      target = { node: a.latentNodeId, field: "batch_size" };
    if (!target && key === "fps" && a.durationNodeId)
      target = { node: a.durationNodeId, field: "fps" };
    if (target && has(copy[target.node], target.field)) write(target.node, target.field, value);
  }
  return copy;
}
