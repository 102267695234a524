// The storyboard page's title line, its empty states and the bar over a split's preview.
import { useStudioStore } from "../studioStore";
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
export function StoryboardEmpty(props: { hasScript: boolean; onSplit: () => void }) {
  if (!props.hasScript) {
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
      <button type="button" className="studio-btn primary" onClick={props.onSplit}>
        {T.startSplit}
      </button>
      <button type="button" onClick={() => useStudioStore.getState().setActiveTab("script")}>
        {T.editScript}
      </button>
    </div>
  );
}

export function PreviewBar(props: {
  count: number;
  castInferred: boolean;
  onDiscard: () => void;
  onApply: () => void;
}) {
  return (
    <div className="sb-preview-bar">
      <span>{T.previewBar(props.count)}</span>
      <button type="button" onClick={props.onDiscard}>
        {T.discard}
      </button>
      <button type="button" className="studio-btn primary" onClick={props.onApply}>
        {T.apply}
      </button>
      {props.castInferred ? <span className="sb-hint">{T.castInferred}</span> : null}
    </div>
  );
}
