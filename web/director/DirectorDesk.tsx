import { useCallback, useEffect, useState, type ReactNode } from "react";
import { useAppStore } from "../canvas/model/appStore";
import { saveElsewhereOrTell } from "../canvas/model/saveState";
import { isDesktopShell } from "../canvas/storage/modeFlags";
import { ConfirmDialog } from "../frame/shells/ConfirmDialog";
import { useDirectorStore } from "./store";
import { DESK_TEXTS } from "./deskTexts";
import { useDeskKeys } from "./deskKeys";
import { SceneHierarchy } from "./panels/SceneHierarchy";
import { ChosenInspector } from "./panels/ChosenInspector";
import { ViewportToolbar } from "./panels/ViewportToolbar";
import { MotionStudio } from "./panels/MotionStudio";
import { ObjectMotionTransport } from "./panels/ObjectMotionTransport";
import {
  latestDirectorSnapshot,
  onViewportHandle,
  registerViewportHandles,
} from "./viewportServices";
import { shellClasses } from "./panels/shellClasses";
import "./panels/panels.css";
import "./panels/chrome.css";
import { LazyDirectorViewport } from "./viewport/LazyDirectorViewport";
import { SceneNotices } from "./SceneNotices";

/**
 * The director's layout: the viewport between the scene list and the property panel. The
 * stage itself comes in as `stage`, so this stays light: the 3D engine loads with it.
 */
function DirectorShell({ stage }: { stage: ReactNode }) {
  const collapsed = useDirectorStore((s) => s.viewportPanelsCollapsed);
  const classes = useDirectorStore(shellClasses);
  return (
    <div className={classes}>
      <section className="viewport-column" aria-label={DESK_TEXTS.viewportColumn}>
        <ViewportToolbar />
        {stage}
        <MotionStudio getViewportCameraSnapshot={latestDirectorSnapshot} />
        <ObjectMotionTransport />
      </section>
      <aside
        className="left-sidebar director-sidebar"
        aria-label={DESK_TEXTS.sceneSidebar}
        aria-hidden={collapsed || undefined}
      >
        <SceneHierarchy />
      </aside>
      <aside
        className="right-sidebar director-sidebar"
        aria-label={DESK_TEXTS.propertySidebar}
        aria-hidden={collapsed || undefined}
      >
        <ChosenInspector />
      </aside>
    </div>
  );
}

/** The 3D director's root: the only content of the canvas zone while the director is open. */
export function DirectorDesk() {
  useEffect(() => {
    document.body.classList.add("director-mode");
    return () => document.body.classList.remove("director-mode");
  }, []);
  // The scene of the project on screen comes up with the desk, and what is pending of it is
  // written when the desk goes away. Loaded here, not at the page's start.
  useEffect(() => {
    const persistence = import("./scenePersistence");
    persistence
      .then((m) => m.openDeskScene())
      .catch((error: unknown) => console.warn("[director] 场景打开失败", error));
    return () => {
      void persistence.then((m) => m.flushScene()).catch(() => {});
    };
  }, []);
  // Captures and the export are made from the stage's view while it is up.
  useEffect(() => {
    let current: unknown = null;
    const stop = onViewportHandle((h) => {
      current = h;
      if (!h) return registerViewportHandles(null);
      void import("./viewportAdapter").then((m) => {
        if (current === h) registerViewportHandles(m.adaptViewportHandle(h));
      });
    });
    return () => {
      current = null;
      stop();
      registerViewportHandles(null);
    };
  }, []);
  const persistenceError = useDirectorStore((s) => s.persistenceError);
  const [pendingDelete, setPendingDelete] = useState<{ cameras: number; captures: number } | null>(
    null,
  );
  const askDelete = useCallback(
    (loss: { cameras: number; captures: number }) => setPendingDelete(loss),
    [],
  );
  useDeskKeys(askDelete);

  // ---- the stage ----
  const stage = (
    <div className="director-stage">
      <LazyDirectorViewport />
    </div>
  );

  return (
    <div className="director-desk">
      <button
        type="button"
        className="back-btn director-back-btn"
        title={DESK_TEXTS.backTooltip}
        onClick={() => useAppStore.getState().setDirectorView(false)}
      >
        {DESK_TEXTS.back}
      </button>
      {persistenceError ? (
        // Laid over the back bar's row: appearing, it moves no control under the pointer.
        <div className="director-persistence-error" role="alert" title={persistenceError}>
          <span className="director-persistence-text">{persistenceError}</span>
          {isDesktopShell ? (
            <button
              type="button"
              className="director-save-elsewhere"
              title={DESK_TEXTS.saveElsewhereTitle}
              onClick={() => void saveElsewhereOrTell()}
            >
              {DESK_TEXTS.saveElsewhere}
            </button>
          ) : null}
        </div>
      ) : null}
      <SceneNotices />
      <div className="app-shell">
        <DirectorShell stage={stage} />
      </div>
      <ConfirmDialog
        open={pendingDelete !== null}
        danger
        onCancel={() => setPendingDelete(null)}
        onConfirm={() => {
          setPendingDelete(null);
          useDirectorStore.getState().deleteSelectedObject();
        }}
      >
        {pendingDelete
          ? DESK_TEXTS.deleteCamerasConfirm(pendingDelete.cameras, pendingDelete.captures)
          : null}
      </ConfirmDialog>
    </div>
  );
}
