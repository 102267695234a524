// Adding several nodes as one undo step in one change: imports and asset picks place all their
// nodes at once on the canvas active when they start, and fill the outputs in later through
// `updateNode` with that canvas, so a canvas switch meanwhile cannot drop them.
import type { StoreGet, StoreSet } from "./storeTypes";
import { activeCanvas, changeCanvas, withSelected } from "./canvasChange";
import { makeNode, type CanvasNode, type NodeOutput, type NodeType } from "./records";

export interface NodeSpec {
  type: NodeType;
  position: { x: number; y: number };
  title: string;
  output?: NodeOutput;
  isUpload?: boolean;
}

export interface Batch {
  ids: string[];
  projectId: string;
  canvasId: string;
}

/** The nodes appended to the active canvas, the last one selected; null without a canvas. */
export function addNodeBatch(
  set: StoreSet,
  get: StoreGet,
  specs: readonly NodeSpec[],
): Batch | null {
  const s = get();
  const canvas = activeCanvas(s);
  if (!canvas || !s.activeProjectId || specs.length === 0) return null;
  const made: CanvasNode[] = specs.map((spec, i) => ({
    ...makeNode(spec.type, spec.position),
    title: spec.title,
    output: spec.output ?? null,
    isUpload: !!spec.isUpload,
    selected: i === specs.length - 1,
  }));
  const target = { projectId: s.activeProjectId, canvasId: canvas.id };
  s.batch(() =>
    set((st) => ({
      ...changeCanvas(
        st,
        (c) => ({ ...c, nodes: [...c.nodes.map((n) => withSelected(n, false)), ...made] }),
        true,
        target,
      ),
      selectedNodeId: made[made.length - 1].id,
    })),
  );
  return { ids: made.map((n) => n.id), ...target };
}
