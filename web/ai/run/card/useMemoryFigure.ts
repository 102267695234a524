// The memory figure of the instance a direct model runs on, asked at once and then every 5 s.
import { useEffect, useState } from "react";
import type { CanvasNode } from "../../../canvas/model/records";
import { isDirectModel } from "../../catalogue/modelRegistry";
import { probeInstance } from "../../comfy/client";
import { memoryFigure } from "./runText";

export const MEMORY_POLL_MS = 5000;

export function useMemoryFigure(node: CanvasNode): string | null {
  const model = typeof node.params?.model === "string" ? node.params.model : "";
  const base = node.runInfo && typeof node.runInfo.baseUrl === "string" ? node.runInfo.baseUrl : "";
  const on = node.status === "running" && !!base && isDirectModel(model);
  const [figure, setFigure] = useState<string | null>(null);

  useEffect(() => {
    if (!on) return;
    // An answer that comes after the run ended, or after the address changed, is dropped.
    // Requests are not aborted: a cut request would be logged as an unreachable instance.
    let live = true;
    let asked = 0;
    let shown = 0;
    const ask = () => {
      const n = ++asked;
      probeInstance(base).then(
        (stats) => {
          const next = memoryFigure(stats);
          // A slow answer overtaken by a later one is older news.
          if (!live || !next || n < shown) return;
          shown = n;
          setFigure(next);
        },
        () => {},
      );
    };
    ask();
    const timer = setInterval(ask, MEMORY_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
      setFigure(null);
    };
  }, [on, base, model]);

  return on ? figure : null;
}
