// A test page for the editor: the real frame on a fake desktop shell, or, with "?mobile=1", on
// the phone's relay channel that the test routes to a fake data service. It hands the test the
// store, the link figures and the phone's remote run.
import { installFakeShell, type FakeShell } from "../../support/fakeShell";
import { MemoryDisk } from "../../support/memoryDisk";

declare global {
  interface Window {
    __editor?: Record<string, unknown>;
  }
}

async function boot() {
  const phone = new URL(location.href).searchParams.get("mobile") === "1";
  let shell: FakeShell | null = null;
  let disk: MemoryDisk | null = null;
  if (phone) {
    window.__KELBO_REMOTE_DATA__ = { base: "/relay/data", ticket: "t1" };
  } else {
    disk = new MemoryDisk();
    shell = installFakeShell({ disk });
  }
  // The mode is fixed when the page's modules load: after the channel or the bridge is in place.
  await import("../../../frame/pageStart");
  await import("../../../frame/frame.css");
  const { createElement } = await import("react");
  const { createRoot } = await import("react-dom/client");
  const { AppFrame } = await import("../../../frame/AppFrame");
  const { useAppStore } = await import("../../../canvas/model/appStore");
  const linkStats = await import("../../../canvas/storage/linkStats");
  const remoteRun = await import("../../../canvas/remoteRun");
  createRoot(document.getElementById("root")!).render(createElement(AppFrame));
  window.__editor = { store: useAppStore, shell, disk, linkStats, remoteRun, ready: true };
}

void boot();
