// Runs a ComfyUI workflow on the user's instance pool: prepares the node's values, takes the
// machines in round-robin order, frees a machine that ran out of video memory and tries it
// once more, and moves on to the next machine when one fails.
import { logBreadcrumb, logError } from "../../frame/logging/logStore";
import { getParamKeys } from "../catalogue/configLoader";
import { readPool, type PoolInstance } from "../catalogue/instancePool";
import { findModel } from "../catalogue/modelRegistry";
import { providerKey } from "../catalogue/providerKeys";
import { AUTODL_PROVIDER, autodlServiceUrl, listAutodlInstances } from "./autodlCloud";
import { POOL_HOST_TEXTS as HOST_T } from "./cloudTexts";
import { XGY_PROVIDER, listXgyInstances } from "./xiangongyun";
import {
  COMFY_SOURCE,
  cancelPrompt,
  comfyRequest,
  freeInstanceMemory,
  isInterruptedError,
  isRecord,
  isWorkflowFaultError,
  markLogged,
  newPromptId,
  pollComfyHistory,
  probeInstance,
  savedOutputs,
  submitPrompt,
  type ComfyError,
} from "./client";
import { abortError } from "./poll";
import { uploadInputFile } from "./upload";
import { POOL_TIMING } from "./poolTiming";
import { closeWatch, openWatch, watchUnanswered } from "./unansweredWatch";
import { applyMapping, mappingHas, mappingTargets } from "./mapping";
import {
  describeExecutedOutputs,
  expectedOutputs,
  listOutputNodes,
  outputMediaUrls,
  outputTexts,
  summarizeOutputs,
  tagOutputPrefixes,
  unforeseenOutputs,
} from "./outputs";
import { POOL_TEXTS as T } from "./texts";
import {
  analyzeWorkflow,
  injectParams,
  isApiFormatWorkflow,
  isUiFormatWorkflow,
  normalizeLinks,
  normalizeModelPaths,
  type ApiWorkflow,
} from "./workflow";
import { makePlaceholderPng, makeSilentWav } from "../adapters/placeholders";

type Rec = Record<string, unknown>;

export const LOCAL_MODEL_PREFIX = "local:";

export { POOL_TIMING } from "./poolTiming";
export { stopWatchesForTests } from "./unansweredWatch";

type RunPhase =
  | "probing"
  | "uploading"
  | "submitting"
  | "running"
  | "waiting"
  | "freeing"
  | "switching"
  | "failed"
  | "done";

export interface RunInfo {
  providerId: string;
  instanceId: string;
  instanceName: string;
  baseUrl: string;
  attempt: number;
  poolSize: number;
  phase: RunPhase;
  failedName?: string;
  error?: string;
  /** With "waiting": when the machine last answered (ms), the line having gone silent since. */
  lastAnswerAt?: number;
}

/**
 * A result a machine brought beside the run's own: a copy of the prompt it ran anyway after the
 * run had moved on (it woke, its line came back). It is the user's, paid for: it is kept.
 */
export interface LateResult {
  baseUrl: string;
  promptId: string;
  /** File URLs, or one text when the run wanted text. */
  result: string[] | string;
}

interface SubmittedPrompt {
  promptId: string;
  baseUrl: string;
  name: string;
}

export interface PoolRunOptions {
  name: string;
  api: ApiWorkflow;
  prompt?: string;
  params?: Rec;
  refImage?: string | null;
  refImages?: Array<string | null | undefined> | null;
  refVideos?: Array<string | null | undefined> | null;
  refAudios?: Array<string | null | undefined> | null;
  mapping?: unknown;
  wantText?: boolean;
  signal?: AbortSignal | null;
  onInfo?: (info: RunInfo) => void;
  onQueue?: (position: number | null) => void;
  onSubmitParams?: (pairs: Array<[string, unknown]>) => void;
  onWorkflowSubmitted?: (submitted: SubmittedPrompt) => void;
  /** A submitted prompt that will not bring the result: its pending task can go at once. */
  onWorkflowDropped?: (dropped: { promptId: string; baseUrl: string }) => void;
  /** A second copy's result, after the run's own result landed (or the run ended). */
  onLateResult?: (late: LateResult) => void;
  onProgress?: (percent: number) => void;
}

// Each page starts its turn at a machine of its own: pages opened together all began at the
// first one, and with equal loads every one of their first runs queued there.
let roundRobin = Math.floor(Math.random() * 1_000_000);

export function resetRoundRobinForTests(): void {
  roundRobin = 0;
}

/** The stored pool; else, for this run only, the first running machine a host lists. */
export async function resolvePool(signal?: AbortSignal | null): Promise<PoolInstance[]> {
  const stored = readPool();
  if (stored.length > 0) return stored;
  if (providerKey(XGY_PROVIDER)) {
    const listed = await listXgyInstances(signal);
    const running = listed.find((i) => i.status === "running" && i.baseUrl);
    if (running)
      return [
        {
          providerId: XGY_PROVIDER,
          instanceId: running.id,
          name: running.name,
          baseUrl: running.baseUrl,
        },
      ];
    if (listed.length > 0) throw new Error(HOST_T.xgyAllOff);
  }
  if (providerKey(AUTODL_PROVIDER)) {
    const listed = await listAutodlInstances();
    const running = listed.find((i) => i.status === "running");
    if (running) {
      const baseUrl = await autodlServiceUrl(running);
      return [{ providerId: AUTODL_PROVIDER, instanceId: running.id, name: running.name, baseUrl }];
    }
    if (listed.length > 0) throw new Error(HOST_T.autodlAllOff);
  }
  throw new Error(T.noPool);
}

export function isOutOfMemory(error: unknown): boolean {
  const text =
    error && typeof error === "object" && "message" in error
      ? String((error as Error).message)
      : String(error);
  // "oom" only as a word of its own (CUDA_OOM, OOM killer): "boom" or "room" is no reason
  // to free a machine and pay for the same failing prompt twice
  return /out of memory|cuda.*memory|allocation.*(fail|exceed)|(?<![a-z])oom(?![a-z])/i.test(text);
}

async function freeWithTimeout(base: string, signal?: AbortSignal | null): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, POOL_TIMING.freeTimeoutMs);
  });
  try {
    await Promise.race([freeInstanceMemory(base, signal).catch(() => undefined), limit]);
  } finally {
    clearTimeout(timer);
  }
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

type Kind = "image" | "video" | "audio";
const KIND_KEY: Record<Kind, string> = {
  image: "ref_image",
  video: "ref_video",
  audio: "ref_audio",
};

interface Prepared {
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

function prepare(options: PoolRunOptions): Prepared {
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

async function runOnce(
  machine: PoolInstance,
  prep: Prepared,
  options: PoolRunOptions,
  report: Reporter,
  onUnanswered: (promptId: string, sent: ApiWorkflow) => void,
  last: boolean,
): Promise<string[] | string> {
  const { signal } = options;
  const base = machine.baseUrl;
  report("probing");
  await probeInstance(base, signal);

  const uploaded: Record<Kind, string[]> = { image: [], video: [], audio: [] };
  for (const kind of ["image", "video", "audio"] as Kind[]) {
    if (prep.refs[kind].length === 0) continue;
    report("uploading");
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

  report("submitting");
  // The id is chosen here so that a submission the machine never answered can still be found
  // there; the save nodes name their files after it, so that they can be found too.
  const chosen = newPromptId();
  const sent = tagOutputPrefixes(submitted, chosen.slice(0, 8));
  let promptId = chosen;
  // set while the machine is silent: when it last answered
  let silentSince: number | undefined;
  const submitStarted = Date.now();
  try {
    promptId = await submitPrompt(base, sent, signal, chosen);
  } catch (error) {
    if (signal?.aborted) void cancelPrompt(base, chosen);
    else if ((error as ComfyError)?.comfyUnansweredPromptId) {
      if (!last) {
        onUnanswered(chosen, sent);
        throw error;
      }
      // No other machine is left to run it: the submission may wait in this one's buffer,
      // so the run waits for the machine under the id it chose.
      silentSince = submitStarted;
    }
    if (silentSince === undefined) throw error;
  }
  options.onSubmitParams?.(changedInputs(prep.before, submitted));
  options.onWorkflowSubmitted?.({ promptId, baseUrl: base, name: prep.name });
  let cancelled = false;
  // a position still shown for a prompt taken back would be stale
  let queueReported = false;
  const cancel = () => {
    if (cancelled) return;
    cancelled = true;
    void cancelPrompt(base, promptId);
  };
  signal?.addEventListener("abort", cancel, { once: true });
  try {
    if (silentSince === undefined) report("running");
    else report("waiting", { lastAnswerAt: silentSince });
    let lastEntry: Rec | null = null;
    let outputs: Rec;
    try {
      outputs = await pollComfyHistory(base, promptId, {
        signal,
        intervalMs: POOL_TIMING.pollIntervalMs,
        workflowJson: sent,
        workflowName: prep.name,
        promptNodeId: prep.analysis.promptNodeId,
        onQueue: (position) => {
          queueReported = position !== null;
          options.onQueue?.(position);
        },
        onEntry: (entry) => (lastEntry = entry),
        // the last machine is waited for however long it stays silent: only a stop ends that
        waitWhenSilent: last,
        silentSince,
        onSilent: (at) => report("waiting", { lastAnswerAt: at }),
        onHeard: () => report("running"),
      });
    } catch (error) {
      // A history cleared by someone else looks like a prompt that never ran: the files it
      // wrote tell the two apart before the prompt is paid for again on another machine.
      if (!(error as ComfyError)?.comfyGone) throw error;
      const found = await savedOutputs(base, expectedOutputs(sent), signal);
      if (!found) {
        // Previews and texts cannot be looked for by name: the prompt may have run and been
        // paid for, so whether to pay for it again is the user's to say.
        const unseen = unforeseenOutputs(sent);
        if (unseen.length > 0) {
          const ask: ComfyError = new Error(T.historyGoneAsk(unseen.join(", ")));
          ask.comfyAskUser = true;
          throw markLogged(ask);
        }
        throw error;
      }
      outputs = found;
    }
    return resultOf(base, outputs, lastEntry, sent, options, report);
  } catch (error) {
    if (!signal?.aborted && (error as ComfyError)?.comfyUnansweredPromptId) {
      // the machine answers nothing: what is sent to it now waits there with the prompt, so
      // the prompt is taken back (or its result taken) once it answers again
      cancelled = true;
      onUnanswered(promptId, sent);
    }
    // A prompt left behind keeps a machine busy and billing, and a reload would resume it.
    cancel();
    if (queueReported) options.onQueue?.(null);
    options.onWorkflowDropped?.({ promptId, baseUrl: base });
    throw error;
  } finally {
    signal?.removeEventListener("abort", cancel);
  }
}

/** The run's result from a finished prompt's outputs: its texts, or its file URLs. */
function resultOf(
  base: string,
  outputs: Rec,
  lastEntry: Rec | null,
  sent: ApiWorkflow,
  options: PoolRunOptions,
  report: Reporter,
): string[] | string {
  if (options.wantText) {
    const texts = outputTexts(outputs);
    if (texts.length === 0) throw new Error(T.noText);
    report("done");
    return texts.join("\n\n");
  }
  const urls = outputMediaUrls(base, outputs);
  if (urls.length === 0) {
    const submittedOutputNodes = listOutputNodes(sent);
    const executedOutputNodes = describeExecutedOutputs(lastEntry, sent);
    logError(COMFY_SOURCE, T.noFilesLog, {
      instance: base,
      outputs,
      submittedOutputNodes,
      executedOutputNodes,
      historyEntry: lastEntry,
    });
    throw markLogged(
      new Error(T.noFiles(submittedOutputNodes, executedOutputNodes, summarizeOutputs(outputs))),
    );
  }
  report("done");
  return urls;
}

/** How many prompts a machine has queued and running; a machine that does not say comes last. */
async function queueLoad(base: string, signal?: AbortSignal | null): Promise<number> {
  try {
    const { res, json } = await comfyRequest(
      `${base}/prompt`,
      "GET",
      undefined,
      signal,
      POOL_TIMING.loadMs,
    );
    const info = res.ok && isRecord(json) && isRecord(json.exec_info) ? json.exec_info : {};
    const n = info.queue_remaining;
    return typeof n === "number" && Number.isFinite(n) && n >= 0 ? n : Infinity;
  } catch (error) {
    if (signal?.aborted) throw error;
    return Infinity;
  }
}

/**
 * The machines in the order they are tried: the least busy first, and among equally busy
 * ones the page's turn, from `start`. The turn alone sent every page's first run to the
 * first machine, and a run behind two prompts while another machine stood idle.
 */
async function machineOrder(
  pool: PoolInstance[],
  start: number,
  signal?: AbortSignal | null,
): Promise<PoolInstance[]> {
  const turn = pool.map((_, i) => pool[(start + i) % pool.length]);
  if (turn.length < 2) return turn;
  const loads = await Promise.all(turn.map((m) => queueLoad(m.baseUrl, signal)));
  if (signal?.aborted) throw abortError();
  const busier = (a: number, b: number) => (a === b ? 0 : a < b ? -1 : 1);
  return turn
    .map((machine, i) => ({ machine, i, load: loads[i] }))
    .sort((a, b) => busier(a.load, b.load) || a.i - b.i)
    .map((x) => x.machine);
}

type Reporter = (phase: RunPhase, extra?: Partial<RunInfo>) => void;

const messageOf = (error: unknown): string =>
  error && typeof error === "object" && "message" in error
    ? String((error as Error).message)
    : String(error ?? "");

export async function runWorkflowOnPool(options: PoolRunOptions): Promise<string[] | string> {
  const prep = prepare(options);
  const pool = await resolvePool(options.signal);
  const size = pool.length;
  const start = roundRobin % size;
  roundRobin += 1;
  const order = await machineOrder(pool, start, options.signal);
  let lastError: unknown = null;
  // A result a machine brought after the run had left it (it woke and finished the prompt);
  // it ends the run, and the try under way elsewhere is stopped and taken back.
  let taken: {
    base: string;
    outputs: Rec;
    entry: Rec;
    sent: ApiWorkflow;
    report: Reporter;
  } | null = null;
  let settled = false;
  let succeeded = false;
  let tryController: AbortController | null = null;
  const won = <R>(result: R): R => {
    succeeded = true;
    return result;
  };
  const takeTaken = () => {
    const t = taken!;
    return resultOf(t.base, t.outputs, t.entry, t.sent, options, t.report);
  };
  // a copy that ends after the run has its result is handed on beside it, never dropped
  const keepLate = (
    base: string,
    promptId: string,
    found: { outputs: Rec; entry: Rec },
    sent: ApiWorkflow,
  ) => {
    let result: string[] | string;
    try {
      result = resultOf(base, found.outputs, found.entry, sent, options, () => {});
    } catch {
      return;
    }
    options.onLateResult?.({ baseUrl: base, promptId, result });
  };
  try {
    for (let step = 0; step < size; step++) {
      if (taken) return won(takeTaken());
      const machine = order[step];
      const display = machine.name || machine.instanceId || "";
      const info = {
        providerId: machine.providerId,
        instanceId: machine.instanceId,
        instanceName: display,
        baseUrl: machine.baseUrl,
        attempt: step + 1,
        poolSize: size,
      };
      const report: Reporter = (phase, extra = {}) =>
        options.onInfo?.({ ...info, phase, ...extra });
      const onUnanswered = (promptId: string, sent: ApiWorkflow) => {
        const watch = openWatch();
        // a stop takes back every copy of the run, the ones of silent machines included
        const onStop = () => {
          watch.abort();
          void cancelPrompt(machine.baseUrl, promptId);
        };
        if (options.signal?.aborted) onStop();
        else options.signal?.addEventListener("abort", onStop, { once: true });
        void watchUnanswered(machine.baseUrl, promptId, watch.signal, () => succeeded)
          .then((found) => {
            if (!found || options.signal?.aborted) return;
            if (!settled && !taken) {
              taken = { base: machine.baseUrl, ...found, sent, report };
              tryController?.abort();
              return;
            }
            keepLate(machine.baseUrl, promptId, found, sent);
          })
          .finally(() => {
            closeWatch(watch);
            options.signal?.removeEventListener("abort", onStop);
          });
      };
      let failure: unknown = null;
      for (let attemptOnMachine = 1; attemptOnMachine <= 2; attemptOnMachine++) {
        // a result brought while this machine was being freed ends the run before a retry
        if (taken) return won(takeTaken());
        const controller = new AbortController();
        tryController = controller;
        const onAbort = () => controller.abort();
        if (options.signal?.aborted) controller.abort();
        else options.signal?.addEventListener("abort", onAbort, { once: true });
        try {
          return won(
            await runOnce(
              machine,
              prep,
              { ...options, signal: controller.signal },
              report,
              onUnanswered,
              step === size - 1,
            ),
          );
        } catch (error) {
          if (options.signal?.aborted) throw error;
          if (taken) return won(takeTaken());
          if (
            isInterruptedError(error) ||
            isWorkflowFaultError(error) ||
            (error as ComfyError)?.comfyAskUser
          ) {
            // stopped on purpose on the instance, or refused for the workflow's own values:
            // the run ends here, since any other machine would do the same
            report("failed", { failedName: display, error: messageOf(error) });
            throw error;
          }
          failure = error;
          if (attemptOnMachine === 1 && isOutOfMemory(error)) {
            report("freeing");
            await freeWithTimeout(machine.baseUrl, options.signal);
            continue;
          }
          break;
        } finally {
          options.signal?.removeEventListener("abort", onAbort);
          tryController = null;
        }
      }
      const remaining = step < size - 1;
      report(remaining ? "switching" : "failed", {
        failedName: display,
        error: messageOf(failure),
      });
      if (size === 1) lastError = failure;
      else {
        const wrapped: ComfyError = new Error(T.machineFailed(display, messageOf(failure)));
        if ((failure as ComfyError)?.comfyMessages)
          wrapped.comfyMessages = (failure as ComfyError).comfyMessages;
        lastError = wrapped;
      }
    }
    if (taken) return won(takeTaken());
  } finally {
    settled = true;
  }
  const final: ComfyError =
    size === 1 && lastError instanceof Error
      ? (lastError as ComfyError)
      : new Error(T.poolFailed(size, messageOf(lastError)));
  if (!final.__kelboLogged) {
    logError(COMFY_SOURCE, final, { workflow: prep.name, workflowJson: prep.api, attempts: size });
    final.__kelboLogged = true;
  }
  throw final;
}
