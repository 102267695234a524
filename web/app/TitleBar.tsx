import { useCallback, useEffect, useState } from "react";
import * as win from "../bridge/window";
import { isDesktopMode } from "../frame/runMode";
import { FRAME_TEXTS } from "../frame/frameTexts";
import { WindowResizeHandles } from "../frame/WindowResizeHandles";

const ignore = () => {};

function MinimizeIcon() {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden>
      <path d="M0 5.5h10" stroke="currentColor" strokeWidth="1" />
    </svg>
  );
}

function MaximizeIcon({ maximized }: { maximized: boolean }) {
  return maximized ? (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden fill="none">
      <rect x="0.5" y="2.5" width="7" height="7" stroke="currentColor" />
      <path d="M2.5 2.5V0.5h7v7h-2" stroke="currentColor" />
    </svg>
  ) : (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden fill="none">
      <rect x="0.5" y="0.5" width="9" height="9" stroke="currentColor" />
    </svg>
  );
}

function CloseIcon() {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden>
      <path d="M0 0l10 10M10 0L0 10" stroke="currentColor" strokeWidth="1" />
    </svg>
  );
}

export function TitleBar() {
  const [maximized, setMaximized] = useState(false);

  const readMaximized = useCallback(() => {
    if (!isDesktopMode) return;
    win.isMaximized().then((m) => setMaximized(!!m), ignore);
  }, []);

  useEffect(() => {
    if (!isDesktopMode) return;
    readMaximized();
    let unlisten: (() => void) | null = null;
    let gone = false;
    win.onResized(readMaximized).then((u) => (gone ? u() : (unlisten = u)), ignore);
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [readMaximized]);

  const name = FRAME_TEXTS.productName;
  return (
    <>
      <div className="titlebar">
        <div className="titlebar-drag" {...{ [win.DRAG_REGION_ATTRIBUTE]: "" }}>
          <span className="titlebar-name">
            {name.slice(0, -1)}
            <b>{name.slice(-1)}</b>
          </span>
        </div>
        {isDesktopMode ? (
          <div className="titlebar-buttons">
            <button
              type="button"
              className="titlebar-btn"
              title={FRAME_TEXTS.minimize}
              onClick={() => win.minimize().catch(ignore)}
            >
              <MinimizeIcon />
            </button>
            <button
              type="button"
              className="titlebar-btn"
              title={maximized ? FRAME_TEXTS.restore : FRAME_TEXTS.maximize}
              onClick={() => win.toggleMaximize().then(readMaximized, ignore)}
            >
              <MaximizeIcon maximized={maximized} />
            </button>
            <button
              type="button"
              className="titlebar-btn titlebar-close"
              title={FRAME_TEXTS.close}
              onClick={() => win.close().catch(ignore)}
            >
              <CloseIcon />
            </button>
          </div>
        ) : null}
      </div>
      <WindowResizeHandles hidden={maximized} />
    </>
  );
}
