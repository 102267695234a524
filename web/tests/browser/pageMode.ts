// The run mode of a test page, from its address: with "?mobile=1" the phone, on the relay
// channel that the test routes to a fake data service; otherwise the desktop, on a fake shell
// over `disk`. It must be in place before the page's own modules load, which fix the mode.
import { installFakeShell, type FakeShell } from "../support/fakeShell";
import { MemoryDisk } from "../support/memoryDisk";

export function installPageMode(makeDisk: () => MemoryDisk = () => new MemoryDisk()): {
  phone: boolean;
  shell: FakeShell | null;
  disk: MemoryDisk | null;
} {
  const phone = new URL(location.href).searchParams.get("mobile") === "1";
  if (phone) {
    window.__KELBO_REMOTE_DATA__ = { base: "/relay/data", ticket: "t1" };
    return { phone, shell: null, disk: null };
  }
  const disk = makeDisk();
  return { phone, shell: installFakeShell({ disk }), disk };
}

/**
 * Loads the real frame with its start-up and styles (after `installPageMode`); the function it
 * gives draws the frame into the page's #root.
 */
export async function loadFrame(): Promise<() => void> {
  await import("../../app/pageStart");
  await import("../../frame/frame.css");
  const { createElement } = await import("react");
  const { createRoot } = await import("react-dom/client");
  const { AppFrame } = await import("../../app/AppFrame");
  // The seams the page's boot fills (app/seams.ts) that the frame shows without generation.
  (await import("../support/bootSeams")).fillPageSeams();
  (await import("../support/studioTabs")).registerStudioTabs();
  return () => createRoot(document.getElementById("root")!).render(createElement(AppFrame));
}
