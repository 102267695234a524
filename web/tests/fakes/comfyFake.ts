// A scriptable ComfyUI instance on 127.0.0.1: one node:http server per instance, answering as a
// real server does for what the client reads: it refuses what a server refuses (a body that is
// not JSON or a UI-format workflow: 500 plain text; unknown nodes, missing inputs, bad values,
// links to nothing: 400 with `node_errors`), runs one prompt at a time in ascending `number`,
// ignores a delete of the running prompt (only /interrupt stops it), keeps uploads and what the
// prompts wrote and serves them from /view (404 for anything else), forgets its queue and
// history when it restarts, and refuses another origin with 403 unless it was started with a
// CORS origin (the server's --enable-cors-header). A frozen instance takes connections and
// answers nothing.
//
// Time on the fake is counted in history requests: each one moves the running prompt one step
// on, so a test decides how long a prompt runs by how many polls it takes, and never waits.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface ComfyFile {
  filename: string;
  subfolder?: string;
  type?: string;
}

/** How a submitted prompt ends once it has run its steps; "running" runs until released. */
export type ComfyOutcome =
  | { kind: "done"; outputs?: Record<string, unknown> }
  | { kind: "error"; messages?: unknown[]; exception?: string; nodeId?: string }
  | { kind: "running" };

export interface ComfyFailure {
  /** Matched against "<METHOD> <path>", e.g. /^GET \/history\//. */
  match: RegExp;
  /** Answer with this status; without it the connection is dropped. */
  status?: number;
  /** The plain-text body of that answer ("<status> Bad Gateway" unless told). */
  body?: string;
  count: number;
}

/** What the fake knows of a node class: a server without it refuses the prompt. */
export interface ComfyNodeDef {
  /** Inputs a prompt must give the node. */
  required?: string[];
  /** Whole-number inputs with their least value. */
  min?: Record<string, number>;
  /** An output node: a prompt needs one, and what it writes is kept for /view. */
  output?: boolean;
}

export interface ComfyScript {
  statsStatus: number;
  /** The first device's memory figures in /system_stats, in bytes. */
  vram: { total: number; free: number };
  /** While set, /system_stats answers only once it settles (a slow instance). */
  statsHold: Promise<void> | null;
  /** Steps (history requests) a prompt runs for once it is the running one. */
  runningPolls: number;
  /** By submission order; the last one repeats. */
  outcomes: ComfyOutcome[];
  /** A gateway in front of the instance refusing POST /prompt: status and JSON body. */
  refusal: { status: number; body: unknown } | null;
  failures: ComfyFailure[];
  promptIdPrefix: string;
  uploadStatus: number;
  /** What GET /features reports and POST /upload/image enforces (413, plain text), in bytes. */
  maxUploadSize: number;
  /**
   * Freezes the instance when a request matching `match` arrives, after `after` of them were
   * answered (0 unless told): that request and every later one wait for `thaw`.
   */
  freezeOn: { match: RegExp; after?: number } | null;
  /**
   * Prompts without scripted outputs write what their save nodes would: "<prefix>_00001_.png"
   * counted per prefix, a video beside its poster, and so on, instead of the default record.
   */
  outputsFromWorkflow: boolean;
  /** The node classes installed on the instance. */
  nodes: Record<string, ComfyNodeDef>;
  /**
   * An /interrupt reaches the worker too late: a running prompt that has an end finishes it
   * first (a quick prompt done before the stop arrived), and the stop finds nothing to stop.
   */
  lateInterrupt: boolean;
}

export interface ComfyUpload {
  fields: Record<string, string>;
  fileField: string;
  filename: string;
  contentType: string;
  size: number;
  bytes: Buffer;
}

export interface ComfyRequestRecord {
  method: string;
  path: string;
  query: string;
  headers: IncomingMessage["headers"];
}

export interface ComfyFakeOptions {
  /** The origin the instance allows, as --enable-cors-header gives it ("*" for any). */
  cors?: string;
}

export interface ComfyFake {
  base: string;
  name: string;
  script: ComfyScript;
  requests: ComfyRequestRecord[];
  /** Every accepted prompt, by submission order. */
  prompts: Array<{
    id: string;
    body: { prompt: Record<string, unknown>; client_id: string; prompt_id?: string };
  }>;
  uploads: ComfyUpload[];
  queueDeletes: string[][];
  interrupts: unknown[];
  frees: unknown[];
  /**
   * Ends the prompts held by a "running" outcome: the running one ends at its next step with
   * this outcome (done with the default outputs unless told), a held one still waiting runs
   * to it. Answers how many it ended.
   */
  release: (outcome?: ComfyOutcome) => number;
  /** As the server's process restarting: queue and history are gone, files stay. */
  restart: () => void;
  /** From now on connections are taken and nothing answers, until `thaw`. */
  freeze: () => void;
  /** Answers again, the requests held while frozen included. */
  thaw: () => void;
  /** Puts a file where /view and LoadImage find it. */
  putFile: (file: ComfyFile, bytes: Buffer) => void;
  /** The bytes /view would serve, or undefined. */
  file: (file: ComfyFile) => Buffer | undefined;
  /**
   * A prompt of another client (the instance's own page, another program) queued behind the
   * ones already there; held running until released unless told. Answers its id.
   */
  queueOther: (outcome?: ComfyOutcome) => string;
  /** Prompt ids as the instance lists them: the running one, then the pending ones. */
  queue: () => { running: string[]; pending: string[] };
  /** Back to a fresh instance with the default script and nothing recorded. */
  reset: () => void;
  close: () => Promise<void>;
}

export const OOM_MESSAGE = "CUDA out of memory. Tried to allocate 2.00 GiB";

export const defaultOutputs = (name = "kelbo_00001_.png"): Record<string, unknown> => ({
  "9": { images: [{ filename: name, subfolder: "", type: "output" }] },
});

/** A tiny real PNG (2 x 2, red) served by /view. */
export const VIEW_PNG = Buffer.from(
  "89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a730000001249444154789c6338212777424e8e014201001f260411b88253000000000049454e44ae426082",
  "hex",
);

/** The answer of a server that crashed on the request. */
export const CRASH_TEXT = "500 Internal Server Error\n\nServer got itself in trouble";

/**
 * The classes the engine's tests use, as an instance with their custom nodes installed has
 * them. Required inputs are those of the real nodes where the fake carries their schema; the
 * others take whatever they are given.
 */
export const DEFAULT_NODES = (): Record<string, ComfyNodeDef> => ({
  CheckpointLoaderSimple: { required: ["ckpt_name"] },
  UNETLoader: { required: ["unet_name"] },
  CLIPLoader: { required: ["clip_name"] },
  VAELoader: { required: ["vae_name"] },
  LoraLoaderModelOnly: { required: ["lora_name"] },
  CLIPTextEncode: { required: ["text", "clip"] },
  CLIPTextEncodeSDXL: {},
  FluxGuidance: { required: ["conditioning", "guidance"] },
  EmptyLatentImage: {
    required: ["width", "height", "batch_size"],
    min: { width: 16, height: 16, batch_size: 1 },
  },
  EmptySD3LatentImage: { required: ["width", "height", "batch_size"] },
  KSampler: {
    required: [
      "model",
      "seed",
      "steps",
      "cfg",
      "sampler_name",
      "scheduler",
      "positive",
      "negative",
      "latent_image",
      "denoise",
    ],
  },
  KSamplerAdvanced: {},
  SamplerCustom: {},
  SamplerCustomAdvanced: { required: ["noise", "guider", "sampler", "sigmas", "latent_image"] },
  RandomNoise: { required: ["noise_seed"] },
  KSamplerSelect: { required: ["sampler_name"] },
  BasicScheduler: { required: ["model", "scheduler", "steps", "denoise"] },
  CFGGuider: { required: ["model", "positive", "negative", "cfg"] },
  BasicGuider: { required: ["model", "conditioning"] },
  VAEDecode: { required: ["samples", "vae"] },
  EmptyImage: {
    required: ["width", "height", "batch_size", "color"],
    min: { width: 1, height: 1, batch_size: 1 },
  },
  ImageScale: { required: ["image", "upscale_method", "width", "height", "crop"] },
  ImageInvert: { required: ["image"] },
  LoadImage: { required: ["image"] },
  LoadImageMask: {},
  LoadAudio: {},
  LoadVideo: {},
  SaveImage: { required: ["images"], output: true },
  PreviewImage: { required: ["images"], output: true },
  SaveVideo: { output: true },
  SaveAudio: { output: true },
  SaveAudioMP3: { output: true },
  PreviewAudio: { output: true },
  SaveAnimatedWEBP: { output: true },
  SaveAnimatedPNG: { output: true },
  SaveWEBM: { output: true },
  VHS_VideoCombine: { output: true },
  CreateVideo: {},
  WanImageToVideo: {},
  PrimitiveStringMultiline: {},
  LLMChat: {},
  "ShowText|pysssss": { output: true },
  PreviewAny: { output: true },
  Note: {},
  ImageFromBatch: {
    required: ["image", "batch_index", "length"],
    min: { batch_index: 0, length: 1 },
  },
  EmptyHunyuanLatentVideo: {
    required: ["width", "height", "length", "batch_size"],
    min: { length: 1, batch_size: 1 },
  },
});

const freshScript = (): ComfyScript => ({
  statsStatus: 200,
  vram: { total: 25769803776, free: 20000000000 },
  statsHold: null,
  runningPolls: 0,
  outcomes: [{ kind: "done" }],
  refusal: null,
  failures: [],
  promptIdPrefix: "p-",
  uploadStatus: 200,
  maxUploadSize: 104857600,
  freezeOn: null,
  outputsFromWorkflow: false,
  nodes: DEFAULT_NODES(),
  lateInterrupt: false,
});

function readBody(req: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

function parseMultipart(body: Buffer, contentType: string): ComfyUpload | null {
  const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType);
  if (!m) return null;
  const boundary = Buffer.from("--" + (m[1] ?? m[2]).trim());
  const fields: Record<string, string> = {};
  let file: ComfyUpload | null = null;
  let at = body.indexOf(boundary);
  while (at >= 0) {
    const start = at + boundary.length + 2; // past CRLF
    const next = body.indexOf(boundary, start);
    if (next < 0) break;
    const part = body.subarray(start, next - 2);
    const split = part.indexOf("\r\n\r\n");
    if (split >= 0) {
      const head = part.subarray(0, split).toString("utf8");
      const data = part.subarray(split + 4);
      const name = /name="([^"]*)"/i.exec(head)?.[1] ?? "";
      const filename = /filename="([^"]*)"/i.exec(head)?.[1];
      const type = /content-type:\s*([^\r\n]+)/i.exec(head)?.[1] ?? "";
      if (filename !== undefined) {
        file = {
          fields,
          fileField: name,
          filename,
          contentType: type.trim(),
          size: data.length,
          bytes: Buffer.from(data),
        };
      } else fields[name] = data.toString("utf8");
    }
    at = next;
  }
  return file;
}

interface PromptState {
  id: string;
  number: number;
  outcome: ComfyOutcome;
  workflow: Record<string, unknown>;
  outputsToRun: string[];
  clientId: string;
  /** Steps left once it runs. */
  steps: number;
  /** Where it stands; "stop" is set by /interrupt and takes effect at the next step. */
  phase: "pending" | "running" | "stop";
}

/** Keys a real server reads from a POST /prompt body; any other makes it crash. */
const PROMPT_BODY_KEYS = new Set([
  "prompt",
  "client_id",
  "prompt_id",
  "number",
  "front",
  "extra_data",
  "partial_execution_targets",
]);

const isRec = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === "object" && !Array.isArray(v);
const isLink = (v: unknown): v is [unknown, unknown] => Array.isArray(v) && v.length === 2;

const fileKey = (f: ComfyFile) => `${f.type ?? "output"}/${f.subfolder ?? ""}/${f.filename}`;

const MEDIA_TYPES: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  webp: "image/webp",
  gif: "image/gif",
  mp4: "video/mp4",
  webm: "video/webm",
  wav: "audio/wav",
  mp3: "audio/mpeg",
  flac: "audio/flac",
};

type Refusal = { status: number; body: unknown };

const invalidPrompt = (message: string, details: string): Refusal => ({
  status: 400,
  body: {
    error: { type: "invalid_prompt", message, details, extra_info: {} },
    node_errors: {},
  },
});

/** What a real server's validation answers for a prompt, or null when it would queue it. */
export function validatePrompt(
  prompt: unknown,
  nodes: Record<string, ComfyNodeDef>,
  hasInput: (name: string) => boolean,
): Refusal | null {
  if (!isRec(prompt)) return null; // the caller answers the crash
  for (const [id, node] of Object.entries(prompt)) {
    if (!isRec(node) || typeof node.class_type !== "string")
      return invalidPrompt(
        "Cannot execute because a node is missing the class_type property.",
        `Node ID '#${id}'`,
      );
    if (!Object.prototype.hasOwnProperty.call(nodes, node.class_type))
      return invalidPrompt(
        `Cannot execute because node ${node.class_type} does not exist.`,
        `Node ID '#${id}'`,
      );
  }
  const outputs = Object.keys(prompt).filter(
    (id) => nodes[(prompt[id] as { class_type: string }).class_type].output,
  );
  if (outputs.length === 0)
    return {
      status: 400,
      body: {
        error: {
          type: "prompt_no_outputs",
          message: "Prompt has no outputs",
          details: "",
          extra_info: {},
        },
        node_errors: {},
      },
    };
  // Only what an output depends on is validated, as the server does; each node once.
  const errorsOf = new Map<string, unknown[]>();
  const dependents = new Map<string, Set<string>>();
  const visit = (id: string, output: string, seen: Set<string>) => {
    if (seen.has(id)) return;
    seen.add(id);
    (dependents.get(id) ?? dependents.set(id, new Set()).get(id)!).add(output);
    if (errorsOf.has(id)) return;
    const node = prompt[id] as { class_type: string; inputs?: unknown };
    const inputs = isRec(node.inputs) ? node.inputs : {};
    const def = nodes[node.class_type];
    const errors: unknown[] = [];
    errorsOf.set(id, errors);
    for (const name of def.required ?? []) {
      if (!(name in inputs))
        errors.push({
          type: "required_input_missing",
          message: "Required input is missing",
          details: name,
          extra_info: { input_name: name },
        });
    }
    for (const [name, value] of Object.entries(inputs)) {
      if (isLink(value)) {
        const [source] = value;
        if (typeof source !== "string" || !isRec(prompt[source])) {
          errors.push({
            type: "exception_during_validation",
            message: "Exception when validating node",
            details: `'${String(source)}'`,
            extra_info: { exception_type: "KeyError", traceback: ["KeyError: " + String(source)] },
          });
          continue;
        }
        visit(source, output, seen);
        continue;
      }
      const least = def.min?.[name];
      if (least !== undefined) {
        const n = typeof value === "number" ? value : Number.parseInt(String(value), 10);
        if (!Number.isFinite(n))
          errors.push({
            type: "invalid_input_type",
            message: "Failed to convert an input value to a INT value",
            details: `${name}, ${String(value)}, invalid literal for int() with base 10: '${String(value)}'`,
            extra_info: { input_name: name, received_value: value },
          });
        else if (n < least)
          errors.push({
            type: "value_smaller_than_min",
            message: `Value ${n} smaller than min of ${least}`,
            details: name,
            extra_info: { input_name: name, received_value: value },
          });
      }
    }
    if (
      node.class_type === "LoadImage" &&
      typeof inputs.image === "string" &&
      !hasInput(inputs.image)
    )
      errors.push({
        type: "custom_validation_failed",
        message: "Custom validation failed for node",
        details: `image - Invalid image file: ${inputs.image}`,
        extra_info: { input_name: "image" },
      });
  };
  for (const output of outputs) visit(output, output, new Set());
  const nodeErrors: Record<string, unknown> = {};
  for (const [id, errors] of errorsOf)
    if (errors.length > 0)
      nodeErrors[id] = {
        errors,
        dependent_outputs: [...(dependents.get(id) ?? [])],
        class_type: (prompt[id] as { class_type: string }).class_type,
      };
  if (Object.keys(nodeErrors).length === 0) return null;
  return {
    status: 400,
    body: {
      error: {
        type: "prompt_outputs_failed_validation",
        message: "Prompt outputs failed validation",
        details: "",
        extra_info: {},
      },
      node_errors: nodeErrors,
    },
  };
}

export async function startComfyFake(
  name = "comfy",
  options: ComfyFakeOptions = {},
): Promise<ComfyFake> {
  let queue: PromptState[] = [];
  let history = new Map<string, Record<string, unknown>>();
  const files = new Map<string, { bytes: Buffer; type: string }>();
  let number = 0;
  let ids = 0;
  let frozen: { gate: Promise<void>; open: () => void } | null = null;
  let resets = 0;

  const running = () => queue.find((s) => s.phase !== "pending") ?? null;
  const pending = () =>
    queue.filter((s) => s.phase === "pending").sort((a, b) => a.number - b.number);

  const putFile = (file: ComfyFile, bytes: Buffer) => {
    const ext = /\.([a-z0-9]+)$/i.exec(file.filename)?.[1]?.toLowerCase() ?? "";
    files.set(fileKey(file), { bytes, type: MEDIA_TYPES[ext] ?? "application/octet-stream" });
  };
  const hasInput = (name: string) => {
    const slash = name.lastIndexOf("/");
    const subfolder = slash >= 0 ? name.slice(0, slash) : "";
    return files.has(fileKey({ type: "input", subfolder, filename: name.slice(slash + 1) }));
  };

  /** The next free "<prefix>_NNNNN_.<ext>" of a folder, as a save node counts its files. */
  const nextName = (type: string, subfolder: string, stem: string, ext: string): string => {
    for (let n = 1; ; n++) {
      const filename = `${stem}_${String(n).padStart(5, "0")}_.${ext}`;
      if (!files.has(fileKey({ type, subfolder, filename }))) return filename;
    }
  };
  /** What the prompt's save nodes write, by node, in the order the server lists them. */
  const writtenOutputs = (s: PromptState): Record<string, unknown> => {
    const outputs: Record<string, unknown> = {};
    for (const id of s.outputsToRun) {
      const node = s.workflow[id] as { class_type: string; inputs?: Record<string, unknown> };
      const inputs = isRec(node.inputs) ? node.inputs : {};
      // a preview node names its temporary files with a random part, as the server does
      const temp = `ComfyUI_temp_${Math.random().toString(36).slice(2, 7)}`;
      const prefix = String(inputs.filename_prefix ?? temp);
      const slash = prefix.lastIndexOf("/");
      const subfolder = slash >= 0 ? prefix.slice(0, slash) : "";
      const stem = prefix.slice(slash + 1);
      const write = (type: string, ext: string) => {
        const file = { filename: nextName(type, subfolder, stem, ext), subfolder, type };
        putFile(file, VIEW_PNG);
        return file;
      };
      const cls = node.class_type;
      if (cls === "SaveImage") outputs[id] = { images: [write("output", "png")] };
      else if (cls === "PreviewImage") outputs[id] = { images: [write("temp", "png")] };
      else if (cls === "SaveVideo")
        outputs[id] = { images: [write("output", "mp4")], animated: [true] };
      else if (cls === "SaveAnimatedWEBP" || cls === "SaveWEBM" || cls === "SaveAnimatedPNG") {
        const ext = cls === "SaveWEBM" ? "webm" : cls === "SaveAnimatedPNG" ? "png" : "webp";
        outputs[id] = { images: [write("output", ext)], animated: [true] };
      } else if (cls === "SaveAudio") outputs[id] = { audio: [write("output", "flac")] };
      else if (cls === "SaveAudioMP3") outputs[id] = { audio: [write("output", "mp3")] };
      else if (cls === "PreviewAudio") outputs[id] = { audio: [write("temp", "flac")] };
      else if (cls === "VHS_VideoCombine") {
        const format = String(inputs.format ?? "video/h264-mp4");
        const ext = format === "image/gif" ? "gif" : format.includes("webm") ? "webm" : "mp4";
        outputs[id] = { gifs: [{ ...write("output", ext), format }] };
      }
    }
    return outputs;
  };

  const messagesOf = (s: PromptState, last: unknown[]): unknown[] => [
    ["execution_start", { prompt_id: s.id, timestamp: Date.now() }],
    ["execution_cached", { nodes: [], prompt_id: s.id, timestamp: Date.now() }],
    last,
  ];
  const entryOf = (s: PromptState, outcome: ComfyOutcome | "interrupted") => {
    const prompt = [s.number, s.id, s.workflow, { client_id: s.clientId }, s.outputsToRun];
    if (outcome === "interrupted") {
      const messages = messagesOf(s, [
        "execution_interrupted",
        {
          prompt_id: s.id,
          node_id: s.outputsToRun[0] ?? "1",
          node_type: String(
            (s.workflow[s.outputsToRun[0]] as { class_type?: string })?.class_type ?? "",
          ),
          executed: [],
          timestamp: Date.now(),
        },
      ]);
      return { prompt, outputs: {}, status: { status_str: "error", completed: false, messages } };
    }
    if (outcome.kind === "error") {
      const messages = outcome.messages ?? [
        ["execution_start", { prompt_id: s.id, timestamp: Date.now() }],
        [
          "execution_error",
          {
            prompt_id: s.id,
            node_id: outcome.nodeId ?? "3",
            node_type: "KSampler",
            executed: [],
            exception_message: outcome.exception ?? OOM_MESSAGE,
            exception_type: "torch.OutOfMemoryError",
            traceback: [],
            timestamp: Date.now(),
          },
        ],
      ];
      return { prompt, outputs: {}, status: { status_str: "error", completed: false, messages } };
    }
    const outputs =
      outcome.kind !== "done"
        ? {}
        : (outcome.outputs ??
          (fake.script.outputsFromWorkflow ? writtenOutputs(s) : defaultOutputs()));
    // what the prompt wrote is there to be viewed afterwards
    for (const record of Object.values(outputs)) {
      if (!isRec(record)) continue;
      for (const list of [record.images, record.gifs, record.audio])
        for (const f of Array.isArray(list) ? list : [])
          if (
            isRec(f) &&
            typeof f.filename === "string" &&
            !files.has(fileKey(f as unknown as ComfyFile))
          )
            putFile(f as unknown as ComfyFile, VIEW_PNG);
    }
    return {
      prompt,
      outputs,
      status: {
        status_str: "success",
        completed: true,
        messages: messagesOf(s, ["execution_success", { prompt_id: s.id, timestamp: Date.now() }]),
      },
      meta: {},
    };
  };

  /** One step of the instance's worker: the running prompt moves on, or the next one starts. */
  const step = () => {
    const current = running();
    if (current) {
      if (current.phase === "stop") finish(current, "interrupted");
      else if (current.outcome.kind !== "running" && --current.steps < 0)
        finish(current, current.outcome);
    }
    startNext();
  };
  const finish = (s: PromptState, outcome: ComfyOutcome | "interrupted") => {
    queue = queue.filter((q) => q !== s);
    history.set(s.id, entryOf(s, outcome));
  };
  const startNext = () => {
    if (running()) return;
    const next = pending()[0];
    if (next) next.phase = "running";
  };

  const fake: ComfyFake = {
    base: "",
    close: async () => {},
    name,
    script: freshScript(),
    requests: [],
    prompts: [],
    uploads: [],
    queueDeletes: [],
    interrupts: [],
    frees: [],
    release(outcome = { kind: "done" }) {
      let ended = 0;
      // a prompt told to stop ends interrupted at its next step, whatever it was to do
      for (const s of queue)
        if (s.outcome.kind === "running" && s.phase !== "stop") {
          s.outcome = outcome;
          s.steps = 0;
          ended += 1;
        }
      return ended;
    },
    restart() {
      queue = [];
      history = new Map();
      number = 0;
    },
    freeze() {
      if (frozen) return;
      let open = () => {};
      const gate = new Promise<void>((r) => (open = r));
      frozen = { gate, open };
    },
    thaw() {
      frozen?.open();
      frozen = null;
    },
    putFile,
    queueOther(outcome = { kind: "running" }) {
      ids += 1;
      number += 1;
      const id = `other-${ids}`;
      const workflow = {
        "1": {
          class_type: "EmptyImage",
          inputs: { width: 64, height: 48, batch_size: 1, color: 0 },
        },
        "2": { class_type: "PreviewImage", inputs: { images: ["1", 0] } },
      };
      queue.push({
        id,
        number,
        outcome,
        workflow,
        outputsToRun: ["2"],
        clientId: "other",
        steps: fake.script.runningPolls,
        phase: "pending",
      });
      startNext();
      return id;
    },
    file: (f) => files.get(fileKey(f))?.bytes,
    queue: () => ({
      running: queue.filter((s) => s.phase !== "pending").map((s) => s.id),
      pending: pending().map((s) => s.id),
    }),
    reset() {
      resets += 1;
      fake.thaw();
      fake.restart();
      files.clear();
      fake.script = freshScript();
      for (const list of [
        fake.prompts,
        fake.uploads,
        fake.queueDeletes,
        fake.interrupts,
        fake.frees,
      ])
        list.length = 0;
      fake.requests.length = 0;
    },
  };

  const send = (
    res: ServerResponse,
    status: number,
    headers: Record<string, string>,
    body?: string | Buffer,
  ) => {
    // a server started with a CORS origin marks every answer but its crashes
    if (options.cors && status !== 500) {
      headers = { ...headers, "Access-Control-Allow-Origin": options.cors };
    }
    res.writeHead(status, headers).end(body);
  };
  const json = (res: ServerResponse, status: number, body: unknown) =>
    send(res, status, { "Content-Type": "application/json" }, JSON.stringify(body));
  const empty = (res: ServerResponse, status = 200) =>
    send(res, status, { "Content-Type": "application/octet-stream", "Content-Length": "0" });
  const crash = (res: ServerResponse) =>
    send(res, 500, { "Content-Type": "text/plain; charset=utf-8" }, CRASH_TEXT);

  const otherOrigin = (req: IncomingMessage): boolean => {
    const origin = req.headers.origin;
    if (!origin) return false;
    try {
      return new URL(origin).host !== req.headers.host;
    } catch {
      return true;
    }
  };

  const queueEntry = (s: PromptState) => [
    s.number,
    s.id,
    s.workflow,
    { client_id: s.clientId },
    s.outputsToRun,
  ];

  const server: Server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const method = req.method ?? "GET";
    fake.requests.push({ method, path: url.pathname, query: url.search, headers: req.headers });
    const freezeOn = fake.script.freezeOn;
    if (freezeOn && freezeOn.match.test(`${method} ${url.pathname}`)) {
      if ((freezeOn.after ?? 0) <= 0) {
        fake.script.freezeOn = null;
        fake.freeze();
      } else freezeOn.after = (freezeOn.after ?? 0) - 1;
    }
    // A stopped process still has the request in its socket buffer: it handles it when it
    // wakes, even when the client gave up waiting for the answer meanwhile.
    let body: Buffer;
    try {
      body = await readBody(req);
    } catch {
      // the client went away before the request was all there: there is nothing to handle
      return;
    }
    const era = resets;
    if (frozen) await frozen.gate;
    // a reset stands for a fresh instance: what the old one held never happened
    if (era !== resets) {
      req.socket.destroy();
      return;
    }
    if (!options.cors && otherOrigin(req)) {
      send(res, 403, { "Content-Type": "text/plain; charset=utf-8" }, "403: Forbidden");
      return;
    }
    if (method === "OPTIONS") {
      send(res, 200, {
        "Access-Control-Allow-Methods": "POST, GET, DELETE, PUT, OPTIONS, PATCH",
        "Access-Control-Allow-Headers": "Content-Type, Authorization",
        "Access-Control-Allow-Credentials": "true",
        "Content-Length": "0",
      });
      return;
    }
    const path = url.pathname.replace(/^\/api(?=\/)/, "");
    const key = `${method} ${path}`;
    const failure = fake.script.failures.find((f) => f.count > 0 && f.match.test(key));
    if (failure) {
      failure.count -= 1;
      if (failure.status === undefined) {
        req.socket.destroy();
        return;
      }
      send(
        res,
        failure.status,
        { "Content-Type": "text/plain" },
        failure.body ?? `${failure.status} Bad Gateway`,
      );
      return;
    }
    const parsed = (): unknown => {
      try {
        return body.length ? JSON.parse(body.toString("utf8")) : {};
      } catch {
        return undefined;
      }
    };

    if (method === "GET" && path === "/system_stats") {
      const hold = fake.script.statsHold;
      if (hold) await hold;
      const { vram } = fake.script;
      if (fake.script.statsStatus !== 200)
        return json(res, fake.script.statsStatus, { error: "unauthorized" });
      return json(res, 200, {
        system: { os: "posix", comfyui_version: "0.3.64" },
        devices: [{ name: "cuda:0", type: "cuda", vram_total: vram.total, vram_free: vram.free }],
      });
    }
    if (method === "POST" && path === "/free") {
      fake.frees.push(parsed());
      return empty(res);
    }
    if (method === "POST" && path === "/prompt") {
      const b = parsed();
      if (!isRec(b) || Object.keys(b).some((k) => !PROMPT_BODY_KEYS.has(k))) return crash(res);
      if (!("prompt" in b))
        return json(res, 400, {
          error: {
            type: "no_prompt",
            message: "No prompt provided",
            details: "No prompt provided",
            extra_info: {},
          },
          node_errors: {},
        });
      const workflow = b.prompt;
      // a UI-format workflow is not a record of nodes: the server falls over on it
      if (!isRec(workflow) || Array.isArray(workflow.nodes) || Array.isArray(workflow.links))
        return crash(res);
      // the number moves on for every prompt that gets this far, refused or not
      number += 1;
      const own = b.front ? -number : typeof b.number === "number" ? b.number : number;
      if (fake.script.refusal)
        return json(res, fake.script.refusal.status, fake.script.refusal.body);
      const refused = validatePrompt(workflow, fake.script.nodes, hasInput);
      if (refused) return json(res, refused.status, refused.body);
      ids += 1;
      const id =
        typeof b.prompt_id === "string" && b.prompt_id
          ? b.prompt_id
          : `${fake.script.promptIdPrefix}${ids}`;
      const outcomes = fake.script.outcomes;
      const outcome = outcomes[Math.min(fake.prompts.length, outcomes.length - 1)] ?? {
        kind: "done",
      };
      fake.prompts.push({
        id,
        body: b as ComfyFake["prompts"][number]["body"],
      });
      queue.push({
        id,
        number: own,
        outcome,
        workflow: workflow as Record<string, unknown>,
        outputsToRun: Object.keys(workflow).filter(
          (n) => fake.script.nodes[(workflow[n] as { class_type: string }).class_type]?.output,
        ),
        clientId: typeof b.client_id === "string" ? b.client_id : "",
        steps: fake.script.runningPolls,
        phase: "pending",
      });
      startNext();
      return json(res, 200, { prompt_id: id, number: own, node_errors: {} });
    }
    const one = /^\/history\/(.+)$/.exec(path);
    if (method === "GET" && (one || path === "/history")) {
      step();
      if (one) {
        const id = decodeURIComponent(one[1]);
        const entry = history.get(id);
        return json(res, 200, entry ? { [id]: entry } : {});
      }
      const max = Number(url.searchParams.get("max_items") ?? Infinity);
      return json(res, 200, Object.fromEntries([...history].slice(0, max)));
    }
    if (method === "POST" && path === "/history") {
      const b = parsed();
      if (isRec(b) && b.clear) history.clear();
      if (isRec(b) && Array.isArray(b.delete))
        for (const id of b.delete) history.delete(String(id));
      return empty(res);
    }
    if (method === "GET" && path === "/queue") {
      return json(res, 200, {
        queue_running: queue.filter((s) => s.phase !== "pending").map(queueEntry),
        queue_pending: pending().map(queueEntry),
      });
    }
    if (method === "GET" && path === "/features") {
      return json(res, 200, {
        supports_preview_metadata: true,
        max_upload_size: fake.script.maxUploadSize,
      });
    }
    if (method === "GET" && path === "/prompt") {
      return json(res, 200, { exec_info: { queue_remaining: queue.length } });
    }
    if (method === "POST" && path === "/queue") {
      const b = parsed();
      const doomed = isRec(b) && Array.isArray(b.delete) ? b.delete.map(String) : [];
      fake.queueDeletes.push(doomed);
      // only waiting prompts are taken off; the running one goes on to its end
      const drop = (s: PromptState) =>
        s.phase === "pending" && (doomed.includes(s.id) || (isRec(b) && !!b.clear));
      queue = queue.filter((s) => !drop(s));
      return empty(res);
    }
    if (method === "POST" && path === "/interrupt") {
      const b = parsed();
      fake.interrupts.push(b);
      const current = running();
      const only = isRec(b) && typeof b.prompt_id === "string" ? b.prompt_id : null;
      if (current && (only === null || only === current.id)) {
        if (fake.script.lateInterrupt && current.outcome.kind !== "running") {
          finish(current, current.outcome);
          startNext();
        } else current.phase = "stop";
      }
      return empty(res);
    }
    if (method === "POST" && path === "/upload/image") {
      const upload = parseMultipart(body, String(req.headers["content-type"] ?? ""));
      // the server's body limit answers before anything is read, in aiohttp's plain words
      if (body.length > fake.script.maxUploadSize)
        return send(
          res,
          413,
          { "Content-Type": "text/plain; charset=utf-8" },
          `Maximum request body size ${fake.script.maxUploadSize} exceeded, actual body size ${body.length}`,
        );
      if (!upload || upload.fileField !== "image") return empty(res, 400);
      fake.uploads.push(upload);
      if (fake.script.uploadStatus !== 200)
        return json(res, fake.script.uploadStatus, { error: "disk full" });
      const type = upload.fields.type || "input";
      const subfolder = upload.fields.subfolder ?? "";
      const overwrite = ["true", "1"].includes((upload.fields.overwrite ?? "").toLowerCase());
      let filename = upload.filename;
      if (!overwrite) {
        const dot = filename.lastIndexOf(".");
        const [stem, ext] =
          dot > 0 ? [filename.slice(0, dot), filename.slice(dot)] : [filename, ""];
        for (let i = 1; ; i++) {
          const there = files.get(fileKey({ type, subfolder, filename }));
          if (!there || there.bytes.equals(upload.bytes)) break;
          filename = `${stem} (${i})${ext}`;
        }
      }
      putFile({ type, subfolder, filename }, upload.bytes);
      return json(res, 200, { name: filename, subfolder, type });
    }
    if (method === "GET" && path === "/view") {
      const filename = url.searchParams.get("filename") ?? "";
      if (filename.includes("..")) return empty(res, 400);
      const found = files.get(
        fileKey({
          filename,
          subfolder: url.searchParams.get("subfolder") ?? "",
          type: url.searchParams.get("type") || "output",
        }),
      );
      if (!found) return send(res, 404, { "Content-Type": "text/plain" }, "404: Not Found");
      return send(res, 200, { "Content-Type": found.type }, found.bytes);
    }
    send(res, 404, { "Content-Type": "text/plain" }, "404: Not Found");
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = (server.address() as AddressInfo).port;
  fake.base = `http://127.0.0.1:${port}`;
  fake.close = () =>
    new Promise<void>((resolve) => {
      // requests held by a freeze are cut with their connections, never answered
      server.closeAllConnections?.();
      server.close(() => resolve());
    });
  return fake;
}
