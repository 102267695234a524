// The director's undo history: steps are whole editor snapshots, which share every record an
// edit left alone. A batch (one call, or one held open across a drag's events) is one step.
import { EDITOR_FIELDS, type EditorSnapshot } from "./model/records";
import { sameValue } from "./model/ops/shared";
import { UNDO_LIMIT, type DirectorOperations, type RuntimeState } from "./storeState";

export const snapshotOf = (s: EditorSnapshot): EditorSnapshot => {
  const out = { project: s.project } as Record<string, unknown>;
  for (const key of EDITOR_FIELDS) out[key] = s[key];
  return out as unknown as EditorSnapshot;
};

export function sameSnapshot(a: EditorSnapshot, b: EditorSnapshot): boolean {
  for (const key of EDITOR_FIELDS) if (!sameValue(a[key], b[key])) return false;
  return sameValue(a.project, b.project);
}

export const pushLimited = (stack: EditorSnapshot[], entry: EditorSnapshot) => {
  const next = [...stack, entry];
  return next.length > UNDO_LIMIT ? next.slice(next.length - UNDO_LIMIT) : next;
};

type UndoState = EditorSnapshot &
  RuntimeState &
  Pick<DirectorOperations, "beginUndoBatch" | "endUndoBatch">;
type UndoActions = Pick<
  DirectorOperations,
  | "batch"
  | "beginUndoBatch"
  | "endUndoBatch"
  | "extendUndoStep"
  | "revertUndoStep"
  | "undo"
  | "redo"
>;

/** The history's actions over the store; `applySnapshot` puts a step in place. */
export function undoSteps(
  get: () => UndoState,
  set: (patch: Partial<RuntimeState>) => void,
  applySnapshot: (snapshot: EditorSnapshot, keep: Partial<RuntimeState>) => void,
): UndoActions {
  return {
    batch: (fn) => {
      get().beginUndoBatch();
      try {
        return fn();
      } finally {
        get().endUndoBatch();
      }
    },
    beginUndoBatch: () => {
      const s = get();
      if (s.undoBatchDepth === 0)
        set({
          undoBatchDepth: 1,
          undoBatchSnapshot: snapshotOf(s),
          undoBatchHasTrackedChanges: false,
        });
      else set({ undoBatchDepth: s.undoBatchDepth + 1 });
    },
    endUndoBatch: () => {
      const s = get();
      if (s.undoBatchDepth === 0) return;
      if (s.undoBatchDepth > 1) return set({ undoBatchDepth: s.undoBatchDepth - 1 });
      const record =
        s.undoBatchHasTrackedChanges &&
        s.undoBatchSnapshot &&
        !sameSnapshot(s.undoBatchSnapshot, snapshotOf(s));
      set({
        undoBatchDepth: 0,
        undoBatchSnapshot: null,
        undoBatchHasTrackedChanges: false,
        ...(record
          ? { undoStack: pushLimited(s.undoStack, s.undoBatchSnapshot!), redoStack: [] }
          : {}),
      });
    },
    extendUndoStep: (mark, fn) => {
      const s = get();
      const joins = s.undoStack === mark && s.undoBatchDepth === 0 && mark.length > 0;
      fn();
      if (joins && get().undoStack !== mark) set({ undoStack: mark as EditorSnapshot[] });
    },
    revertUndoStep: (mark) => {
      const s = get();
      if (s.undoStack !== mark || s.undoBatchDepth > 0 || mark.length === 0) return false;
      applySnapshot(mark[mark.length - 1], {
        undoStack: mark.slice(0, -1),
        redoStack: s.redoStack,
      });
      return true;
    },
    undo: () => {
      const s = get();
      const now = snapshotOf(s);
      if (s.undoBatchDepth > 0 && s.undoBatchSnapshot) {
        const redo = sameSnapshot(now, s.undoBatchSnapshot)
          ? s.redoStack
          : pushLimited(s.redoStack, now);
        return applySnapshot(s.undoBatchSnapshot, { undoStack: s.undoStack, redoStack: redo });
      }
      const previous = s.undoStack[s.undoStack.length - 1];
      if (!previous) return;
      applySnapshot(previous, {
        undoStack: s.undoStack.slice(0, -1),
        redoStack: pushLimited(s.redoStack, now),
      });
    },
    redo: () => {
      const s = get();
      // A drag in progress owns the history until it ends.
      if (s.undoBatchDepth > 0) return;
      const next = s.redoStack[s.redoStack.length - 1];
      if (!next) return;
      applySnapshot(next, {
        undoStack: pushLimited(s.undoStack, snapshotOf(s)),
        redoStack: s.redoStack.slice(0, -1),
      });
    },
  };
}
