// Nodes whose run belongs to the other side. The phone follows a run on the desktop and shows
// its own states of that node meanwhile ("running", a stop, a time-out); those states are the
// phone's view only. Until the user changes the node's run fields again, every write of its
// canvas keeps the run fields the file already holds, so a late or stale view from the phone
// never replaces the result the desktop landed.
import { saveNode, type Canvas, type CanvasNode } from "../model/records";

const RUN_FIELDS = ["status", "output", "error", "artifacts"] as const;

type Stored = Record<string, unknown>;

// Per canvas file (folder and canvas id): node id -> the run fields as the follow last set them.
const held = new Map<string, Map<string, string>>();
const keyOf = (folder: string, canvasId: string) => `${folder}\u0000${canvasId}`;

function runFieldsText(stored: Stored): string {
  return JSON.stringify(RUN_FIELDS.map((k) => stored[k] ?? null));
}

/** The node's run fields as it shows them now are the follow's, not the user's. */
export function holdRunFields(folder: string, canvasId: string, node: CanvasNode): void {
  const key = keyOf(folder, canvasId);
  const nodes = held.get(key) ?? new Map<string, string>();
  nodes.set(node.id, runFieldsText(saveNode(node)));
  held.set(key, nodes);
}

export function hasHeldRunFields(folder: string, canvasId: string): boolean {
  return (held.get(keyOf(folder, canvasId))?.size ?? 0) > 0;
}

/**
 * The canvas file record to write: the nodes still showing what the follow set take their run
 * fields from the file on disk (`diskText`). A node whose run fields the user changed since is
 * written as it is and no longer held.
 */
export function withHeldRunFields(
  folder: string,
  canvas: Canvas,
  record: Stored,
  diskText: string | null,
): Stored {
  const key = keyOf(folder, canvas.id);
  const nodes = held.get(key);
  if (!nodes || nodes.size === 0) return record;
  let disk: Map<string, Stored> | null = null;
  try {
    const parsed = diskText === null ? null : (JSON.parse(diskText) as { nodes?: unknown });
    if (parsed && Array.isArray(parsed.nodes))
      disk = new Map(
        parsed.nodes
          .filter((n): n is Stored => !!n && typeof n === "object" && typeof n.id === "string")
          .map((n) => [n.id as string, n]),
      );
  } catch {
    // an unreadable file has no run fields to keep
  }
  const out = (record.nodes as Stored[]).map((n) => {
    const mark = nodes.get(n.id as string);
    if (mark === undefined) return n;
    if (runFieldsText(n) !== mark) {
      nodes.delete(n.id as string);
      return n;
    }
    const there = disk?.get(n.id as string);
    if (!there) return n;
    const kept: Stored = { ...n };
    const missing: Stored = { status: "idle", output: null, error: null, artifacts: [] };
    for (const k of RUN_FIELDS) kept[k] = there[k] ?? missing[k];
    return kept;
  });
  const live = new Set(canvas.nodes.map((n) => n.id));
  for (const id of [...nodes.keys()]) if (!live.has(id)) nodes.delete(id);
  if (nodes.size === 0) held.delete(key);
  return { ...record, nodes: out };
}
