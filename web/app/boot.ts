import { hasBridge } from "../bridge/ipc";
import { isMobileMode, queryParam } from "../frame/runMode";
import { phoneHasToken } from "./bootSteps";

export interface BootDeps {
  /** Learns the installed shell's version before anything compares or reports versions. */
  readShellVersion: () => Promise<unknown>;
  resolveDeviceId: () => Promise<unknown>;
  loadConfig: () => Promise<unknown>;
  hydrateAccount: () => Promise<unknown> | void;
  scheduleRemoteAutoConnect: () => void;
  /** Renders the frame; calls `onFirstRender` once the frame has committed its first render. */
  render: (onFirstRender: () => void) => void;
  bootOk: () => Promise<unknown>;
  leaveForLanding: () => void;
  enterPhonePresentation: () => void | Promise<void>;
}

/**
 * The asynchronous boot. The resource pack is confirmed only after the frame has rendered once,
 * so a pack whose first render throws is never confirmed and the shell rolls it back.
 */
export async function bootApp(deps: BootDeps): Promise<void> {
  await deps.readShellVersion().catch(() => {});
  await deps.resolveDeviceId();
  await deps.loadConfig();
  void Promise.resolve()
    .then(() => deps.hydrateAccount())
    .catch(() => {});
  deps.scheduleRemoteAutoConnect();
  const confirmPack = hasBridge() && !queryParam("mobile");
  deps.render(() => {
    if (confirmPack) deps.bootOk().catch(() => {});
  });
  if (isMobileMode()) {
    if (!phoneHasToken(queryParam)) {
      deps.leaveForLanding();
      return;
    }
    await deps.enterPhonePresentation();
  }
}
