import { useState } from "react";
import { useAppStore } from "../model/appStore";
import type { ConflictNotice } from "../model/projectOps";
import { CONFLICT_TEXTS as T } from "./conflictTexts";
import "./conflictToasts.css";

function ConflictToast({ notice }: { notice: ConflictNotice }) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const store = useAppStore.getState;
  const open = async () => {
    setBusy(true);
    setFailure("");
    try {
      await store().openConflictCopy(notice.id);
    } catch (error) {
      setFailure(error instanceof Error ? error.message : String(error));
      setBusy(false);
    }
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
        ) : null}
      </div>
    </div>
  );
}

/**
 * The other side's versions kept beside ours: each stays until the user dismisses it or opens
 * it as a canvas of its project, since its edits are nowhere else on the canvas.
 */
export function ConflictToasts() {
  const notices = useAppStore((s) => s.conflictCopies);
  if (notices.length === 0) return null;
  return (
    <>
      {notices.map((n) => (
        <ConflictToast key={n.id} notice={n} />
      ))}
    </>
  );
}
