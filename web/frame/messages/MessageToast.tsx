import "./messages.css";
import { messageExcerpt } from "./messageFormat";
import { useMessageStore } from "./useMessageStore";
import { MESSAGE_TEXTS } from "./texts";

/** The corner toast of the newest unread message; lives in the frame's corner stack. */
export function MessageToast() {
  const toast = useMessageStore((s) => s.toast);
  if (!toast) return null;
  const store = useMessageStore.getState;
  const title = toast.title || MESSAGE_TEXTS.toastUntitled;
  const excerpt = toast.body ? messageExcerpt(toast.body) : "";
  // The centre opens at once; the read mark goes to the server meanwhile.
  const view = () => {
    void store().markRead(toast.id);
    void store().openCenter();
  };
  return (
    <div
      className="msg-toast"
      role="status"
      aria-label={MESSAGE_TEXTS.toastLabel}
      style={{ width: 300 }}
    >
      <div className="msg-toast-head">
        <strong title={title}>{title}</strong>
        <button type="button" title={MESSAGE_TEXTS.close} onClick={() => store().dismissToast()}>
          {MESSAGE_TEXTS.closeMark}
        </button>
      </div>
      {excerpt ? <p className="msg-toast-body">{excerpt}</p> : null}
      <div className="msg-toast-foot">
        <button type="button" onClick={() => store().dismissToast()}>
          {MESSAGE_TEXTS.close}
        </button>
        <button type="button" className="acct-primary" onClick={view}>
          {MESSAGE_TEXTS.view}
        </button>
      </div>
    </div>
  );
}
