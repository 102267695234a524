import "./app/pageStart";
import "./frame/frame.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./frame/shortcuts/shortcutStore";
import { resourcesBootOk } from "./bridge/commands";
import { bootCatalogue } from "./ai/boot/installCatalogue";
import { AppFrame } from "./app/AppFrame";
import { bootApp } from "./app/boot";
import { fillSeams } from "./app/seams";
import { printBuildBanner, reloadKeyGuard } from "./app/bootSteps";
import { resolveDeviceId } from "./frame/deviceId";
import { onFirstFrameRender } from "./frame/firstRender";
import { FRAME_TEXTS } from "./frame/frameTexts";
import { installGlobalErrorHooks } from "./frame/logging/globalHooks";
import { logPageRestored } from "./frame/logging/pageRestored";
import { ErrorBoundary } from "./frame/shells/ErrorBoundary";
import { useAccountStore } from "./frame/account/useAccountStore";
import { scheduleRemoteAutoConnect } from "./frame/phone/autoConnect";
import { loadShellVersion } from "./frame/update/shellVersion";

// Every seam between the floors is filled here, before anything else runs (see app/seams.ts).
fillSeams();
printBuildBanner();
installGlobalErrorHooks();
logPageRestored();
reloadKeyGuard();

void bootApp({
  readShellVersion: loadShellVersion,
  resolveDeviceId,
  loadConfig: bootCatalogue,
  // The phone link's auto-connect plugs in below.
  hydrateAccount: () => useAccountStore.getState().hydrate(),
  scheduleRemoteAutoConnect,
  render: (onFirstRender) => {
    onFirstFrameRender(onFirstRender);
    const root = document.getElementById("root");
    if (!root) return;
    createRoot(root).render(
      <StrictMode>
        <ErrorBoundary title={FRAME_TEXTS.bootFailed}>
          <AppFrame />
        </ErrorBoundary>
      </StrictMode>,
    );
  },
  bootOk: resourcesBootOk,
  leaveForLanding: () => window.location.replace("/app-m/"),
  enterPhonePresentation: async () => {
    document.documentElement.classList.add("mw");
    const { installMobileHints } = await import("./frame/shells/mobileHints");
    installMobileHints();
  },
});
