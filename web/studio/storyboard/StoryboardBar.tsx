// The bar over an episode's stored shots: the selection the batches run on, the chips the runs
// take, the cast and duration fixes, the step defaults and the two batches.
import { StepDefaultsDialog } from "../gen/StepDefaults";
import type { Shot } from "../model/studioRecord";
import { GEN_PAGE_TEXTS as G, PAGE_TEXTS as T } from "./storyboardTexts";
import type { Chips } from "./useShotDialog";

export interface StoryboardBarProps {
  stored: Shot[];
  selected: Set<string>;
  onSelectAll: (on: boolean) => void;
  runSet: Shot[];
  videoSet: Shot[];
  chips: Chips;
  onToggleChip: (chip: keyof Chips) => void;
  refMode: boolean;
  batching: boolean;
  onAnnotate: () => void;
  onRecompute: () => void;
  onBatch: (mode: "frameBatch" | "videoBatch", set: Shot[]) => void;
}

function videoBatchTitle(refMode: boolean, any: boolean) {
  if (refMode) return any ? G.videoRef : G.videoBatchNone;
  return any ? G.videoBatchFrames : G.videoNoFrame;
}

function ChipButton(props: { on: boolean; title: string; label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      className={props.on ? "sb-chip on" : "sb-chip"}
      title={props.title}
      aria-pressed={props.on}
      onClick={props.onClick}
    >
      {props.label}
    </button>
  );
}

export function StoryboardBar(props: StoryboardBarProps) {
  const { stored, selected, runSet, videoSet, chips, refMode, batching } = props;
  const someSelected = stored.some((s) => selected.has(s.id));
  return (
    <div className="sb-bar">
      <label title={T.selectAllTitle}>
        <input
          type="checkbox"
          checked={someSelected && selected.size >= stored.length}
          onChange={(e) => props.onSelectAll(e.target.checked)}
        />
        {T.selectAll}
        {someSelected ? ` ${T.selected(runSet.length, stored.length)}` : ""}
      </label>
      <ChipButton
        on={chips.consistency}
        title={T.chipConsistencyTitle}
        label={T.chipConsistency}
        onClick={() => props.onToggleChip("consistency")}
      />
      <ChipButton
        on={chips.withAudio}
        title={T.chipAudioTitle}
        label={T.chipAudio}
        onClick={() => props.onToggleChip("withAudio")}
      />
      <button type="button" title={T.annotateTitle} onClick={props.onAnnotate}>
        {T.annotate}
      </button>
      <button type="button" title={T.recomputeTitle} onClick={props.onRecompute}>
        {T.recompute}
      </button>
      <StepDefaultsDialog
        steps={
          refMode
            ? [{ key: "video", label: "成片" }]
            : [
                { key: "frame", label: "首帧图" },
                { key: "video", label: "成片" },
              ]
        }
      />
      {refMode ? null : (
        <button
          type="button"
          className="studio-btn primary"
          disabled={batching}
          onClick={() => props.onBatch("frameBatch", runSet)}
        >
          {batching ? G.generating : G.frameBatch(runSet.length)}
        </button>
      )}
      <button
        type="button"
        disabled={batching}
        title={videoBatchTitle(refMode, videoSet.length > 0)}
        onClick={() => props.onBatch("videoBatch", videoSet)}
      >
        {G.videoBatch(videoSet.length)}
      </button>
    </div>
  );
}
