// A picture's split into a grid of new nodes: the grid chosen, the progress of a split under way,
// and its end told to the user. Leaving the toolbar ends a running split.
import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../model/appStore";
import { TOOLBAR_TEXTS as T } from "./toolTexts";

const abortError = (e: unknown) => e instanceof Error && e.name === "AbortError";
const toast = (t: string) => useAppStore.getState().showToast(t);

export function useGridSplit(nodeId: string, onDone: () => void) {
  const [rows, setRows] = useState(3);
  const [cols, setCols] = useState(3);
  const [splitting, setSplitting] = useState(false);
  const [done, setDone] = useState(0);
  const splitAbort = useRef<AbortController | null>(null);

  useEffect(() => () => splitAbort.current?.abort(), []);

  const run = async () => {
    const ctl = new AbortController();
    splitAbort.current = ctl;
    setSplitting(true);
    setDone(0);
    try {
      const r = await useAppStore.getState().splitImageGrid({
        nodeId,
        rows,
        cols,
        signal: ctl.signal,
        onProgress: (n) => setDone(n),
      });
      toast(r.fallbackCount > 0 ? T.gridFallback(r.total, r.fallbackCount) : T.gridDone(r.total));
      onDone();
    } catch (error) {
      toast(
        abortError(error)
          ? T.gridCancelled
          : (error instanceof Error && error.message) || T.gridFailed,
      );
    } finally {
      splitAbort.current = null;
      setSplitting(false);
    }
  };
  const cancel = () => splitAbort.current?.abort();
  return { rows, cols, setRows, setCols, splitting, done, run, cancel };
}
