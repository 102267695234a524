// The bar over an episode's stored shots: the selection the batches run on, the chips the runs
// take, the cast and duration fixes, the step defaults and the two batches.
import { StepDefaultsDialog } from "../gen/StepDefaults";
import type { Shot } from "../model/studioTypes";
import { shownCommands } from "../../frame/commandRow";
import { CommandButton } from "../frame/CommandButton";
import { BAR_COMMANDS, BATCH_COMMANDS, type StoryboardContext } from "./storyboardCommands";
import { PAGE_TEXTS as T } from "./storyboardTexts";
import type { Chips } from "./useShotDialog";

export interface StoryboardBarProps {
  ctx: StoryboardContext;
  stored: Shot[];
  selected: Set<string>;
  onSelectAll: (on: boolean) => void;
  chips: Chips;
  onToggleChip: (chip: keyof Chips) => void;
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
  const { ctx, stored, selected, chips } = props;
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
        {someSelected ? ` ${T.selected(ctx.runSet.length, stored.length)}` : ""}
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
      {shownCommands(BAR_COMMANDS, ctx).map((view) => (
        <CommandButton key={view.id} view={view} />
      ))}
      <StepDefaultsDialog
        steps={
          ctx.refMode
            ? [{ key: "video", label: "成片" }]
            : [
                { key: "frame", label: "首帧图" },
                { key: "video", label: "成片" },
              ]
        }
      />
      {shownCommands(BATCH_COMMANDS, ctx).map((view) => (
        <CommandButton
          key={view.id}
          view={view}
          className={view.id === "frameBatch" ? "studio-btn primary" : undefined}
        />
      ))}
    </div>
  );
}
