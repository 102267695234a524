// The media tools of video and audio nodes: each runs a native media command on the node's file
// inside the project folder, writing into ".media-tmp", then renames the written file to a new
// node's asset name, so no result travels through the page. The source node is never changed.
import { invoke } from "../../bridge/ipc";
import { useAppStore } from "../model/appStore";
import { findCanvas } from "../model/canvasChange";
import type { CanvasNode } from "../model/records";
import { adoptAssetFile } from "../storage/assets";
import { fsMkdir, fsRemove } from "../storage/fileAccess";
import { isDesktopShell } from "../storage/modeFlags";
import { isSafeRelativePath, joinPath, projectPath } from "../storage/paths";
import { besideSpot, placeBesideNode, withLive, type Placed } from "./placeBesideNode";
import { MEDIA_TOOL_TEXTS as T } from "./toolTexts";
import { messageOf } from "../../frame/messageOf";

export type MediaToolId = "extract" | "separate" | "trim" | "audioTrim" | "speed";
export type CaptureMode = "current" | "first" | "last";

export const MEDIA_TOOL_TITLES = T.titles;
export const MEDIA_TOOL_HINTS = T.hints;
export const MEDIA_TMP_DIR = ".media-tmp";
export const SPEED_MIN = 0.1;
export const SPEED_MAX = 4;
export const SPEED_STEP = 0.1;
export const SPEED_DEFAULT = 1.25;
const SEPARATE_DY = 320;
const MIN_TRIM_SEC = 0.1;

export interface MediaToolContext {
  projectId: string;
  projectDir: string;
  canvasId: string;
  /** Absolute path of the source file. */
  src: string;
  /** The display URL of the node's output (trim tools). */
  previewSrc?: string;
}

/** What the tools read of the graph view: live positions and measured widths. */
export type LiveNodes = () => readonly Placed[] | null | undefined;

// ---- the native commands ----

/** The page's one way to the native media commands; outside the desktop it fails at once. */
export async function invokeMedia<T = unknown>(
  command: string,
  args: Record<string, unknown>,
): Promise<T> {
  if (!isDesktopShell) throw new Error(T.desktopOnly);
  return invoke<T>(command, args);
}

export interface ProbeResult {
  durationSec: number;
  hasVideo: boolean;
  hasAudio: boolean;
}

export async function probeMedia(path: string): Promise<ProbeResult> {
  const r = (await invokeMedia<Partial<ProbeResult> | null>("media_probe", { path })) ?? {};
  return {
    durationSec: typeof r.durationSec === "number" ? r.durationSec : 0,
    hasVideo: r.hasVideo === true,
    hasAudio: r.hasAudio === true,
  };
}

// ---- small rules ----

/** Milliseconds in base 36 and six random base-36 characters, then the extension. */
export function tempMediaName(ext: string, now = Date.now(), random = Math.random): string {
  let tail = "";
  for (let i = 0; i < 6; i++) tail += Math.floor(random() * 36).toString(36);
  return `${now.toString(36)}${tail}${ext}`;
}

/** A rate in its shortest decimal form: 1.25, 2, 0.5. */
export const formatRate = (rate: number) => String(Number(rate.toFixed(6)));

export const resultTitle = (sourceTitle: string, label: string) => `${sourceTitle} · ${label}`;

const round1 = (v: number) => Math.round(v * 10) / 10;

export const clampSpeed = (v: number) => Math.min(SPEED_MAX, Math.max(SPEED_MIN, round1(v)));

/** The speed after typing: a number to one decimal within the limits; other text changes nothing. */
export function typedSpeed(text: string, current: number): number {
  const trimmed = text.trim().replace(/x$/i, "");
  const v = trimmed === "" ? Number.NaN : Number(trimmed);
  return Number.isFinite(v) ? clampSpeed(v) : current;
}

export const stepSpeed = (v: number, dir: 1 | -1) => clampSpeed(v + dir * SPEED_STEP);

/** The error of a failed tool as the toast shows it. */
export function mediaErrorText(error: unknown): string {
  if (typeof error === "string" && error) return error;
  if (error instanceof Error && error.message) return error.message;
  return T.failed;
}

const URL_OUTPUT = /^(https?:|data:|blob:|asset:)/i;

export const firstOutputOf = (node: Pick<CanvasNode, "output">): string => {
  const out = node.output;
  const first = Array.isArray(out) ? out[0] : out;
  return typeof first === "string" ? first : "";
};

class ToolError extends Error {}

/**
 * The context of a tool started on the node, or the text that refuses it. Only a file inside
 * the project folder is a source: a stored absolute, UNC or climbing path would let a crafted
 * project file make the desktop read any file, or reach another host.
 */
export function buildToolContext(
  node: Pick<CanvasNode, "output">,
  capture = false,
): { ok: MediaToolContext } | { error: string } {
  if (!isDesktopShell) return { error: T.desktopOnly };
  const s = useAppStore.getState();
  const projectId = s.activeProjectId;
  const projectDir = projectId ? s.projectDirs[projectId] : undefined;
  const canvas = findCanvas(s);
  if (!projectId || !projectDir || !canvas)
    return { error: capture ? T.noFolderCapture : T.noFolder };
  const output = firstOutputOf(node);
  if (!output) return { error: T.noOutput };
  if (URL_OUTPUT.test(output) || !isSafeRelativePath(output))
    return { error: capture ? T.notLocalCapture : T.notLocal };
  return {
    ok: { projectId, projectDir, canvasId: canvas.id, src: projectPath(projectDir, output) },
  };
}

// ---- landing results ----

function stillOnContext(ctx: MediaToolContext): boolean {
  const s = useAppStore.getState();
  return s.activeProjectId === ctx.projectId && findCanvas(s)?.id === ctx.canvasId;
}

function sourceOf(ctx: MediaToolContext, nodeId: string, live?: LiveNodes) {
  const s = useAppStore.getState();
  const canvas = findCanvas(s, { projectId: ctx.projectId, canvasId: ctx.canvasId });
  const nodes = withLive(canvas?.nodes ?? [], live?.());
  const source = nodes.find((n) => n.id === nodeId);
  if (!source) throw new ToolError(T.createFailed);
  return { source, nodes };
}

/** Adds a node of the type at the spot; the project and canvas must still be the context's. */
function addResultNode(ctx: MediaToolContext, type: string, spot: { x: number; y: number }) {
  if (!stillOnContext(ctx)) throw new ToolError(T.switched);
  const s = useAppStore.getState();
  const before = new Set(findCanvas(s)?.nodes.map((n) => n.id));
  s.addNode(type, spot);
  const id = useAppStore.getState().selectedNodeId;
  // A refused add leaves the old selection (often the source itself) in place.
  if (!id || before.has(id)) throw new ToolError(T.createFailed);
  return id;
}

interface Landing {
  nodeId: string;
  title: string;
  tmpRel: string;
  mediaType: "video" | "audio" | "image";
}

/** The written file renamed to the node's asset name, then the node pointed at it. */
async function storeResult(ctx: MediaToolContext, l: Landing): Promise<string> {
  let path: string;
  try {
    path = await adoptAssetFile({
      projectDir: ctx.projectDir,
      canvasId: ctx.canvasId,
      nodeId: l.nodeId,
      title: l.title,
      sourceRel: l.tmpRel,
      mediaType: l.mediaType,
    });
  } catch (error) {
    console.warn("[assets]", error);
    throw new ToolError(T.storeFailed);
  }
  if (!path) throw new ToolError(T.storeFailed);
  useAppStore
    .getState()
    .updateNode(
      l.nodeId,
      { title: l.title, output: path, isUpload: true },
      { projectId: ctx.projectId, canvasId: ctx.canvasId },
    );
  useAppStore.getState().bumpAssets();
  return path;
}

async function tmpFile(ctx: MediaToolContext, ext: string) {
  await fsMkdir(projectPath(ctx.projectDir, MEDIA_TMP_DIR));
  const rel = joinPath(MEDIA_TMP_DIR, tempMediaName(ext));
  return { rel, full: projectPath(ctx.projectDir, rel) };
}

async function removeQuietly(ctx: MediaToolContext, rels: string[]) {
  for (const rel of rels) {
    try {
      await fsRemove(projectPath(ctx.projectDir, rel));
    } catch {
      // renamed away already, or never written
    }
  }
}

/** One command writing one file, landed as one node beside the source. */
async function singleResult(
  ctx: MediaToolContext,
  source: CanvasNode,
  job: {
    ext: string;
    command: string;
    args: (dst: string) => Record<string, unknown>;
    type: "audio" | "video" | "image";
    label: string;
  },
  live?: LiveNodes,
) {
  const tmp = await tmpFile(ctx, job.ext);
  try {
    await invokeMedia(job.command, { src: ctx.src, ...job.args(tmp.full) });
    const { source: placed, nodes } = sourceOf(ctx, source.id, live);
    const id = addResultNode(ctx, job.type, placeBesideNode(placed, nodes));
    await storeResult(ctx, {
      nodeId: id,
      title: resultTitle(source.title, job.label),
      tmpRel: tmp.rel,
      mediaType: job.type,
    });
  } finally {
    await removeQuietly(ctx, [tmp.rel]);
  }
}

export async function extractAudio(ctx: MediaToolContext, source: CanvasNode, live?: LiveNodes) {
  await singleResult(
    ctx,
    source,
    {
      ext: ".m4a",
      command: "media_extract_audio",
      args: (dst) => ({ dst }),
      type: "audio",
      label: T.labels.extract,
    },
    live,
  );
  return T.extracted;
}

export async function separateMedia(ctx: MediaToolContext, source: CanvasNode, live?: LiveNodes) {
  await fsMkdir(projectPath(ctx.projectDir, MEDIA_TMP_DIR));
  const base = joinPath(MEDIA_TMP_DIR, tempMediaName(""));
  const videoRel = `${base}-v.mp4`;
  const audioRel = `${base}-a.m4a`;
  try {
    await invokeMedia("media_separate", {
      src: ctx.src,
      videoDst: projectPath(ctx.projectDir, videoRel),
      audioDst: projectPath(ctx.projectDir, audioRel),
    });
    const spot = besideSpot(sourceOf(ctx, source.id, live).source);
    const videoId = addResultNode(ctx, "video", spot);
    await storeResult(ctx, {
      nodeId: videoId,
      title: resultTitle(source.title, T.labels.separateVideo),
      tmpRel: videoRel,
      mediaType: "video",
    });
    const audioId = addResultNode(ctx, "audio", { x: spot.x, y: spot.y + SEPARATE_DY });
    await storeResult(ctx, {
      nodeId: audioId,
      title: resultTitle(source.title, T.labels.separateAudio),
      tmpRel: audioRel,
      mediaType: "audio",
    });
  } finally {
    await removeQuietly(ctx, [videoRel, audioRel]);
  }
  return T.separated;
}

export async function changeSpeed(
  ctx: MediaToolContext,
  source: CanvasNode,
  rate: number,
  live?: LiveNodes,
) {
  const shown = formatRate(rate);
  await singleResult(
    ctx,
    source,
    {
      ext: ".m4a",
      command: "media_audio_speed",
      args: (dst) => ({ dst, rate }),
      type: "audio",
      label: T.labels.speed(shown),
    },
    live,
  );
  return T.sped(shown);
}

/**
 * Cuts each range into its own node, in time order; ranges of 0.1 s or less are passed over. A
 * failure stops the run and keeps the nodes made before it. Answers the toast, which counts the
 * nodes made.
 */
export async function trimSegments(
  ctx: MediaToolContext,
  source: CanvasNode,
  mediaType: "video" | "audio",
  segments: readonly { start: number; end: number }[],
  live?: LiveNodes,
): Promise<string> {
  const runnable = [...segments]
    .sort((a, b) => a.start - b.start)
    .filter((g) => Math.round((g.end - g.start) * 1e6) / 1e6 > MIN_TRIM_SEC);
  const video = mediaType === "video";
  const many = runnable.length > 1;
  let made = 0;
  for (const [i, g] of runnable.entries()) {
    const label = many
      ? `${video ? T.labels.trim : T.labels.audioTrim} · ${i + 1}`
      : video
        ? T.labels.trimOne
        : T.labels.audioTrimOne;
    await singleResult(
      ctx,
      source,
      {
        ext: video ? ".mp4" : ".m4a",
        command: video ? "media_trim" : "media_audio_trim",
        args: (dst) => ({ dst, startSec: g.start, endSec: g.end }),
        type: mediaType,
        label,
      },
      live,
    );
    made++;
  }
  return video ? T.trimmedVideo(made) : T.trimmedAudio(made);
}

// ---- frame capture ----

export interface CaptureDeps {
  node: CanvasNode;
  video: HTMLVideoElement | null | undefined;
  live?: LiveNodes;
}

/** The capture time of a mode: 0, 0.05 s before the end, or where the player stands. */
export function captureTime(mode: CaptureMode, video: { duration: number; currentTime: number }) {
  if (mode === "first") return 0;
  if (mode === "last") {
    const d = Number.isFinite(video.duration) && video.duration > 0 ? video.duration : 0;
    return Math.max(0, d - 0.05);
  }
  return video.currentTime || 0;
}

/** The card's frame capture: the still becomes an image node beside the video node. */
export async function captureFrame(mode: CaptureMode = "current", deps: CaptureDeps) {
  const toast = (text: string) => useAppStore.getState().showToast(text);
  if (!deps.video) return toast(T.videoNotLoaded);
  const built = buildToolContext(deps.node, true);
  if ("error" in built) return toast(built.error);
  const ctx = built.ok;
  const timeSec = captureTime(mode, deps.video);
  if (!Number.isFinite(timeSec)) return toast(T.badTime);
  const label = T.labels[mode];
  try {
    await singleResult(
      ctx,
      deps.node,
      {
        ext: ".png",
        command: "media_capture_frame",
        args: (dst) => ({ dst, timeSec }),
        type: "image",
        label,
      },
      deps.live,
    );
    toast(T.captured(label));
  } catch (error) {
    if (!(error instanceof ToolError)) console.warn(T.captureLogTag, error);
    toast(messageOf(error, T.captureFailed));
  }
}
