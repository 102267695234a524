// The page's composition root. A lower floor that needs something from above offers a seam (a
// `register…`, `set…` or `on…` function, or a stand-in in the main store) and the piece above
// is handed to it here, at boot, in this order; no module fills a seam as it is imported. The
// seams that live only while something is on screen are named below the boot list, with the
// place that fills them.
import { useAppStore } from "../canvas/model/appStore";
import { onDesktopPassWrote } from "../canvas/model/projectOps";
import { DATA_SERVICES, scheduleDataServiceSync } from "../canvas/dataLink";
import { setSessionHandlers } from "../frame/api/sessionEvents";
import { setNotRememberedNotice, tokenSecrets } from "../frame/api/tokenStore";
import { ACCOUNT_SESSION_HANDLERS, tokensNotRemembered } from "../frame/account/useAccountStore";
import { registerFrameHost } from "../frame/frameHost";
import { registerDataServices } from "../frame/phone/dataServices";
import { addSecretSource } from "../frame/secretValues";
import { installCatalogue } from "../ai/boot/installCatalogue";
import { providerKeySecrets } from "../ai/catalogue/providerKeys";
import { installCloudSlice } from "../ai/comfy/cloud/cloudSlice";
import { installCard } from "../ai/run/card/install";
import { installNodeActions } from "../ai/run/history/install";
import { installRun } from "../ai/run/install";
import { installMultiAngle } from "../director/multiAngle/install";
import { registerAssetTabs } from "../studio/assets/registerAssetTabs";
import { registerStoryTabs } from "../studio/story/registerStoryTabs";
import { registerStoryboardTab } from "../studio/storyboard/registerStoryboardTab";
import { installResumedShots } from "../studio/storyboard/resumedShots";

interface Seam {
  /** The seam's function (or the store's part) as its floor names it. */
  seam: string;
  /** What fills it. */
  filledBy: string;
  fill: () => void;
}

export const BOOT_SEAMS: readonly Seam[] = [
  // First, so that whatever is logged, kept or shown from here on has its secrets masked.
  {
    seam: "addSecretSource (frame/secretValues)",
    filledBy: "the sign-in tokens (frame/api/tokenStore)",
    fill: () => void addSecretSource(tokenSecrets),
  },
  {
    seam: "addSecretSource (frame/secretValues)",
    filledBy: "the provider keys (ai/catalogue/providerKeys)",
    fill: () => void addSecretSource(providerKeySecrets),
  },
  {
    seam: "setSessionHandlers, setNotRememberedNotice (frame/api)",
    filledBy: "the account store (frame/account/useAccountStore)",
    fill: () => {
      setSessionHandlers(ACCOUNT_SESSION_HANDLERS);
      setNotRememberedNotice(tokensNotRemembered);
    },
  },
  {
    seam: "registerFrameHost (frame/frameHost)",
    filledBy: "the main store useAppStore (canvas/model/appStore)",
    fill: () => registerFrameHost(useAppStore),
  },
  {
    seam: "registerDataServices (frame/phone/dataServices), onDesktopPassWrote (canvas/model)",
    filledBy: "the desktop's data service and relay tunnel (canvas/dataLink)",
    fill: () => {
      registerDataServices(DATA_SERVICES);
      onDesktopPassWrote(scheduleDataServiceSync);
    },
  },
  {
    seam: "the main store's cloud actions (canvas/model/appStore CloudActions)",
    filledBy: "the cloud slice (ai/comfy/cloud/cloudSlice)",
    fill: installCloudSlice,
  },
  {
    seam: "registerGeneration's answers and instance pool, setProviderKeyNotice, onSignedIn, registerProviderSettings",
    filledBy: "the catalogue (ai/boot/installCatalogue)",
    fill: installCatalogue,
  },
  {
    seam: "registerGeneration's run, stop and resume (canvas/model/generationSeam)",
    filledBy: "node execution (ai/run/install)",
    fill: () => void installRun(),
  },
  {
    seam: "registerNodeComponents: GenerationNodeCard, cardBox (canvas/nodes/nodeComponents)",
    filledBy: "the generation card and its picture shapes (ai/run/card/install)",
    fill: installCard,
  },
  {
    seam: "registerNodeComponents: NodeActionItems, registerNodeHistory (canvas/nodes)",
    filledBy: "the node actions and the history panel (ai/run/history/install)",
    fill: installNodeActions,
  },
  {
    seam: "registerMultiAngleDialog (canvas/nodes/MultiAngleSeam)",
    filledBy: "the multi-angle dialog, loaded when first opened (director/multiAngle/install)",
    fill: () => void installMultiAngle(),
  },
  // The story steps first: a later registration of a tab would replace theirs.
  {
    seam: "registerStudioTab: creative, outline, script (studio/frame/tabRegistry)",
    filledBy: "the story steps (studio/story/registerStoryTabs)",
    fill: registerStoryTabs,
  },
  {
    seam: "registerStudioTab: assets, film",
    filledBy: "the asset library and the film page (studio/assets/registerAssetTabs)",
    fill: registerAssetTabs,
  },
  {
    seam: "registerStudioTab: storyboard",
    filledBy: "the storyboard page (studio/storyboard/registerStoryboardTab)",
    fill: registerStoryboardTab,
  },
  {
    seam: "onResumedRun (ai/run/resumeEvents)",
    filledBy:
      "the shots that follow their resumed frame and video runs (studio/storyboard/resumedShots)",
    fill: () => void installResumedShots(),
  },
];

// The seams filled and emptied with what they serve, which is not there at boot:
// - `installCloseFlow` (frame/closeFlow): autosave, started with the frame's jobs
//   (app/frameJobs `startStorage`);
// - `setSceneWriter` (director/store) and `installCloseFlow`: the director's scene persistence,
//   loaded after the frame's start (app/frameJobs `startDirectorScene`);
// - `registerCaptureReceiver` (director/deskBridge): the canvas's receiver of captures while the
//   editor is shown (app/screens/EditorLayout);
// - `registerViewportHandles`, `registerViewportHandle` (director/viewportServices): the stage
//   while it is mounted (director/DirectorDesk, director/viewport/DirectorViewport).

let filled = false;

/** Fills the boot seams, once; the page's entry calls it before anything else runs. */
export function fillSeams(): void {
  if (filled) return;
  filled = true;
  for (const seam of BOOT_SEAMS) seam.fill();
}
