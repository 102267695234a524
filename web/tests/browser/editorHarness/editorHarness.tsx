// A test page for the editor: the real frame on a fake desktop shell, or, with "?mobile=1", on
// the phone's relay channel that the test routes to a fake data service. It hands the test the
// store, the link figures and the phone's remote run.
import { installPageMode, loadFrame } from "../pageMode";

declare global {
  interface Window {
    __editor?: EditorHandle;
  }
}

/** What the page hands its test on `window.__editor`. */
export type EditorHandle = Awaited<ReturnType<typeof boot>>;

async function boot() {
  const { shell, disk } = installPageMode();
  const drawFrame = await loadFrame();
  const { useAppStore } = await import("../../../canvas/model/appStore");
  // The seams the page's boot fills (app/seams.ts), as the page has them.
  (await import("../../support/bootSeams")).fillPageSeams();
  const linkStats = await import("../../../canvas/storage/linkStats");
  const remoteRun = await import("../../../canvas/remoteRun");
  drawFrame();
  const handle = { store: useAppStore, shell, disk, linkStats, remoteRun, ready: true };
  window.__editor = handle;
  return handle;
}

void boot();
