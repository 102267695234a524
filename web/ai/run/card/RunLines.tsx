// The running state of a card (spinner, elapsed time, queue or provider) and the line of its
// run record. The elapsed time redraws only this line, never the whole card.
import { useEffect, useState } from "react";
import type { CanvasNode } from "../../../canvas/model/records";
import { formatElapsed } from "../../../canvas/nodes/format";
import { NODE_TEXTS } from "../../../canvas/nodes/nodeTexts";
import { providerLabel, runInfoText } from "./runText";
import { CARD_TEXTS as T } from "./texts";

const TICK_MS = 1000;

export function RunInfoLine({ info }: { info: CanvasNode["runInfo"] }) {
  if (!info) return null;
  const error = typeof info.error === "string" && info.error ? info.error : undefined;
  return (
    <div className="node-runinfo" title={error}>
      {runInfoText(info)}
    </div>
  );
}

function QueueText({ position }: { position: number }) {
  return (
    <span className="node-queue-text">
      {T.queued}
      {position >= 0 ? (
        <>
          {T.queueAhead}
          <b>{position}</b>
          {T.queueUnit}
        </>
      ) : null}
    </span>
  );
}

export function RunStatusLine({ node }: { node: CanvasNode }) {
  const running = node.status === "running";
  const [, setTick] = useState(0);
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setTick((t) => t + 1), TICK_MS);
    return () => clearInterval(timer);
  }, [running]);
  const started = typeof node.startedAt === "number" ? node.startedAt : null;
  const queue = typeof node.queuePosition === "number" ? node.queuePosition : null;
  const label = node.runInfo ? "" : providerLabel(node.params?.model);
  return (
    <div className="node-run">
      <span className="node-spin" />
      <span className="node-preview-time">{formatElapsed(started ? Date.now() - started : 0)}</span>
      <div className="node-running-line">
        {queue !== null ? (
          <QueueText position={queue} />
        ) : (
          <span className="node-preview-label">
            {label}
            {label ? " · " : ""}
            {NODE_TEXTS.statusTitle.running}
          </span>
        )}
      </div>
      <RunInfoLine info={node.runInfo} />
    </div>
  );
}
