// Group pruning: after nodes are deleted, moved or retyped, every group keeps at least one
// member, every group link names a group of the canvas, and storyboard groups hold images only.
import { mediaTypeOf, type Canvas, type CanvasNode } from "./records";

function unlinked(n: CanvasNode): CanvasNode {
  return n.groupId == null ? n : { ...n, groupId: null };
}

/** The canvas with its groups pruned; the same object when nothing had to change. */
export function pruneCanvasGroups(canvas: Canvas): Canvas {
  const groups = Array.isArray(canvas.groups) ? canvas.groups : [];
  if (groups.length === 0) {
    const nodes = canvas.nodes.some((n) => n.groupId != null)
      ? canvas.nodes.map(unlinked)
      : canvas.nodes;
    return nodes === canvas.nodes && groups === canvas.groups
      ? canvas
      : { ...canvas, nodes, groups };
  }
  const kindOf = new Map(groups.map((g) => [g.id, g.kind]));
  let nodes = canvas.nodes.map((n) =>
    n.groupId != null && kindOf.get(n.groupId) === "storyboard" && mediaTypeOf(n.type) !== "image"
      ? unlinked(n)
      : n,
  );
  const members = new Map<string, number>();
  for (const n of nodes) {
    if (n.groupId != null && kindOf.has(n.groupId)) {
      members.set(n.groupId, (members.get(n.groupId) ?? 0) + 1);
    }
  }
  nodes = nodes.map((n) => (n.groupId != null && !members.has(n.groupId) ? unlinked(n) : n));
  const keptGroups = groups.filter((g) => members.has(g.id));
  const nodesSame = nodes.every((n, i) => n === canvas.nodes[i]);
  const groupsSame = keptGroups.length === groups.length && groups === canvas.groups;
  if (nodesSame && groupsSame) return canvas;
  return {
    ...canvas,
    nodes: nodesSame ? canvas.nodes : nodes,
    groups: groupsSame ? canvas.groups : keptGroups,
  };
}
