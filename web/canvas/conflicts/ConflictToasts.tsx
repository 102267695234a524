import { useState } from "react";
import { ConfirmDialog } from "../../frame/shells/ConfirmDialog";
import { useAppStore } from "../model/appStore";
import type { ConflictNotice } from "../model/projectOps";
import { CONFLICT_TEXTS as T } from "./conflictTexts";
import "./conflictToasts.css";
import { messageOf } from "../../frame/messageOf";
import { FRAME_TEXTS } from "../../frame/frameTexts";

// Another saver's copies (the director's scene) open in their own place.
const isProjectCopy = (n: ConflictNotice) => !n.canvasId && n.file.startsWith("project.conflict-");

function ConflictToast({ notice }: { notice: ConflictNotice }) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const store = useAppStore.getState;
  const [asking, setAsking] = useState(false);
  const act = async (work: () => Promise<void>) => {
    setBusy(true);
    setFailure("");
    try {
      await work();
    } catch (error) {
      setFailure(messageOf(error, FRAME_TEXTS.unknownReason));
    }
    setBusy(false);
  };
  const open = () => act(() => store().openConflictCopy(notice.id));
  // The parts the copy is taken back for, when they are known: those only.
  const named = notice.records ? [...new Set(notice.records.map((r) => r.label))] : null;
  const restore = () => {
    setAsking(false);
    return act(() => store().restoreConflictCopy(notice.id));
  };
  return (
    <div className="conflict-toast" role="alert" data-file={notice.file}>
      <div className="conflict-toast-head">
        <strong>{T.title}</strong>
        <button
          type="button"
          title={T.dismiss}
          onClick={() => store().dismissConflictCopy(notice.id)}
        >
          ×
        </button>
      </div>
      <p className="conflict-toast-body">{notice.text}</p>
      {failure ? <p className="conflict-toast-error">{failure}</p> : null}
      <div className="conflict-toast-foot">
        <button
          type="button"
          className="ui-btn"
          onClick={() => store().dismissConflictCopy(notice.id)}
        >
          {T.dismiss}
        </button>
        {notice.canvasId ? (
          <button
            type="button"
            className="ui-btn ui-btn-primary conflict-open"
            disabled={busy}
            onClick={() => void open()}
          >
            {T.open}
          </button>
        ) : isProjectCopy(notice) ? (
          <>
            <button
              type="button"
              className="ui-btn conflict-look"
              disabled={busy}
              onClick={() => void open()}
            >
              {T.look}
            </button>
            <button
              type="button"
              className="ui-btn ui-btn-primary conflict-restore"
              disabled={busy}
              onClick={() => setAsking(true)}
            >
              {T.restore}
            </button>
          </>
        ) : null}
      </div>
      <ConfirmDialog
        open={asking}
        warning={named ? T.restoreNamedWarning : T.restoreWarning}
        confirmText={T.restoreConfirm}
        danger
        onConfirm={() => void restore()}
        onCancel={() => setAsking(false)}
      >
        {named ? T.restoreNamedAsk(named) : T.restoreAsk}
      </ConfirmDialog>
    </div>
  );
}

/** A kept version of the project file opened to look at: said so, with the way back. */
function ViewOnlyBar() {
  const copyId = useAppStore((s) =>
    s.activeProjectId && s.viewOnlyProjects[s.activeProjectId] ? s.activeProjectId : null,
  );
  if (!copyId) return null;
  return (
    <div className="conflict-view-only" role="status">
      <span>{T.viewOnly}</span>
      <button
        type="button"
        className="ui-btn"
        onClick={() => useAppStore.getState().closeViewOnlyProject(copyId)}
      >
        {T.close}
      </button>
    </div>
  );
}

/**
 * The other side's versions kept beside ours: each stays until the user dismisses it, opens a
 * canvas's as a canvas of its project, or restores a project file's, since its edits are nowhere
 * else; a project file's can be opened to look at first.
 */
export function ConflictToasts() {
  const notices = useAppStore((s) => s.conflictCopies);
  return (
    <>
      <ViewOnlyBar />
      {notices.map((n) => (
        <ConflictToast key={n.id} notice={n} />
      ))}
    </>
  );
}
