// A test page for the workbench and the phone home: the real frame on a fake desktop shell, or,
// with "?mobile=1", on the phone's relay channel that the test routes to a fake data service.
// The page builds its own documents (Word through JSZip, PDF byte by byte) for the import.
import { installPageMode, loadFrame } from "../pageMode";
import { makeCjkPdf, makeDocx, makePdf } from "../../support/docFixtures";

declare global {
  interface Window {
    __workbench?: WorkbenchHandle;
  }
}

/** What the page hands its test on `window.__workbench`. */
export type WorkbenchHandle = Awaited<ReturnType<typeof boot>>;

async function boot() {
  const { shell, disk } = installPageMode();
  const drawFrame = await loadFrame();
  const { useAppStore } = await import("../../../canvas/model/appStore");
  // The seams the page's boot fills (app/seams.ts), as the page has them.
  (await import("../../support/bootSeams")).fillPageSeams();
  const { useAccountStore } = await import("../../../frame/account/useAccountStore");
  const { readDocText, readDocument } = await import("../../../canvas/storage/docImport");
  const studioAi = await import("../../../studio/ai/studioAi");
  const { useStudioStore } = await import("../../../studio/studioStore");
  const providerKeys = await import("../../../ai/catalogue/providerKeys");
  const studioMakers = await import("../../../studio/model/studioMakers");
  const shotRepair = await import("../../../studio/model/shotRepair");
  await useAccountStore.getState().hydrate();
  drawFrame();
  const handle = {
    store: useAppStore,
    account: useAccountStore,
    shell,
    disk,
    readDocText,
    readDocument,
    studioAi,
    studioStore: useStudioStore,
    providerKeys,
    studioMakers,
    shotRepair,
    /** Writes a made-up document onto the fake disk. */
    async putDoc(
      path: string,
      kind: "docx" | "pdf" | "pdf-deflate" | "pdf-cjk" | "pdf-cut" | "text",
      content: unknown,
    ) {
      const pages = content as Parameters<typeof makePdf>[0];
      const bytes =
        kind === "docx"
          ? await makeDocx(content as string[])
          : kind === "text"
            ? (content as string)
            : kind === "pdf-cjk"
              ? makeCjkPdf(content as string[])
              : kind === "pdf-cut"
                ? makePdf(pages).slice(0, 40)
                : makePdf(pages, { deflate: kind === "pdf-deflate" });
      disk!.put(path, bytes);
    },
    ready: true,
  };
  window.__workbench = handle;
  return handle;
}

void boot();
