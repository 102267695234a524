import "./messages.css";
import { useState, type MouseEvent } from "react";
import { Modal } from "../shells/Modal";
import { openExternal } from "../shells/openExternal";
import { formatMessageTime, type Message } from "./messageFormat";
import { useMessageStore } from "./useMessageStore";
import { MESSAGE_TEXTS } from "./texts";
import { LAYERS } from "../shells/layers";

/** True while the user has text of this element selected: the click ended a selection drag. */
function selectsTextIn(el: Element): boolean {
  const sel = window.getSelection();
  return !!sel && !sel.isCollapsed && !!sel.anchorNode && el.contains(sel.anchorNode);
}

function Row({
  message,
  open,
  onToggle,
}: {
  message: Message;
  open: boolean;
  onToggle: () => void;
}) {
  const title = message.title || MESSAGE_TEXTS.untitled;
  // A click anywhere on the row opens or closes it; selecting text of the open body does not.
  const onClick = (e: MouseEvent<HTMLLIElement>) => {
    if (!selectsTextIn(e.currentTarget)) onToggle();
  };
  return (
    <li
      className={`msg-row${message.read ? "" : " unread"}${open ? " open" : ""}`}
      data-id={message.id}
      onClick={onClick}
    >
      <div className="msg-row-head">
        {message.read ? null : <span className="msg-dot" />}
        <span className="msg-title" title={title}>
          {title}
        </span>
        <span className="msg-time">{formatMessageTime(message.createdAt)}</span>
      </div>
      <div className={open ? "msg-body-full" : "msg-body-clamped"}>{message.body}</div>
      {open && message.linkUrl ? (
        <button
          type="button"
          className="msg-details"
          onClick={(e) => {
            e.stopPropagation();
            void openExternal(message.linkUrl);
          }}
        >
          {MESSAGE_TEXTS.details}
        </button>
      ) : null}
    </li>
  );
}

export function MessageCenter() {
  const items = useMessageStore((s) => s.items);
  const unread = useMessageStore((s) => s.unread);
  const loading = useMessageStore((s) => s.loading);
  const hasMore = useMessageStore((s) => s.hasMore);
  const [openId, setOpenId] = useState<number | null>(null);
  const store = () => useMessageStore.getState();

  const toggle = (m: Message) => {
    if (openId === m.id) {
      setOpenId(null);
      return;
    }
    setOpenId(m.id);
    if (!m.read) void store().markRead(m.id);
  };

  const footer = (
    <button
      type="button"
      disabled={unread === 0 || loading}
      onClick={() => void store().markAllRead()}
    >
      {MESSAGE_TEXTS.markAllRead}
    </button>
  );

  return (
    <Modal
      onClose={() => store().closeCenter()}
      width={520}
      height={560}
      zIndex={LAYERS.frameNotice}
      title={MESSAGE_TEXTS.centerTitle}
      footer={footer}
      panelClassName="msg-center"
    >
      {loading && items.length === 0 ? (
        <p className="msg-empty">{MESSAGE_TEXTS.loading}</p>
      ) : items.length === 0 ? (
        <p className="msg-empty">{MESSAGE_TEXTS.empty}</p>
      ) : (
        <div className="msg-scroll">
          <ul className="msg-list">
            {items.map((m) => (
              <Row key={m.id} message={m} open={openId === m.id} onToggle={() => toggle(m)} />
            ))}
          </ul>
          {hasMore ? (
            <button
              type="button"
              className="msg-more"
              disabled={loading}
              onClick={() => void store().loadMore()}
            >
              {loading ? MESSAGE_TEXTS.loading : MESSAGE_TEXTS.loadMore}
            </button>
          ) : null}
        </div>
      )}
    </Modal>
  );
}
