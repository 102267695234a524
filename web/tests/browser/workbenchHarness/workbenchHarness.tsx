// A test page for the workbench and the phone home: the real frame on a fake desktop shell, or,
// with "?mobile=1", on the phone's relay channel that the test routes to a fake data service.
// The page builds its own documents (Word through JSZip, PDF byte by byte) for the import.
import { installFakeShell, type FakeShell } from "../../support/fakeShell";
import { MemoryDisk } from "../../support/memoryDisk";
import { makeDocx, makePdf } from "../../support/docFixtures";

declare global {
  interface Window {
    __workbench?: Record<string, unknown>;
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
  const { useAccountStore } = await import("../../../frame/account/useAccountStore");
  const { readDocText } = await import("../../../canvas/storage/docImport");
  await useAccountStore.getState().hydrate();
  createRoot(document.getElementById("root")!).render(createElement(AppFrame));
  window.__workbench = {
    store: useAppStore,
    account: useAccountStore,
    shell,
    disk,
    readDocText,
    /** Writes a made-up document onto the fake disk. */
    async putDoc(path: string, kind: "docx" | "pdf" | "pdf-deflate" | "text", content: unknown) {
      const pages = content as Parameters<typeof makePdf>[0];
      const bytes =
        kind === "docx"
          ? await makeDocx(content as string[])
          : kind === "text"
            ? (content as string)
            : makePdf(pages, { deflate: kind === "pdf-deflate" });
      disk!.put(path, bytes);
    },
    ready: true,
  };
}

void boot();
