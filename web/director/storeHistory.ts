// The director store's undo and redo: the canvas's record history over the scene's records, its
// steps kept in the store (so the desk shows them and a scene switch empties them), and the
// batches an edit or a drag holds open.
import { createRecordHistory } from "../canvas/model/recordHistory";
import { HISTORY_TEXTS } from "../canvas/model/actionTexts";
import type { EditorSnapshot } from "./model/records";
import { sameValue } from "./model/ops/shared";
import { diffScene, keptConsistent, putScene, sceneRecord, snapshotOf } from "./sceneHistory";
import {
  UNDO_LIMIT,
  UNDO_MERGE_MS,
  type DirectorOperations,
  type RuntimeState,
} from "./storeState";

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

interface HistoryHost {
  get: () => EditorSnapshot & RuntimeState;
  set: (patch: Partial<RuntimeState>) => void;
  /** Puts a snapshot in place of the scene, keeping the given run-time fields. */
  apply: (snapshot: EditorSnapshot, keep: Partial<RuntimeState>) => void;
}

export function createSceneHistory({ get, set, apply }: HistoryHost) {
  const history = createRecordHistory<EditorSnapshot>(
    {
      view: () => snapshotOf(get()),
      diff: diffScene,
      get: sceneRecord,
      same: sameValue,
      put: (records, now) => {
        const s = get();
        apply(keptConsistent(putScene(now, records)), {
          undoStack: s.undoStack,
          redoStack: s.redoStack,
        });
      },
      read: () => {
        const s = get();
        return { past: s.undoStack, future: s.redoStack, merge: s.undoMerge, held: s.undoHeld };
      },
      write: (patch) =>
        set({
          ...(patch.past ? { undoStack: patch.past } : {}),
          ...(patch.future ? { redoStack: patch.future } : {}),
          ...("merge" in patch ? { undoMerge: patch.merge ?? null } : {}),
          ...("held" in patch ? { undoHeld: patch.held ?? null } : {}),
        }),
      left: (n, from) =>
        set({
          historyNotice: from === "past" ? HISTORY_TEXTS.leftUndo(n) : HISTORY_TEXTS.leftRedo(n),
        }),
    },
    { limit: UNDO_LIMIT, mergeMs: UNDO_MERGE_MS },
  );

  const undoActions: UndoActions = {
    batch: (fn) => (get().undoBatchDepth > 0 ? fn() : history.batch(fn)),
    beginUndoBatch: () => {
      const depth = get().undoBatchDepth;
      if (depth === 0) history.hold();
      set({ undoBatchDepth: depth + 1 });
    },
    endUndoBatch: () => {
      const depth = get().undoBatchDepth;
      if (depth === 0) return;
      set({ undoBatchDepth: depth - 1 });
      if (depth === 1) history.settle(true);
    },
    extendUndoStep: (mark, fn) => {
      const s = get();
      if (s.undoStack === mark && s.undoBatchDepth === 0 && mark.length > 0) history.amend(fn);
      else fn();
    },
    revertUndoStep: (mark) => {
      const s = get();
      if (s.undoStack !== mark || s.undoBatchDepth > 0 || mark.length === 0) return false;
      const redo = s.redoStack;
      history.undo();
      set({ redoStack: redo });
      return true;
    },
    undo: () => {
      // Undo during a drag ends it: the drag is the step taken back.
      if (get().undoBatchDepth > 0) set({ undoBatchDepth: 0 });
      history.undo();
    },
    redo: () => {
      // A drag in progress owns the history until it ends.
      if (get().undoBatchDepth > 0) return;
      history.redo();
    },
  };
  return { history, undoActions };
}
