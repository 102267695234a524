// The connection handles of a node card: one target per input on the left, one source per output
// on the right, spread evenly down the card; a handle an edge uses is marked "connected".
import { Handle, Position } from "@xyflow/react";
import { useAppStore } from "../model/appStore";
import { activeCanvas } from "../model/canvasChange";
import type { CanvasEdge, CanvasNode } from "../model/records";
import { handleAt } from "./handleBoxes";

// Which handles of which nodes an edge uses, worked out once per edge list for all cards.
const usedCache = new WeakMap<readonly CanvasEdge[], Set<string>>();
function usedHandles(edges: readonly CanvasEdge[]): Set<string> {
  let used = usedCache.get(edges);
  if (!used) {
    used = new Set();
    for (const e of edges) {
      used.add(`${e.source}\u0000${e.sourceHandle}`);
      used.add(`${e.target}\u0000${e.targetHandle}`);
    }
    usedCache.set(edges, used);
  }
  return used;
}
const NO_EDGES: CanvasEdge[] = [];

function useHandleUsed(nodeId: string, handleId: string): boolean {
  // Asked of every handle on view at each change of the store (each move of a drag).
  const key = `${nodeId}\u0000${handleId}`;
  return useAppStore((s) => usedHandles(activeCanvas(s)?.edges ?? NO_EDGES).has(key));
}

function NodeHandle({
  nodeId,
  id,
  type,
  at,
}: {
  nodeId: string;
  id: string;
  type: "source" | "target";
  at: number;
}) {
  const used = useHandleUsed(nodeId, id);
  return (
    <Handle
      id={id}
      type={type}
      position={type === "target" ? Position.Left : Position.Right}
      className={used ? "connected" : undefined}
      style={{ top: `${at * 100}%` }}
    />
  );
}

/** Both sides' handles of a node. */
export function NodeHandles({ node }: { node: CanvasNode }) {
  const inputs = node.inputs ?? [];
  const outputs = node.outputs ?? [];
  return (
    <>
      {inputs.map((h, i) => (
        <NodeHandle
          key={h.id}
          nodeId={node.id}
          id={h.id}
          type="target"
          at={handleAt(i, inputs.length)}
        />
      ))}
      {outputs.map((h, i) => (
        <NodeHandle
          key={h.id}
          nodeId={node.id}
          id={h.id}
          type="source"
          at={handleAt(i, outputs.length)}
        />
      ))}
    </>
  );
}
