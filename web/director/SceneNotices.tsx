// What the scene's files told the user: a file that could not be read and was kept aside, or
// the other side's version kept beside the scene, which can be loaded into the desk.
import { useState } from "react";
import { ConfirmDialog } from "../frame/shells/ConfirmDialog";
import { useDirectorStore, type SceneNotice } from "./store";
import "./sceneNotices.css";
import { messageOf } from "../frame/messageOf";
import { FRAME_TEXTS } from "../frame/frameTexts";

const NOTICE_TEXTS = {
  title: "导演台场景",
  dismiss: "知道了",
  load: "载入到导演台",
  loading: "正在载入...",
  confirm: "载入这份版本会替换舞台上的场景（可以撤销）。要载入吗？",
  confirmButton: "载入",
  cancel: "取消",
} as const;

function Notice({ notice, onLoad }: { notice: SceneNotice; onLoad: (n: SceneNotice) => void }) {
  const dismiss = () => useDirectorStore.getState().dismissSceneNotice(notice.id);
  return (
    <div className="director-scene-notice" role="alert" data-file={notice.file}>
      <p>{notice.text}</p>
      <div className="director-scene-notice-foot">
        <button type="button" className="ui-btn" onClick={dismiss}>
          {NOTICE_TEXTS.dismiss}
        </button>
        {notice.kind === "sideCopy" ? (
          <button type="button" className="ui-btn ui-btn-primary" onClick={() => onLoad(notice)}>
            {NOTICE_TEXTS.load}
          </button>
        ) : null}
      </div>
    </div>
  );
}

export function SceneNotices() {
  const notices = useDirectorStore((s) => s.sceneNotices);
  const historyNotice = useDirectorStore((s) => s.historyNotice);
  const [asking, setAsking] = useState<SceneNotice | null>(null);
  const [failure, setFailure] = useState("");
  const [busy, setBusy] = useState(false);
  const load = async (notice: SceneNotice) => {
    setAsking(null);
    setBusy(true);
    setFailure("");
    try {
      const { loadSceneCopy } = await import("./scenePersistence");
      await loadSceneCopy(notice.id);
    } catch (error) {
      setFailure(messageOf(error, FRAME_TEXTS.unknownReason));
    } finally {
      setBusy(false);
    }
  };
  if (notices.length === 0 && !failure && !historyNotice) return null;
  return (
    <div className="director-scene-notices" aria-label={NOTICE_TEXTS.title} aria-busy={busy}>
      {notices.map((n) => (
        <Notice key={n.id} notice={n} onLoad={setAsking} />
      ))}
      {historyNotice ? (
        <div className="director-scene-notice" role="status">
          <p>{historyNotice}</p>
          <button
            type="button"
            className="ui-btn"
            onClick={() => useDirectorStore.getState().dismissHistoryNotice()}
          >
            {NOTICE_TEXTS.dismiss}
          </button>
        </div>
      ) : null}
      {failure ? (
        <div className="director-scene-notice director-scene-notice-error" role="alert">
          <p>{failure}</p>
          <button type="button" className="ui-btn" onClick={() => setFailure("")}>
            {NOTICE_TEXTS.dismiss}
          </button>
        </div>
      ) : null}
      <ConfirmDialog
        open={asking !== null}
        confirmText={NOTICE_TEXTS.confirmButton}
        cancelText={NOTICE_TEXTS.cancel}
        onCancel={() => setAsking(null)}
        onConfirm={() => asking && void load(asking)}
      >
        {NOTICE_TEXTS.confirm}
      </ConfirmDialog>
    </div>
  );
}
