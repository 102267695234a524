// Where an episode's shot cards stand on the canvas: the first frames in a grid of three a row,
// and the chain nodes beside them moved out of a frame's way when the grid is laid out again.
import { useAppStore } from "../../canvas/model/appStore";
import type { Canvas, CanvasNode, Project } from "../../canvas/model/records";
import { nodeBox } from "../gen/canvasChains";
import { isRecord } from "../model/recordValues";
import type { Shot, Studio } from "../model/studioTypes";

const FRAME_GRID_COLS = 3;
const FRAME_PITCH_X = 242;
const FRAME_PITCH_Y = 320;
export const TAIL_GAP = 40;

export type Point = { x: number; y: number };

export function studioOfProject(project: Project | undefined): Studio | null {
  return project && isRecord(project.studio) ? (project.studio as Studio) : null;
}

export const episodeShots = (studio: Studio, episodeId: string) =>
  (studio.shots ?? [])
    .filter((s) => s.episodeId === episodeId)
    .sort((a, b) => (a.index || 0) - (b.index || 0));

export const nodeOn = (canvas: Canvas, id: string | null | undefined): CanvasNode | null =>
  id ? (canvas.nodes.find((n) => n.id === id) ?? null) : null;

/** The first-frame nodes of an episode's shots on the canvas, in shot order. */
export function episodeFrameNodes(canvas: Canvas, studio: Studio, episodeId: string) {
  const out: { shot: Shot; node: CanvasNode }[] = [];
  for (const s of episodeShots(studio, episodeId)) {
    const node = nodeOn(canvas, s.chainNodeIds?.frame);
    if (node) out.push({ shot: s, node });
  }
  return out;
}

export function cornerOf(nodes: CanvasNode[]): { x: number; y: number } | null {
  if (nodes.length === 0) return null;
  return {
    x: Math.min(...nodes.map((n) => n.position.x)),
    y: Math.min(...nodes.map((n) => n.position.y)),
  };
}

/** Grid spots of an episode's first frames: three a row from the corner. */
function frameGridSpot(corner: { x: number; y: number }, i: number) {
  return {
    x: corner.x + (i % FRAME_GRID_COLS) * FRAME_PITCH_X,
    y: corner.y + Math.floor(i / FRAME_GRID_COLS) * FRAME_PITCH_Y,
  };
}

export function relayoutFrames(
  projectId: string,
  episodeId: string,
  groupId: string,
  corner: Point,
) {
  const s = useAppStore.getState();
  const canvas = s.getActiveCanvas();
  const studio = studioOfProject(s.projects.find((p) => p.id === projectId));
  if (!canvas || !studio) return;
  const inGroup = episodeFrameNodes(canvas, studio, episodeId).filter(
    (x) => x.node.groupId === groupId,
  );
  const spots = new Map(inGroup.map((x, i) => [x.node.id, frameGridSpot(corner, i)]));
  if (spots.size === 0) return;
  let moved = canvas.nodes.map((n) => {
    const at = spots.get(n.id);
    return at && (at.x !== n.position.x || at.y !== n.position.y) ? { ...n, position: at } : n;
  });
  // The episode's other chain nodes stand beside the grid (a tail right of its frame, a grabbed
  // tail right of a video): a frame moved onto one sends it down its column to a free spot.
  const beside = new Set<string>();
  for (const shot of episodeShots(studio, episodeId))
    for (const id of [shot.chainNodeIds?.tail, shot.chainNodeIds?.video, shot.chainNodeIds?.audio])
      if (id && !spots.has(id)) beside.add(id);
  const meets = (a: ReturnType<typeof nodeBox>, b: ReturnType<typeof nodeBox>) =>
    a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  for (const id of beside) {
    const i = moved.findIndex((n) => n.id === id);
    if (i < 0) continue;
    const box = nodeBox(moved[i]);
    const hitsFrame = moved.some((n) => spots.has(n.id) && meets(box, nodeBox(n)));
    if (!hitsFrame) continue;
    const covered = (y: number) =>
      moved.some((n, j) => j !== i && meets({ ...box, y }, nodeBox(n)));
    let y = box.y;
    for (let k = 0; k <= moved.length && covered(y); k++) y += box.h + TAIL_GAP;
    moved = moved.map((n, j) => (j === i ? { ...n, position: { x: n.position.x, y } } : n));
  }
  if (moved.some((n, i) => n !== canvas.nodes[i])) s.setNodes(moved);
}
