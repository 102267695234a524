import { frameHost } from "../frameHost";
import { checkAppVersion, getResourcesVersion } from "./checkVersion";
import { decideUpdate, targetVersion } from "./decision";
import { isAutoCheckVersion, isUpdateSnoozed } from "./updateSettings";

const WATCH_INTERVAL_MS = 60_000;
const FOCUS_GAP_MS = 30_000;

/** Checks now, every minute and on focus after a quiet half minute; answers the stop function. */
export function startUpdateWatcher(raiseToast: () => void): () => void {
  let stopped = false;
  let lastStart = 0;
  let lastRaised = "";

  const check = async () => {
    lastStart = Date.now();
    try {
      const [resVersion, data] = await Promise.all([getResourcesVersion(), checkAppVersion()]);
      if (stopped) return;
      const update = decideUpdate(data, { resourcesVersion: resVersion });
      const store = frameHost().getState();
      if (update.force && update.kind) {
        store.setForceUpdate({ update, data, resVersion });
        return;
      }
      if (!isAutoCheckVersion() || !update.kind) return;
      store.setPendingUpdate({ update, resVersion });
      const target = targetVersion(update);
      if (target !== lastRaised && !isUpdateSnoozed(target)) {
        lastRaised = target;
        raiseToast();
      }
    } catch {
      // silent: the next check tries again
    }
  };

  const onFocus = () => {
    if (Date.now() - lastStart > FOCUS_GAP_MS) void check();
  };
  void check();
  const timer = setInterval(() => void check(), WATCH_INTERVAL_MS);
  window.addEventListener("focus", onFocus);
  return () => {
    stopped = true;
    clearInterval(timer);
    window.removeEventListener("focus", onFocus);
  };
}
