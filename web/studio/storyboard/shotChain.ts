// A shot produced on the active canvas: its first frame, its video (with an optional line
// reading), and the tail frame a video ends on. Nodes go through the studio's run queue; every
// outcome is written back into the shot of the project that queued it, whatever is open then.
import { useAppStore } from "../../canvas/model/appStore";
import type { Chain } from "../../canvas/model/editingOps";
import type { Canvas, CanvasNode, Project } from "../../canvas/model/records";
import { invokeMedia, MEDIA_TMP_DIR, probeMedia } from "../../canvas/nodes/mediaTools";
import { saveFileBytes } from "../../canvas/storage/assets";
import { fsMkdir, fsReadFile, fsRemove } from "../../canvas/storage/fileAccess";
import { isDesktopShell } from "../../canvas/storage/modeFlags";
import { isSafeRelativePath, joinPath, projectPath } from "../../canvas/storage/paths";
import { studioWarn } from "../ai/studioAi";
import {
  findFreeSpot,
  focusChain,
  layoutRow,
  nodeBox,
  NODE_H,
  NODE_W,
  placeStudioChain,
} from "../gen/canvasChains";
import { pickStepModel, readStepDefaults, sizeParamsFor } from "../gen/modelChoice";
import { enqueueNodeRuns, type NodeRunOutcome } from "../model/nodeRunQueue";
import type { Shot, Studio } from "../model/studioTypes";
import { shotVoice, voiceSampleOf } from "../model/studioText";
import {
  audioModelFor,
  buildShotChain,
  episodeNumber,
  fillSpecPrompts,
  firstOutputFile,
  nodeHasOutput,
  shotChainNodes,
  shotLabel,
  shotRefs,
  videoModelFirstLast,
  videoModelFor,
  videoRefs,
  type NodeSpec,
  type ShotOptions,
} from "./shotRefs";
import {
  episodeFrameNodes,
  episodeShots,
  cornerOf,
  nodeOn,
  relayoutFrames,
  studioOfProject,
  TAIL_GAP,
  type Point,
} from "./frameGrid";
import { SHOT_TEXTS as T } from "./shotTexts";
import {
  audioOutcomePatch,
  frameOutcomePatch,
  outputFile,
  videoOutcomePatch,
} from "./shotOutcomes";

type Dict = Record<string, unknown>;

// Layout of a shot chain on the canvas.
const VIDEO_DX = -246;
const VIDEO_ROW_H = 340;
const AUDIO_DX = -324;
const LINE_DX = -570;
const TAIL_GRAB_BEFORE_END = 0.05;

const WEB_OUTPUT = /^(https?:|data:|blob:|asset:)/i;

interface Context {
  project: Project;
  canvas: Canvas;
  studio: Studio;
  shot: Shot;
}

/** The active project, its active canvas and the shot, read afresh; null when one is missing. */
function readContext(shotId: string): Context | null {
  const s = useAppStore.getState();
  const project = s.getActiveProject();
  const canvas = s.getActiveCanvas();
  const studio = studioOfProject(project);
  const shot = studio?.shots?.find((x) => x.id === shotId);
  if (!project || !canvas || !studio || !shot) return null;
  return { project, canvas, studio, shot };
}

/** Writes into the shot of the given project; a project no longer loaded gets nothing. */
function patchShotOf(
  projectId: string,
  shotId: string,
  patch: Partial<Shot> | ((shot: Shot) => Partial<Shot>),
): void {
  const s = useAppStore.getState();
  if (!s.projects.some((p) => p.id === projectId)) {
    console.info(T.lateWriteDropped, shotId);
    return;
  }
  s.updateStudioOf(projectId, (studio) => ({
    shots: studio.shots.map((x) =>
      x.id === shotId ? { ...x, ...(typeof patch === "function" ? patch(x) : patch) } : x,
    ),
  }));
}

const groupOn = (canvas: Canvas, id: string | null | undefined) =>
  !!id && canvas.groups.some((g) => g.id === id);

function namedGroup(canvas: Canvas, name: string): Chain["group"] {
  const found = canvas.groups.find((g) => g.kind === "normal" && g.name === name);
  return found ? { id: found.id } : { name, kind: "normal" };
}

function frameGroup(canvas: Canvas, studio: Studio, shot: Shot): Chain["group"] {
  const owner = episodeShots(studio, shot.episodeId).find((s) => groupOn(canvas, s.chainGroupId));
  if (owner?.chainGroupId) return { id: owner.chainGroupId };
  return namedGroup(canvas, T.frameGroup(episodeNumber(studio, shot.episodeId)));
}

function videoGroup(canvas: Canvas, studio: Studio, shot: Shot): Chain["group"] {
  for (const s of episodeShots(studio, shot.episodeId)) {
    const video = shotChainNodes(s, canvas).video;
    if (video?.groupId && groupOn(canvas, video.groupId)) return { id: video.groupId };
  }
  return namedGroup(canvas, T.videoGroup(episodeNumber(studio, shot.episodeId)));
}

const toChainNode = (spec: NodeSpec) => ({
  key: spec.key,
  type: spec.type,
  title: spec.title,
  position: spec.position,
  prompt: spec.prompt,
  params: spec.params,
});

const refNodeIds = (spec: NodeSpec | null | undefined) =>
  (spec?.refs ?? []).filter((r) => r.kind !== "audio" && r.nodeId).map((r) => r.nodeId);

const paramsDiffer = (a: Dict, b: Dict) => JSON.stringify(a) !== JSON.stringify(b);

const queuedPatch: Partial<Shot> = { status: "queued", error: "" };

// ---- first frame ----

export interface FrameResult {
  frameId: string;
  groupId: string | null;
  done: Promise<unknown>;
}

/** Whether the shot's card is still on the canvas on screen (an undo or a delete may take it). */
export function shotCardOnCanvas(shotId: string): boolean {
  const ctx = readContext(shotId);
  if (!ctx) return false;
  const { canvas, shot } = ctx;
  return groupOn(canvas, shot.chainGroupId) && !!shotChainNodes(shot, canvas).frame;
}

/**
 * Puts a shot's frame card back on the canvas after an undo or a delete took it, with the
 * shot's picture as its result: nothing is run, nothing is paid for again.
 */
export function placeShotCardAgain(shotId: string): string | null {
  const ctx = readContext(shotId);
  if (!ctx) return null;
  const { project, shot } = ctx;
  const card = insertFrameCard(ctx, {});
  if (!card) return null;
  const picture = shot.refs[0];
  if (picture)
    useAppStore.getState().updateNode(card.frameId, {
      status: "succeeded",
      output: [picture],
      artifacts: [{ p: picture, t: Date.now() }],
    });
  patchShotOf(project.id, shot.id, {
    chainGroupId: card.groupId,
    chainNodeIds: { frame: card.frameId, video: null, audio: null, tail: shot.chainNodeIds?.tail },
  });
  return card.groupId;
}

/** A new frame card for the shot, in the episode's grid; null (told) without a picture model. */
function insertFrameCard(ctx: Context, options: ShotOptions) {
  const store = useAppStore.getState();
  const { canvas, studio, shot } = ctx;
  const chain = buildShotChain({ shot, studio, canvas, options, only: "frame" });
  if (!chain?.frameSpec) {
    store.showToast(T.noImageModel);
    return null;
  }
  const [spec] = fillSpecPrompts([chain.frameSpec]);
  const corner = cornerOf(episodeFrameNodes(canvas, studio, shot.episodeId).map((x) => x.node));
  const at = corner ?? placeStudioChain(canvas, studio);
  const result = store.insertChain({
    nodes: [toChainNode({ ...spec, position: at })],
    group: frameGroup(canvas, studio, shot),
  });
  const frameId = result?.ids.frame;
  if (!result || !frameId) return null;
  return { result, spec, at, frameId, groupId: result.groupId };
}

export async function generateShotFrame(input: {
  shotId: string;
  options?: ShotOptions;
  awaitDone?: boolean;
}): Promise<FrameResult | null> {
  const ctx = readContext(input.shotId);
  if (!ctx) return null;
  const store = useAppStore.getState();
  const options = input.options ?? {};
  const { project, canvas, studio, shot } = ctx;
  if (studio.projectConfig?.gen_mode === "ref") {
    store.showToast(T.refMode);
    return null;
  }
  const label = shotLabel(shot);
  let frameId: string;
  let groupId: string | null;
  const existing = shotChainNodes(shot, canvas).frame;
  if (existing) {
    const params: Dict = { ...(existing.params ?? {}), ...(options.params ?? {}) };
    if (options.model) params.model = options.model;
    const patch: Partial<CanvasNode> = {};
    if (paramsDiffer(params, existing.params ?? {})) patch.params = params;
    if (options.prompt) patch.prompt = options.prompt;
    if (Object.keys(patch).length > 0) store.updateNode(existing.id, patch);
    const set = shotRefs({
      shot,
      studio,
      canvas,
      model: String(params.model ?? ""),
      mode: "frame",
      consistency: options.consistency,
    });
    if (set.refs.length > 0)
      store.syncRefEdges(
        existing.id,
        set.refs.map((r) => r.nodeId),
      );
    patchShotOf(project.id, shot.id, queuedPatch);
    frameId = existing.id;
    groupId = shot.chainGroupId;
  } else {
    const card = insertFrameCard(ctx, options);
    if (!card) return null;
    const { result, spec, at } = card;
    frameId = card.frameId;
    groupId = card.groupId;
    patchShotOf(project.id, shot.id, {
      ...queuedPatch,
      chainGroupId: groupId,
      chainNodeIds: { frame: frameId, video: null, audio: null, tail: shot.chainNodeIds?.tail },
    });
    if (groupId) relayoutFrames(project.id, shot.episodeId, groupId, at);
    const refs = refNodeIds(spec);
    if (refs.length > 0) useAppStore.getState().syncRefEdges(frameId, refs);
    focusChain(result);
  }
  const done = enqueueNodeRuns(
    [{ projectId: project.id, canvasId: canvas.id, nodeId: frameId, label: T.frameTitle(label) }],
    {
      retry: 1,
      onDone: (_, outcome) =>
        patchShotOf(project.id, shot.id, (now) => frameOutcomePatch(now, outcome)),
    },
  );
  if (input.awaitDone) await done;
  return { frameId, groupId, done };
}

// ---- tail frame ----

/**
 * Whether a shot's video should end on a tail frame.
 * @public Read by its test through a module loaded afresh.
 */
export function tailWanted(studio: Studio, shot: Shot, options: ShotOptions = {}): boolean {
  if (studio.projectConfig?.gen_mode === "ref" || shot.segmentBreak) return false;
  const model = videoModelFor(studio, options);
  if (!model) return false;
  return shot.needsEndFrame === true || videoModelFirstLast(studio, options, model);
}

const frameStepModel = (studio: Studio) =>
  readStepDefaults(studio, "frame").model ||
  pickStepModel("frame", "image", { explicit: studio.projectConfig?.imageModelId ?? "" });

function rightOf(node: CanvasNode): Point {
  const box = nodeBox(node);
  return { x: box.x + (box.w || NODE_W) + TAIL_GAP, y: box.y };
}

/**
 * Where a tail picture goes: beside the node it follows, or the first row below that spot no
 * card covers. Beside a video the spot falls on the episode's first frame, and beside a first
 * frame on the next shot's: a tail there hides that picture under its own.
 */
function tailSpot(canvas: Canvas, node: CanvasNode): Point {
  const spot = rightOf(node);
  const boxes = canvas.nodes.map((n) => nodeBox(n));
  const covered = (y: number) =>
    boxes.some(
      (b) => spot.x < b.x + b.w && b.x < spot.x + NODE_W && y < b.y + b.h && b.y < y + NODE_H,
    );
  const step = nodeBox(node).h + TAIL_GAP;
  let y = spot.y;
  for (let i = 0; i < canvas.nodes.length && covered(y); i++) y += step;
  return { x: spot.x, y };
}

async function runAndWait(projectId: string, canvasId: string, nodeId: string, label: string) {
  let outcome: NodeRunOutcome | null = null;
  await enqueueNodeRuns([{ projectId, canvasId, nodeId, label }], {
    retry: 1,
    onDone: (_, o) => (outcome = o),
  });
  return outcome as NodeRunOutcome | null;
}

/** A tail picture made from the shot's own end-frame description, or "" when none comes. */
async function endFrameTail(ctx: Context, text: string, model: string): Promise<string> {
  const { project, canvas, studio, shot } = ctx;
  const store = useAppStore.getState();
  const label = shotLabel(shot);
  const recorded = nodeOn(canvas, shot.chainNodeIds?.tail);
  let nodeId: string;
  if (recorded && typeof recorded.params?.srcEndFrame === "string" && !recorded.isUpload) {
    if (nodeHasOutput(recorded) && recorded.params.srcEndFrame === text) return recorded.id;
    store.updateNode(recorded.id, {
      prompt: text,
      params: { ...recorded.params, model, srcEndFrame: text },
      isUpload: false,
    });
    nodeId = recorded.id;
  } else {
    const frame = nodeOn(canvas, shotChainNodes(shot, canvas).frame?.id);
    const result = store.insertChain({
      nodes: [
        {
          key: "tail",
          type: "image",
          title: T.tailTitle(label),
          position: frame
            ? tailSpot(store.getActiveCanvas() ?? canvas, frame)
            : findFreeSpot(canvas),
          prompt: text,
          params: {
            ...readStepDefaults(studio, "frame").params,
            ...sizeParamsFor(model),
            model,
            srcEndFrame: text,
          },
        },
      ],
    });
    if (!result?.ids.tail) return "";
    nodeId = result.ids.tail;
    patchShotOf(project.id, shot.id, (now) => ({
      chainNodeIds: {
        frame: now.chainNodeIds?.frame ?? null,
        video: now.chainNodeIds?.video ?? null,
        audio: now.chainNodeIds?.audio ?? null,
        tail: nodeId,
      },
    }));
  }
  await runAndWait(project.id, canvas.id, nodeId, T.tailTitle(label));
  const after = useAppStore
    .getState()
    .projects.find((p) => p.id === project.id)
    ?.canvases.find((c) => c.id === canvas.id)
    ?.nodes.find((n) => n.id === nodeId);
  return after && nodeHasOutput(after) ? nodeId : "";
}

/**
 * The last frame of the previous shot's video, grabbed into the project as a picture node.
 * Only a file inside the project folder is read: a stored absolute, UNC or climbing path would
 * let a project from elsewhere turn any readable file into one of its assets.
 */
async function grabPreviousTail(ctx: Context, prev: Shot): Promise<string> {
  if (!isDesktopShell) return "";
  const { project, canvas } = ctx;
  const video = shotChainNodes(prev, canvas).video;
  const output = firstOutputFile(video);
  if (!video || !output || WEB_OUTPUT.test(output)) return "";
  const dir = useAppStore.getState().projectDirs[project.id];
  if (!dir) return "";
  if (!isSafeRelativePath(output)) {
    studioWarn(T.tailPathRefused, output);
    return "";
  }
  let src: string;
  try {
    src = projectPath(dir, output);
  } catch {
    studioWarn(T.tailPathRefused, output);
    return "";
  }
  const tmpDir = joinPath(dir, MEDIA_TMP_DIR);
  const tmp = joinPath(tmpDir, `${Date.now().toString(36)}-tail.png`);
  let wrote = false;
  try {
    const { durationSec } = await probeMedia(src);
    if (!(durationSec > 0)) return "";
    await fsMkdir(tmpDir);
    wrote = true;
    await invokeMedia("media_capture_frame", {
      src,
      dst: tmp,
      timeSec: Math.max(0, durationSec - TAIL_GRAB_BEFORE_END),
    });
    const bytes = await fsReadFile(tmp);
    const s = useAppStore.getState();
    if (s.activeProjectId !== project.id || s.getActiveCanvas()?.id !== canvas.id) return "";
    const live = nodeOn(s.getActiveCanvas()!, video.id) ?? video;
    const prevLabel = shotLabel(prev);
    const title = T.tailTitle(prevLabel);
    const result = s.insertChain({
      nodes: [
        { key: "tail", type: "image", title, position: tailSpot(s.getActiveCanvas()!, live) },
      ],
    });
    const nodeId = result?.ids.tail;
    if (!nodeId) return "";
    const [path] = await saveFileBytes({
      projectDir: dir,
      canvasId: canvas.id,
      nodeId,
      title,
      files: [{ name: `${prevLabel}-tail.png`, bytes }],
      mediaType: "image",
    });
    if (!path) return "";
    useAppStore.getState().updateNode(nodeId, { output: path, isUpload: true });
    patchShotOf(project.id, prev.id, (now) => ({
      chainNodeIds: {
        frame: now.chainNodeIds?.frame ?? null,
        video: now.chainNodeIds?.video ?? null,
        audio: now.chainNodeIds?.audio ?? null,
        tail: nodeId,
      },
    }));
    return nodeId;
  } catch (error) {
    studioWarn(T.tailGrabFailed, error);
    return "";
  } finally {
    if (wrote) await fsRemove(tmp).catch(() => {});
  }
}

/**
 * The tail picture node of a shot's video: its own end frame, else the previous shot's tail.
 * @public Read by its test through a module loaded afresh.
 */
export async function resolveTailFrame(input: { shot: Shot; studio: Studio }): Promise<string> {
  const s = useAppStore.getState();
  const project = s.getActiveProject();
  const canvas = s.getActiveCanvas();
  if (!project || !canvas) return "";
  const { shot, studio } = input;
  const ctx: Context = { project, canvas, studio, shot };
  const text = String(shot.endFrame ?? "").trim();
  if (text) {
    const model = frameStepModel(studio);
    if (model) return endFrameTail(ctx, text, model);
  }
  const earlier = episodeShots(studio, shot.episodeId).filter(
    (x) => x.id !== shot.id && (x.index || 0) < (shot.index || 0),
  );
  const prev = earlier[earlier.length - 1];
  if (!prev) return "";
  const prevTail = nodeOn(canvas, prev.chainNodeIds?.tail);
  if (prevTail && nodeHasOutput(prevTail)) return prevTail.id;
  return grabPreviousTail(ctx, prev);
}

// ---- video ----

export interface VideoResult {
  videoId: string;
  done: Promise<unknown>;
}

export async function generateShotVideo(input: {
  shotId: string;
  options?: ShotOptions;
  awaitDone?: boolean;
}): Promise<VideoResult | null> {
  const first = readContext(input.shotId);
  if (!first) return null;
  const options = input.options ?? {};
  const refMode = first.studio.projectConfig?.gen_mode === "ref";
  const before = shotChainNodes(first.shot, first.canvas);
  if (!refMode) {
    const hasFrame = (first.shot.refs ?? [])[0] || nodeHasOutput(before.frame);
    if (!before.frame || !hasFrame) {
      useAppStore.getState().showToast(T.frameFirst);
      return null;
    }
  }
  const tail = tailWanted(first.studio, first.shot, options)
    ? await resolveTailFrame({ shot: first.shot, studio: first.studio })
    : "";
  // The tail may have taken a run: read everything again.
  const ctx = readContext(input.shotId);
  if (!ctx || ctx.project.id !== first.project.id || ctx.canvas.id !== first.canvas.id) return null;
  const { project, canvas, studio, shot } = ctx;
  const store = useAppStore.getState();
  const label = shotLabel(shot);
  const nodes = shotChainNodes(shot, canvas);
  let videoId: string;
  let audioId: string | null = null;
  let audioWanted = false;
  if (nodes.video) {
    const video = nodes.video;
    const params: Dict = { ...(video.params ?? {}), ...(options.params ?? {}) };
    if (options.model) params.model = options.model;
    const model = String(params.model ?? "");
    const { set, voices } = videoRefs({
      shot,
      studio,
      canvas,
      model,
      consistency: options.consistency,
      tailNodeId: tail,
    });
    if (voices.audios.length > 0) params.refAudios = [...voices.audios];
    else delete params.refAudios;
    const patch: Partial<CanvasNode> = {};
    if (paramsDiffer(params, video.params ?? {})) patch.params = params;
    if (options.prompt) patch.prompt = options.prompt;
    if (Object.keys(patch).length > 0) store.updateNode(video.id, patch);
    if (set.refs.length > 0)
      store.syncRefEdges(
        video.id,
        set.refs.map((r) => r.nodeId),
      );
    videoId = video.id;
    audioId = nodes.audio?.id ?? null;
    audioWanted = !!nodes.audio && voices.audios.length === 0;
    patchShotOf(project.id, shot.id, (now) => ({
      ...queuedPatch,
      chainNodeIds: {
        ...(now.chainNodeIds ?? { frame: null, video: null, audio: null }),
        frame: nodes.frame?.id ?? null,
        video: videoId,
        audio: audioId,
        tail: tail || now.chainNodeIds?.tail || null,
      },
    }));
  } else {
    const chain = buildShotChain({
      shot,
      studio,
      canvas,
      options: { ...options, tailNodeId: tail },
      only: "video",
    });
    if (!chain?.videoSpec) {
      store.showToast(T.noVideoModel);
      return null;
    }
    const specs = fillSpecPrompts(chain.specs);
    const frames = episodeFrameNodes(canvas, studio, shot.episodeId).map((x) => x.node);
    const corner = cornerOf(frames) ?? { x: 0, y: 0 };
    const p = Math.max(
      0,
      episodeShots(studio, shot.episodeId).findIndex((x) => x.id === shot.id),
    );
    const vx = corner.x + VIDEO_DX;
    const vy = corner.y + p * VIDEO_ROW_H;
    const dx: Record<string, number> = { video: 0, audio: AUDIO_DX, line: LINE_DX };
    const placed = specs.map((s) => ({ ...s, position: { x: vx + (dx[s.key] ?? 0), y: vy } }));
    const result = store.insertChain({
      nodes: placed.map(toChainNode),
      edges: chain.edges,
      group: videoGroup(canvas, studio, shot),
    });
    if (!result?.ids.video) return null;
    videoId = result.ids.video;
    audioId = result.ids.audio ?? null;
    audioWanted = !!audioId;
    const videoSpec = specs.find((s) => s.key === "video");
    const refs = refNodeIds(videoSpec);
    if (refs.length > 0) useAppStore.getState().syncRefEdges(videoId, refs);
    else if (nodes.frame) useAppStore.getState().linkNodes(nodes.frame.id, videoId);
    focusChain(result);
    patchShotOf(project.id, shot.id, {
      ...queuedPatch,
      chainNodeIds: {
        frame: nodes.frame?.id ?? null,
        video: videoId,
        audio: audioId,
        tail: tail || null,
      },
    });
  }
  const entries = [];
  const audioNode = audioId ? nodeOn(useAppStore.getState().getActiveCanvas()!, audioId) : null;
  if (audioId && audioWanted && audioNode?.status !== "succeeded")
    entries.push({
      projectId: project.id,
      canvasId: canvas.id,
      nodeId: audioId,
      label: T.audioTitle(label),
    });
  entries.push({
    projectId: project.id,
    canvasId: canvas.id,
    nodeId: videoId,
    label: T.videoTitle(label),
  });
  const done = enqueueNodeRuns(entries, {
    retry: 1,
    onDone: (entry, outcome) => {
      if (entry.nodeId === audioId) {
        // a reading without a file leaves the shot's earlier one
        if (outcome.status === "succeeded" && outputFile(outcome.output))
          patchShotOf(project.id, shot.id, (now) => audioOutcomePatch(now, outcome) ?? {});
        return;
      }
      patchShotOf(project.id, shot.id, (now) => videoOutcomePatch(now, outcome));
    },
  });
  if (input.awaitDone) await done;
  return { videoId, done };
}

// ---- a line reading outside the video chain ----

export async function readShotLines(input: {
  shotId: string;
}): Promise<{ ids: Record<string, string>; groupId: string | null } | null> {
  const ctx = readContext(input.shotId);
  if (!ctx) return null;
  const store = useAppStore.getState();
  const { project, canvas, studio, shot } = ctx;
  const text = (shot.utterances ?? [])
    .map((u) => String(u?.text ?? ""))
    .filter((t) => t.trim() !== "")
    .join("；");
  if (!text) {
    store.showToast(T.noLines);
    return null;
  }
  const voice = shotVoice(studio, shot);
  if (!voice) {
    store.showToast(T.noVoice);
    return null;
  }
  const model = audioModelFor(studio);
  if (!model) {
    store.showToast(T.noAudioModel);
    return null;
  }
  const label = shotLabel(shot);
  const row = layoutRow(placeStudioChain(canvas, studio), [
    { key: "line", type: "text", title: T.lineTitle(label), params: { text } },
    {
      key: "audio",
      type: "audio",
      title: T.audioTitle(label),
      params: { model, voice: voice.name, refAudio: voiceSampleOf(voice) },
    },
  ]);
  const result = store.insertChain({
    nodes: row,
    edges: [["line", "audio"]],
    group: { name: T.lineGroup(label), kind: "normal" },
  });
  if (!result?.ids.audio) return null;
  focusChain(result);
  void enqueueNodeRuns(
    [
      {
        projectId: project.id,
        canvasId: canvas.id,
        nodeId: result.ids.audio,
        label: T.audioTitle(label),
      },
    ],
    {
      retry: 1,
      onDone: (_, outcome) => {
        if (outcome.status !== "succeeded") return;
        patchShotOf(project.id, shot.id, (now) => audioOutcomePatch(now, outcome) ?? {});
      },
    },
  );
  return result;
}

// ---- batches ----

/** The project and canvas open now: a batch sends its shots only while these stay the open ones. */
function openCanvasKey(): string {
  const s = useAppStore.getState();
  return `${s.activeProjectId ?? ""}\n${s.getActiveCanvas()?.id ?? ""}`;
}

export interface BatchOutcome {
  shotId: string;
  ok: boolean;
  /**
   * Not sent: the project or canvas the batch was asked on was no longer the open one, and a
   * shot's cards are made on the open canvas only.
   */
  left: boolean;
}

export async function generateShotFrames(input: {
  shotIds: string[];
  options?: ShotOptions;
}): Promise<(BatchOutcome & { groupId: string | null })[]> {
  const asked = openCanvasKey();
  const out = [];
  for (const shotId of input.shotIds ?? []) {
    if (openCanvasKey() !== asked) {
      out.push({ shotId, ok: false, left: true, groupId: null });
      continue;
    }
    const r = await generateShotFrame({ shotId, options: input.options, awaitDone: true });
    out.push({ shotId, ok: !!r, left: false, groupId: r?.groupId ?? null });
  }
  return out;
}

export async function generateShotVideos(input: {
  shotIds: string[];
  options?: ShotOptions;
}): Promise<BatchOutcome[]> {
  const asked = openCanvasKey();
  const out = [];
  for (const shotId of input.shotIds ?? []) {
    if (openCanvasKey() !== asked) {
      out.push({ shotId, ok: false, left: true });
      continue;
    }
    const r = await generateShotVideo({ shotId, options: input.options, awaitDone: true });
    // a tail picture may have been made meanwhile: it stays on the asking canvas, the video waits
    out.push({ shotId, ok: !!r, left: !r && openCanvasKey() !== asked });
  }
  return out;
}
