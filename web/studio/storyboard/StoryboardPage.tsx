// The storyboard tab of one episode: the staged split and its preview, then the episode's shots
// as cards whose generation fields are edited in place, with bar actions over the episode, the
// single-shot rescue and merge, and the log of the studio's AI calls.
import { isUnstoredRef } from "../../ai/run/resultKeeper";
import { useState } from "react";
import type { StudioTabBodyProps } from "../frame/tabRegistry";
import { BatchParamsDialog } from "../gen/BatchParamsDialog";
import { useAsk } from "../story/useAsk";
import { ShotCard } from "./ShotCard";
import { StoryboardLogDialog } from "./StoryboardLogDialog";
import { PAGE_TEXTS as T } from "./storyboardTexts";
import { applyMotionSample, restoreMotionSample } from "./motionDesign";
import { ShotPromptDialog } from "./ShotPromptDialog";
import { StoryboardBar } from "./StoryboardBar";
import { PreviewBar, StoryboardEmpty, StoryboardHeader } from "./StoryboardPageParts";
import type { StoryboardContext } from "./storyboardCommands";
import { useCardActions } from "./useCardActions";
import { useShotDialog, type Chips } from "./useShotDialog";
import { useStoryboardSplit } from "./useStoryboardSplit";
import { useStoryboardView } from "./useStoryboardView";
import "./storyboard.css";

export function StoryboardPage({ episodeId }: StudioTabBodyProps) {
  const view = useStoryboardView(episodeId);
  const { studio, episode, preview, stored, rows, refMode, aiCall } = view;
  const [chips, setChips] = useState<Chips>({ consistency: true, withAudio: false });
  const [logOpen, setLogOpen] = useState(false);
  const { ask, dialog: askDialog } = useAsk();
  const hasScript = !!episode?.script;
  const hasStored = stored.length > 0;
  const split = useStoryboardSplit(episodeId, hasScript, hasStored);

  // The selection the bar and the cards set, and the batches run on.
  const [selected, setSelected] = useState<Set<string>>(() => new Set());
  const someSelected = stored.some((s) => selected.has(s.id));
  const runSet = someSelected ? stored.filter((s) => selected.has(s.id)) : stored;
  const videoSet = refMode ? runSet : runSet.filter((s) => !!s.refs[0]);
  const shotDialog = useShotDialog({ chips, refMode, runSet, videoSet, ask });
  const cards = useCardActions({
    episodeId,
    preview: preview.rows,
    range: view.range,
    ask,
    openDialog: (mode, shot) => void shotDialog.openDialog(mode, shot),
    setSelected,
  });

  if (!episode) return null;
  const ctx: StoryboardContext = {
    episode,
    preview: preview.rows,
    runSet,
    videoSet,
    refMode,
    batching: shotDialog.batching,
    startBatch: shotDialog.startBatch,
    startSplit: split.splitFromButton,
  };
  const isPreview = !!preview.rows;
  const total = rows.reduce((n, r) => n + (r.duration ?? 0), 0);
  const framed = stored.filter((s) => s.refs.length > 0 && !isUnstoredRef(s.refs[0])).length;

  return (
    <div className="sb-page">
      <StoryboardHeader
        episodeIndex={episode.index}
        rowCount={rows.length}
        total={total}
        framed={framed}
        isPreview={isPreview}
        aiCall={aiCall}
        onOpenLog={() => setLogOpen(true)}
      />

      {preview.failed ? <div className="sb-warn">{T.unreadable}</div> : null}

      {hasStored && !isPreview ? (
        <StoryboardBar
          ctx={ctx}
          stored={stored}
          selected={selected}
          onSelectAll={(on) => setSelected(on ? new Set(stored.map((s) => s.id)) : new Set())}
          chips={chips}
          onToggleChip={(chip) => setChips((c) => ({ ...c, [chip]: !c[chip] }))}
        />
      ) : null}

      {(!hasScript && !isPreview) || (hasScript && rows.length === 0 && !aiCall) ? (
        <StoryboardEmpty hasScript={hasScript} ctx={ctx} />
      ) : null}

      {isPreview ? <PreviewBar ctx={ctx} castInferred={split.castInferred} /> : null}

      {hasScript && rows.length > 0 ? (
        <div className="sb-cards">
          {rows.map((row, i) => (
            <ShotCard
              key={row.shot ? row.shot.id : `p${i}`}
              row={row}
              position={i}
              assets={studio.assets}
              range={view.range}
              fields={view.fields}
              firstLast={view.firstLast}
              selected={!!row.shot && selected.has(row.shot.id)}
              expanded={cards.expanded.has(row.shot ? row.shot.id : `p${i}`)}
              rescuing={cards.rescuing}
              batching={shotDialog.batching}
              refMode={refMode}
              projectDir={view.projectDir}
              actions={cards.actions}
            />
          ))}
        </div>
      ) : null}

      <BatchParamsDialog
        open={split.ratioOpen}
        title={T.ratioTitle}
        note={T.ratioNote}
        onCancel={split.cancelRatio}
        onConfirm={({ ratio }) => split.splitAtRatio(ratio)}
      />
      {askDialog}
      <StoryboardLogDialog
        open={logOpen}
        onClose={() => setLogOpen(false)}
        episodeId={episode.id}
        hooks={{
          onSample: () => applyMotionSample(episode.id),
          onRestore: () => restoreMotionSample(episode.id),
        }}
      />
      {shotDialog.dialog ? (
        <ShotPromptDialog
          mode={shotDialog.dialog.mode}
          shot={shotDialog.dialog.shot}
          studio={studio}
          opts={{ ...chips }}
          count={shotDialog.count}
          onClose={shotDialog.close}
          onConfirm={shotDialog.confirmDialog}
        />
      ) : null}
    </div>
  );
}
