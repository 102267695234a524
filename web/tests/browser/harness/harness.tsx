// A test page: the real frame plus a probe that raises a toast, runs the shortcut registry
// the way the canvas does, and throws a render error inside a boundary on demand.
import "../../../app/pageStart";
import "../../../frame/frame.css";
import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { useAppStore } from "../../../canvas/model/appStore";
import { AppFrame } from "../../../app/AppFrame";
import { ErrorBoundary } from "../../../frame/shells/ErrorBoundary";
import { eventToShortcut } from "../../../frame/shortcuts/normalize";
import { useShortcutStore } from "../../../frame/shortcuts/shortcutStore";
import { installGlobalErrorHooks } from "../../../frame/logging/globalHooks";
import { fillPageSeams } from "../../support/bootSeams";
import { registerStudioTabs } from "../../support/studioTabs";

// The seams the page's boot fills (app/seams.ts), as the page has them.
fillPageSeams();
registerStudioTabs();

function Thrower(): never {
  throw new Error("probe render failure");
}

function Probe() {
  const [boom, setBoom] = useState(false);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const id = useShortcutStore.getState().getReverseIndex()[eventToShortcut(e)]?.[0];
      if (!id) return;
      e.preventDefault();
      document.body.dataset.fired = id;
      useAppStore.getState().showToast(`快捷键：${id}`);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <div style={{ position: "fixed", left: 12, bottom: 12, zIndex: 700, display: "flex", gap: 8 }}>
      <button id="toast" onClick={() => useAppStore.getState().showToast("已保存")}>
        toast
      </button>
      <button id="boom" onClick={() => setBoom(true)}>
        boom
      </button>
      <div id="probe-box" style={{ position: "relative", width: 420, height: 260 }}>
        <ErrorBoundary title="页面加载失败">
          {boom ? <Thrower /> : <span>probe ok</span>}
        </ErrorBoundary>
      </div>
    </div>
  );
}

installGlobalErrorHooks();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppFrame />
    <Probe />
  </StrictMode>,
);
