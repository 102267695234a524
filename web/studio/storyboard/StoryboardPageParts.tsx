// The storyboard page's title line, its empty states and the bar over a split's preview.
import { shownCommands } from "../../frame/commandRow";
import { CommandButton } from "../frame/CommandButton";
import { useStudioStore } from "../studioStore";
import { EMPTY_COMMANDS, PREVIEW_COMMANDS, type StoryboardContext } from "./storyboardCommands";
import { cancelMotionDesign } from "./motionDesign";
import { badgeCount } from "./storyboardActions";
import { useProjectLog } from "./StoryboardLogDialog";
import { PAGE_TEXTS as T } from "./storyboardTexts";

/** The page's title line: the counts, the motion design under way and the log's button. */
export function StoryboardHeader(props: {
  episodeIndex: number;
  rowCount: number;
  total: number;
  framed: number;
  isPreview: boolean;
  aiCall: boolean;
  onOpenLog: () => void;
}) {
  const { episodeIndex, rowCount, total, framed, isPreview, aiCall, onOpenLog } = props;
  const logCount = useProjectLog().length;
  const motionQueue = useStudioStore((s) => s.motionQueue);
  return (
    <header className="sb-head">
      <div>
        <h2>{T.title(episodeIndex)}</h2>
        <div className="sb-sub">
          {rowCount > 0 ? (
            <>
              <span>{T.count(rowCount)}</span>
              <span>{T.total(total.toFixed(1))}</span>
              <span>{T.ratioByModel}</span>
              <span>{isPreview ? T.previewHint : T.framedHint(framed, rowCount)}</span>
            </>
          ) : (
            <span>{aiCall ? T.splitting : T.noRows}</span>
          )}
        </div>
      </div>
      <div className="sb-head-right">
        {motionQueue?.active ? (
          <span className="sb-hint" title={T.motionTitle}>
            {T.motion(motionQueue.done, motionQueue.total)}
            <button type="button" onClick={cancelMotionDesign}>
              {T.cancel}
            </button>
          </span>
        ) : null}
        <button type="button" title={T.logTitle} onClick={onOpenLog}>
          {T.log}
          {logCount > 0 ? <span className="sb-badge">{badgeCount(logCount)}</span> : null}
        </button>
      </div>
    </header>
  );
}

/** An episode without a script, or with a script and no shots yet. */
export function StoryboardEmpty({
  hasScript,
  ctx,
}: {
  hasScript: boolean;
  ctx: StoryboardContext;
}) {
  if (!hasScript) {
    return (
      <div className="sb-empty">
        <div>{T.noScript}</div>
        <div className="sb-hint">{T.noScriptHint}</div>
      </div>
    );
  }
  return (
    <div className="sb-empty">
      <div>{T.noShots}</div>
      <div className="sb-hint">{T.noShotsHint}</div>
      {shownCommands(EMPTY_COMMANDS, ctx).map((view) => (
        <CommandButton
          key={view.id}
          view={view}
          className={view.id === "startSplit" ? "studio-btn primary" : undefined}
        />
      ))}
    </div>
  );
}

export function PreviewBar(props: { ctx: StoryboardContext; castInferred: boolean }) {
  return (
    <div className="sb-preview-bar">
      <span>{T.previewBar(props.ctx.preview?.length ?? 0)}</span>
      {shownCommands(PREVIEW_COMMANDS, props.ctx).map((view) => (
        <CommandButton
          key={view.id}
          view={view}
          className={view.id === "applyPreview" ? "studio-btn primary" : undefined}
        />
      ))}
      {props.castInferred ? <span className="sb-hint">{T.castInferred}</span> : null}
    </div>
  );
}
