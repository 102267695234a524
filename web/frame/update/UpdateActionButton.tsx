import { reloadIntoNewPack } from "./download";
import { UPDATE_TEXTS } from "./texts";
import type { RunPhase } from "./useUpdateRun";

/** The primary button of an update prompt: start (or retry), busy while downloading, then restart. */
export function UpdateActionButton({
  phase,
  onStart,
  busyLabel,
  startLabel,
}: {
  phase: RunPhase;
  onStart: () => void;
  busyLabel: string;
  startLabel: string;
}) {
  if (phase === "done") {
    return (
      <button
        type="button"
        className="ui-btn ui-btn-primary"
        onClick={() => void reloadIntoNewPack()}
      >
        {UPDATE_TEXTS.restartNow}
      </button>
    );
  }
  return (
    <button
      type="button"
      className="ui-btn ui-btn-primary"
      disabled={phase === "downloading"}
      onClick={onStart}
    >
      {phase === "downloading" ? busyLabel : phase === "error" ? UPDATE_TEXTS.retry : startLabel}
    </button>
  );
}
