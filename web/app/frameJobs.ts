import { listen, type Unlisten } from "../bridge/ipc";
import { setTrayEnabled } from "../bridge/commands";
import { useAppStore } from "../canvas/model/appStore";
import { startAutosave } from "../canvas/autosave";
import { listenRemoteRun } from "../canvas/remoteRun";
import { usePluginStore } from "../ai/pluginStore";
import { getCloseAction, setCloseAction } from "../frame/closeFlow";
import { FRAME_TEXTS } from "../frame/frameTexts";
import { installFieldHistory } from "../frame/fieldHistory";
import { isDesktopMode } from "../frame/runMode";
import { startClientReports } from "../frame/api/clientReport";
import { loadStoredTokens } from "../frame/api/tokenStore";
import { startMessagePolling } from "../frame/messages/messagePolling";
import { startAccountRefresh } from "../frame/account/accountRefresh";
import { startUpdateWatcher } from "../frame/update/updateWatcher";
import { raiseUpdateToast } from "../frame/update/updateToastFlag";

type Stop = () => void;

function allowsContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return !!target.closest('input, textarea, select, [contenteditable="true"]');
}

function suppressContextMenu(): Stop {
  const onMenu = (e: MouseEvent) => {
    if (!allowsContextMenu(e.target)) e.preventDefault();
  };
  window.addEventListener("contextmenu", onMenu);
  return () => window.removeEventListener("contextmenu", onMenu);
}

function startStorage(): Stop {
  void useAppStore.getState().bootstrapFromDisk();
  return startAutosave();
}

// The director's scene is written with its project; its modules load after the frame's start.
function startDirectorScene(): Stop {
  let stop: Stop | null = null;
  let stopped = false;
  import("../director/scenePersistence").then(
    (m) => {
      if (!stopped) stop = m.installScenePersistence();
    },
    (error: unknown) => console.warn("[director] 场景保存未能启动", error),
  );
  return () => {
    stopped = true;
    stop?.();
  };
}

function listenRemoteEvents(): Stop {
  if (!isDesktopMode) return () => {};
  const unlisteners: Unlisten[] = [];
  let stopped = false;
  const on = (event: string, warning: string, handler: (payload: unknown) => void) => {
    listen(event, handler).then(
      (u) => (stopped ? u() : unlisteners.push(u)),
      (error: unknown) => console.warn(warning, error),
    );
  };
  const store = () => useAppStore.getState();
  on("remote-open-assets", FRAME_TEXTS.warnAssets, () => store().setAssetPanelOpen(true));
  on("remote-set-tool", FRAME_TEXTS.warnTool, (p) =>
    store().setInteractionMode(p === "pan" ? "pan" : "select"),
  );
  on("remote-open-cloud", FRAME_TEXTS.warnCloud, () => store().setCloudPanelOpen(true));
  return () => {
    stopped = true;
    for (const u of unlisteners.splice(0)) u();
  };
}

function startReports(): Stop {
  let stop: Stop | null = null;
  let stopped = false;
  // The desktop's tokens come from the secret store after boot; the first report waits for them.
  void loadStoredTokens().then(() => {
    if (!stopped) stop = startClientReports();
  });
  return () => {
    stopped = true;
    stop?.();
  };
}

function refreshPlugins(): Stop {
  usePluginStore
    .getState()
    .refresh({ background: true })
    .catch(() => {});
  return () => {};
}

function restoreTray(): Stop {
  if (isDesktopMode && getCloseAction() === "tray") {
    setTrayEnabled(true).catch((error: unknown) => {
      console.warn(FRAME_TEXTS.warnTray, error);
      setCloseAction("exit");
    });
  }
  return () => {};
}

// Started in this order when the frame mounts; each answers its stop function.
const FRAME_JOBS: Array<() => Stop> = [
  suppressContextMenu,
  () => installFieldHistory().stop,
  startStorage,
  startDirectorScene,
  listenRemoteRun,
  listenRemoteEvents,
  startReports,
  refreshPlugins,
  restoreTray,
  () => startUpdateWatcher(raiseUpdateToast),
  () => startMessagePolling(),
  startAccountRefresh,
];

export function startFrameJobs(): Stop {
  const stops = FRAME_JOBS.map((job) => {
    try {
      return job();
    } catch (error) {
      console.warn("[frame] 后台任务启动失败", error);
      return () => {};
    }
  });
  return () => {
    for (const stop of stops.reverse()) stop();
  };
}
