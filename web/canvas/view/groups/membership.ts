// What a node drag does to group membership once it ends (the drag's undo step covers it):
// joining a normal group by being dropped over it, leaving one after a long press, and a
// storyboard image going back to its cell or out of the storyboard.
import { useAppStore } from "../../model/appStore";
import { activeCanvas } from "../../model/canvasChange";
import { kindOf, membershipChanges, storyboardDrop } from "./groupGeometry";
import { longPressReset, useLongPress } from "./longPress";
import { mediaTypeOf, type CanvasNode } from "../../model/records";

export function membershipOnDragStop(
  node: CanvasNode,
  start: { x: number; y: number },
  dragged: CanvasNode[],
): void {
  const s = useAppStore.getState();
  const canvas = activeCanvas(s);
  const lifted = useLongPress.getState().nodeId;
  longPressReset();
  if (!canvas) return;
  const set = dragged.length > 0 ? dragged : [node];
  const ids = set.map((n) => n.id);
  // Where the drag left them, as the caller saw it; everything else as the store has it.
  const given = new Map([...set, node].map((n) => [n.id, n]));
  const placed = canvas.nodes.map((n) => {
    const g = given.get(n.id);
    return g ? { ...n, position: g.position, measured: g.measured ?? n.measured } : n;
  });
  const changes = membershipChanges(placed, canvas.groups ?? [], ids, lifted);
  if (changes.size > 0) {
    s.setNodes(
      canvas.nodes.map((n) => (changes.has(n.id) ? { ...n, groupId: changes.get(n.id)! } : n)),
    );
    s.pruneGroups();
    return;
  }
  const current = placed.find((n) => n.id === node.id);
  if (!current || current.groupId == null || mediaTypeOf(current.type) !== "image") return;
  const group = canvas.groups?.find((g) => g.id === current.groupId);
  if (!group || kindOf(group) !== "storyboard") return;
  const others = placed.filter(
    (n) => n.groupId === group.id && n.id !== current.id && mediaTypeOf(n.type) === "image",
  );
  const drop = storyboardDrop(current, start, group, others);
  if (drop === "detach") s.detachNodeFromGroup(current.id);
  else if (drop === "back")
    s.setNodes(
      canvas.nodes.map((n) => (n.id === current.id ? { ...n, position: { ...start } } : n)),
    );
}
