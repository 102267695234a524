// The boot seams of app/seams.ts that tests below the page's root lean on, filled as the boot
// fills them (the root itself loads most of the page, too much for a unit test).
import { useAppStore } from "../../canvas/model/appStore";
import { onDesktopPassWrote } from "../../canvas/model/projectOps";
import { DATA_SERVICES, scheduleDataServiceSync } from "../../canvas/dataLink";
import { setSessionHandlers } from "../../frame/api/sessionEvents";
import { setNotRememberedNotice, tokenSecrets } from "../../frame/api/tokenStore";
import { ACCOUNT_SESSION_HANDLERS, tokensNotRemembered } from "../../frame/account/useAccountStore";
import { registerFrameHost } from "../../frame/frameHost";
import { registerDataServices } from "../../frame/phone/dataServices";
import { addSecretSource } from "../../frame/secretValues";
import { providerKeySecrets } from "../../ai/catalogue/providerKeys";
import { installCloudSlice } from "../../ai/comfy/cloud/cloudSlice";

let secrets = false;
let linked = false;

/** The frame's toast, settings and update records read from the main store. */
export function hostFrame(): void {
  registerFrameHost(useAppStore);
}

/** The sign-in tokens and the provider keys masked wherever they would be logged or shown. */
export function keepSecretsMasked(): void {
  if (secrets) return;
  secrets = true;
  addSecretSource(tokenSecrets);
  addSecretSource(providerKeySecrets);
}

/** The account store answering the API client's session events. */
export function handleSessions(): void {
  setSessionHandlers(ACCOUNT_SESSION_HANDLERS);
  setNotRememberedNotice(tokensNotRemembered);
}

/** The desktop's data service behind the frame's phone link. */
export function linkDataServices(): void {
  registerDataServices(DATA_SERVICES);
  if (linked) return;
  linked = true;
  onDesktopPassWrote(scheduleDataServiceSync);
}

/**
 * A test page's share of the boot: what does not change what the page shows (the frame's host,
 * masking, the session events, the data service, the cloud actions). The catalogue, the run,
 * the card and the tabs are each test's choice.
 */
export function fillPageSeams(): void {
  hostFrame();
  keepSecretsMasked();
  handleSessions();
  linkDataServices();
  installCloudSlice();
}
