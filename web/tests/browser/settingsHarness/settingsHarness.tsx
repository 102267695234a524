// A test page for the settings dialog, the about page, the phone link and the update prompts:
// the real components and stores, mounted the way the frame mounts them.
import "../../../frame/frame.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { useAppStore } from "../../../canvas/model/appStore";
// The phone settings start the data service that the canvas registers.
import "../../../canvas/dataLink";
import { loadStoredTokens } from "../../../frame/api/tokenStore";
import { SettingsDialog } from "../../../frame/settings/SettingsDialog";
import { ForceUpdateDialog } from "../../../frame/update/ForceUpdateDialog";
import { UpdateToastSlot } from "../../../frame/update/UpdateToastSlot";
import { startUpdateWatcher } from "../../../frame/update/updateWatcher";
import { raiseUpdateToast } from "../../../frame/update/updateToastFlag";
import { fillPageSeams } from "../../support/bootSeams";

// The seams the page's boot fills (app/seams.ts), as the page has them.
fillPageSeams();

function Harness() {
  const open = useAppStore((s) => s.settingsOpen);
  const toast = useAppStore((s) => s.toast);
  return (
    <>
      <div id="bar">
        <button id="open-settings" onClick={() => useAppStore.getState().setSettingsOpen(true)}>
          settings
        </button>
        <button id="start-watcher" onClick={() => startUpdateWatcher(raiseUpdateToast)}>
          watch
        </button>
      </div>
      {open ? <SettingsDialog /> : null}
      <ForceUpdateDialog />
      <div className="corner-toasts">
        <UpdateToastSlot />
      </div>
      {toast ? (
        <div className="central-toast" role="status">
          {toast}
        </div>
      ) : null}
    </>
  );
}

void loadStoredTokens().then(() => {
  const root = document.getElementById("root");
  if (root)
    createRoot(root).render(
      <StrictMode>
        <Harness />
      </StrictMode>,
    );
});
