import { APP_VERSION, BUILD_NUMBER } from "../frame/buildInfo";
import { FRAME_TEXTS } from "../frame/frameTexts";
import { isMobileMode } from "../frame/runMode";

/** Phone mode only: takes over what the phone landing page left on this origin. */
export function migrateMobileTokens(): void {
  if (!isMobileMode()) return;
  try {
    const pairs: Array<[string, string]> = [
      ["varneAuthToken", "kelboMobileToken"],
      ["varneRefreshToken", "kelboMobileRefresh"],
      ["varneSession", "kelboMobileSession"],
    ];
    for (const [target, source] of pairs) {
      const value = localStorage.getItem(source);
      if (value && !localStorage.getItem(target)) localStorage.setItem(target, value);
    }
    const deviceId = localStorage.getItem("kelboMobileDeviceId");
    if (deviceId) localStorage.setItem("varneDeviceId", deviceId);
    const id = localStorage.getItem("varneDeviceId");
    if (id) window.__KELBO_DEVICE_ID__ = id;
  } catch {
    // a storage error ends the migration silently
  }
}

export function printBuildBanner(): void {
  console.info(
    `%cKelbo v${APP_VERSION} · build ${BUILD_NUMBER}（${FRAME_TEXTS.buildNote}）`,
    "color:#7c6cff;font-weight:bold",
  );
}

/** Whether a key-down would reload the page (F5 with any modifiers, Ctrl/Meta+R). */
export function isReloadKey(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey">): boolean {
  if (e.key === "F5") return true;
  return (e.key === "r" || e.key === "R") && (e.ctrlKey || e.metaKey);
}

let guardInstalled = false;

// The page reloads only through the error card and the restart after a pack install.
export function reloadKeyGuard(): void {
  if (guardInstalled) return;
  guardInstalled = true;
  window.addEventListener("keydown", (e) => {
    if (isReloadKey(e)) e.preventDefault();
  });
}

/** Phone mode: without a stored or handed-in token the page goes to the landing page. */
export function phoneHasToken(query: (name: string) => string | null): boolean {
  try {
    if (localStorage.getItem("varneAuthToken")) return true;
  } catch {
    return false;
  }
  return !!query("token");
}
