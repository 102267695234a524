// Where the studio puts its nodes on the canvas: generation chains go into the next free spot,
// and the text steps are mirrored as input/output pairs on a fixed grid whose origin is fixed
// once per project. The canvas stays the user's: a chain node deleted there just reads as gone.
import { sbGrid, SB_CELL, useAppStore } from "../../canvas/model/appStore";
import type { ChainNode } from "../../canvas/model/editingOps";
import type { Canvas, CanvasNode } from "../../canvas/model/records";
import { isRecord } from "../model/recordValues";
import type { Studio } from "../model/studioTypes";

export const FREE_SPOT_X = 60;
export const FREE_SPOT_Y = 60;
export const NODE_W = 202;
export const AUDIO_NODE_W = 280;
export const NODE_H = 280;
export const ROW_GAP = 40;
export const CHAIN_GAP = 44;
export const COLUMN_MAX_BOXES = 4;
export const COLUMN_SNAP = 100;
export const PIPELINE_KEYS = ["outline", "episodes", "script", "storyboard"] as const;
export const PIPELINE_COL_W = 600;
export const PIPELINE_ROW_H = 340;
export const PIPELINE_ORIGIN_DEFAULT = { x: 60, y: 60 };
export const EPISODES_PER_BLOCK = 12;
export const PIPELINE_BLOCK_W = 2500;
export const PIPELINE_TEXT_MAX = 12000;
/** How far right of its input a mirror's output node sits. */
export const PIPELINE_PAIR_DX = 300;

export interface Point {
  x: number;
  y: number;
}
export interface NodeBox extends Point {
  w: number;
  h: number;
}
export interface OccupiedBox {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  n: number;
}
export interface PipelinePair {
  groupId: string | null;
  inputId: string;
  outputId: string;
}

type BoxNode = Pick<CanvasNode, "id" | "type"> &
  Partial<Pick<CanvasNode, "position" | "measured" | "output" | "groupId">>;
type BoxCanvas = { nodes?: BoxNode[]; groups?: Canvas["groups"] } | null | undefined;

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const positive = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;
const hasOutput = (n: BoxNode) => (Array.isArray(n.output) ? n.output.length > 0 : !!n.output);

export function nodeBox(node: BoxNode): NodeBox {
  const w = positive(node.measured?.width)
    ? node.measured.width
    : node.type === "audio" && hasOutput(node)
      ? AUDIO_NODE_W
      : NODE_W;
  const h = positive(node.measured?.height) ? node.measured.height : NODE_H;
  return { x: num(node.position?.x), y: num(node.position?.y), w, h };
}

export function occupiedBoxes(canvas: BoxCanvas, excludeIds?: Set<string> | null): OccupiedBox[] {
  const boxes = new Map<string, OccupiedBox & { minX: number; minY: number }>();
  for (const node of canvas?.nodes ?? []) {
    if (!node || excludeIds?.has(node.id)) continue;
    const key = node.groupId ? node.groupId : `solo:${node.id}`;
    const b = nodeBox(node);
    const box = boxes.get(key);
    if (!box) {
      boxes.set(key, {
        x0: b.x,
        y0: b.y,
        x1: b.x + b.w,
        y1: b.y + b.h,
        n: 1,
        minX: b.x,
        minY: b.y,
      });
      continue;
    }
    box.x0 = Math.min(box.x0, b.x);
    box.y0 = Math.min(box.y0, b.y);
    box.x1 = Math.max(box.x1, b.x + b.w);
    box.y1 = Math.max(box.y1, b.y + b.h);
    box.minX = Math.min(box.minX, b.x);
    box.minY = Math.min(box.minY, b.y);
    box.n += 1;
  }
  // A storyboard group holds its whole grid, with the empty cell kept for its next picture.
  for (const group of canvas?.groups ?? []) {
    const box = group?.kind === "storyboard" ? boxes.get(group.id) : undefined;
    if (!box) continue;
    const { cols, rows } = sbGrid(group, box.n);
    box.x1 = Math.max(box.x1, box.minX + cols * SB_CELL);
    box.y1 = Math.max(box.y1, box.minY + rows * SB_CELL);
  }
  return [...boxes.values()].map(({ x0, y0, x1, y1, n }) => ({ x0, y0, x1, y1, n }));
}

export function findFreeSpot(
  canvas: BoxCanvas,
  options: { excludeIds?: Set<string> | null } = {},
): Point {
  const boxes = occupiedBoxes(canvas, options.excludeIds);
  if (boxes.length === 0) return { x: FREE_SPOT_X, y: FREE_SPOT_Y };
  const top = Math.min(...boxes.map((b) => b.y0));
  const sorted = [...boxes].sort((a, b) => a.x0 - b.x0 || a.y0 - b.y0);
  const columns: { x: number; boxes: OccupiedBox[] }[] = [];
  for (const box of sorted) {
    const column = columns.find((c) => Math.abs(c.x - box.x0) <= COLUMN_SNAP);
    if (column) column.boxes.push(box);
    else columns.push({ x: box.x0, boxes: [box] });
  }
  const last = columns[columns.length - 1];
  if (last.boxes.length < COLUMN_MAX_BOXES)
    return { x: last.x, y: Math.max(...last.boxes.map((b) => b.y1)) + CHAIN_GAP };
  return { x: Math.max(...boxes.map((b) => b.x1)) + CHAIN_GAP, y: top };
}

/** Every node id of the pipeline mirror, wherever it sits in the record. */
export function pipelineNodeIds(
  studio: Pick<Studio, "pipelineNodes"> | null | undefined,
): Set<string> {
  const ids = new Set<string>();
  const walk = (value: unknown, depth: number) => {
    if (!isRecord(value) || depth > 4) return;
    for (const key of ["inputId", "outputId"])
      if (typeof value[key] === "string" && value[key]) ids.add(value[key] as string);
    for (const inner of Object.values(value)) walk(inner, depth + 1);
  };
  walk(studio?.pipelineNodes, 0);
  return ids;
}

export function placeStudioChain(
  canvas: BoxCanvas,
  studio: Pick<Studio, "pipelineNodes"> | null | undefined,
): Point {
  const mirror = pipelineNodeIds(studio);
  const nodes = canvas?.nodes ?? [];
  if (!nodes.some((n) => !mirror.has(n.id))) {
    const bottom = Math.max(
      0,
      ...nodes
        .filter((n) => mirror.has(n.id))
        .map((n) => {
          const b = nodeBox(n);
          return b.y + b.h;
        }),
    );
    return { x: FREE_SPOT_X, y: bottom > 0 ? bottom + CHAIN_GAP : FREE_SPOT_Y };
  }
  return findFreeSpot(canvas, { excludeIds: mirror });
}

export function layoutRow<T extends ChainNode>(origin: Point, specs: T[]): T[] {
  let x = origin.x;
  return specs.map((spec) => {
    const placed = { ...spec, position: { x, y: origin.y } };
    x += (spec.type === "audio" ? AUDIO_NODE_W : NODE_W) + ROW_GAP;
    return placed;
  });
}

/** Brings the first node of a chain just inserted into view. */
export function focusChain(
  result: { ids: Record<string, string>; groupId?: string | null } | null | undefined,
) {
  const first = result ? Object.values(result.ids ?? {})[0] : undefined;
  if (!first) return;
  const store = useAppStore.getState();
  const canvas = store.getActiveCanvas();
  if (!store.getActiveProject() || !canvas) return;
  store.focusNode(canvas.id, first);
}

// ---- the pipeline mirror ----

export function pipelineSlot(
  key: string,
  episodeIndex = 0,
  origin: Point = PIPELINE_ORIGIN_DEFAULT,
): Point | null {
  const column = (PIPELINE_KEYS as readonly string[]).indexOf(key);
  if (column < 0) return null;
  const r = Math.max(0, Number.isFinite(episodeIndex) ? episodeIndex : 0);
  const block = r > 0 ? Math.floor((r - 1) / EPISODES_PER_BLOCK) : 0;
  const row = r > 0 ? ((r - 1) % EPISODES_PER_BLOCK) + 1 : 0;
  return {
    x: origin.x + block * PIPELINE_BLOCK_W + column * PIPELINE_COL_W,
    y: origin.y + row * PIPELINE_ROW_H,
  };
}

export function pipelineOriginBelow(canvas: BoxCanvas): Point {
  let bottom = 0;
  for (const n of canvas?.nodes ?? []) {
    const h = positive(n.measured?.height) ? n.measured.height : NODE_H;
    bottom = Math.max(bottom, num(n.position?.y) + h);
  }
  return bottom > 0 ? { x: 60, y: bottom + CHAIN_GAP } : { x: 60, y: 60 };
}

function readPair(
  nodes: Record<string, unknown> | undefined,
  key: string,
  episodeId: string | null,
): PipelinePair | null {
  const entry = nodes?.[key];
  const value = episodeId ? (isRecord(entry) ? entry[episodeId] : undefined) : entry;
  if (!isRecord(value)) return null;
  const id = (v: unknown) => (typeof v === "string" ? v : "");
  return {
    groupId: id(value.groupId) || null,
    inputId: id(value.inputId),
    outputId: id(value.outputId),
  };
}

export interface MirrorWrite {
  key: string;
  episodeId?: string | null;
  groupName: string;
  inputTitle: string;
  inputText: string;
  outputTitle: string;
  outputText: string;
  upstreamKey?: string | null;
  upstreamEpisodeId?: string | null;
}

/**
 * The mirror's output node follows the text the user edits in the studio (a script, the
 * outline): only its text changes, and only while the node is still on the active canvas.
 */
export function followPipelineText(key: string, episodeId: string | null, text: string): void {
  const store = useAppStore.getState();
  const pair = readPair(store.getActiveProject()?.studio?.pipelineNodes, key, episodeId);
  const node = pair?.outputId
    ? store.getActiveCanvas()?.nodes.find((n) => n.id === pair.outputId)
    : undefined;
  const next = String(text ?? "").slice(0, PIPELINE_TEXT_MAX);
  if (!node || node.params?.text === next) return;
  store.updateNode(node.id, { params: { ...node.params, text: next } });
}

export function writePipelineNodes(write: MirrorWrite): PipelinePair | null {
  const store = useAppStore.getState();
  const project = store.getActiveProject();
  const canvas = store.getActiveCanvas();
  if (!write?.key || !project || !canvas) return null;
  const episodeId = write.episodeId ?? null;
  const studio = project.studio;
  const stored = readPair(studio?.pipelineNodes, write.key, episodeId);
  const upstream = write.upstreamKey
    ? readPair(studio?.pipelineNodes, write.upstreamKey, write.upstreamEpisodeId ?? null)
    : null;
  const inputText = String(write.inputText ?? "").slice(0, PIPELINE_TEXT_MAX);
  const outputText = String(write.outputText ?? "").slice(0, PIPELINE_TEXT_MAX);
  const onCanvas = (id: string) => canvas.nodes.some((n) => n.id === id);

  let pair: PipelinePair;
  if (stored?.inputId && stored.outputId && onCanvas(stored.inputId) && onCanvas(stored.outputId)) {
    const retitle = (id: string, title: string, text: string) => {
      const node = store.getActiveCanvas()?.nodes.find((n) => n.id === id);
      if (node) store.updateNode(id, { title, params: { ...node.params, text } });
    };
    retitle(stored.inputId, write.inputTitle, inputText);
    retitle(stored.outputId, write.outputTitle, outputText);
    pair = stored;
  } else {
    const episode = episodeId ? studio?.episodes?.find((e) => e.id === episodeId) : undefined;
    const index = episode && Number.isFinite(episode.index) ? episode.index : 0;
    let position: Point;
    if ((PIPELINE_KEYS as readonly string[]).includes(write.key)) {
      let origin = studio?.pipelineOrigin ?? null;
      if (!origin) {
        const below = pipelineOriginBelow(canvas);
        origin = below;
        store.updateStudio(() => ({ pipelineOrigin: below }));
      }
      position = pipelineSlot(write.key, index, origin) ?? PIPELINE_ORIGIN_DEFAULT;
    } else {
      position = findFreeSpot(canvas);
    }
    const result = store.insertChain({
      nodes: [
        { key: "in", type: "text", title: write.inputTitle, params: { text: inputText }, position },
        {
          key: "out",
          type: "text",
          title: write.outputTitle,
          params: { text: outputText },
          position: { x: position.x + PIPELINE_PAIR_DX, y: position.y },
        },
      ],
      edges: [["in", "out"]],
      group: { kind: "normal", name: write.groupName },
    });
    if (!result) return null;
    focusChain(result);
    pair = { groupId: result.groupId, inputId: result.ids.in, outputId: result.ids.out };
  }

  if (upstream?.outputId) useAppStore.getState().linkNodes(upstream.outputId, pair.inputId);

  useAppStore.getState().updateStudio((s) => {
    const nodes = isRecord(s.pipelineNodes) ? s.pipelineNodes : {};
    if (!episodeId) return { pipelineNodes: { ...nodes, [write.key]: pair } };
    const perEpisode = isRecord(nodes[write.key])
      ? (nodes[write.key] as Record<string, unknown>)
      : {};
    return { pipelineNodes: { ...nodes, [write.key]: { ...perEpisode, [episodeId]: pair } } };
  });
  return pair;
}
