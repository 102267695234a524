// A test page for the studio's canvas chains: the real frame on a fake desktop shell whose disk
// outlives a reload (kept in session storage), with the studio's calls and chain layout at hand.
import { MemoryDisk } from "../../support/memoryDisk";
import { installPageMode, loadFrame } from "../pageMode";

const DISK_KEY = "kelbo-studio-gen-disk";

declare global {
  interface Window {
    __studioGen?: StudioGenHandle;
  }
}

/** What the page hands its test on `window.__studioGen`. */
export type StudioGenHandle = Awaited<ReturnType<typeof boot>>;

async function boot() {
  const { disk, shell } = installPageMode(() => {
    const saved = sessionStorage.getItem(DISK_KEY);
    const disk = new MemoryDisk();
    for (const dir of saved ? (JSON.parse(saved).dirs as string[]) : []) disk.mkdirp(dir);
    for (const [path, text] of Object.entries(saved ? JSON.parse(saved).files : {}))
      disk.put(path, text as string);
    return disk;
  });
  const drawFrame = await loadFrame();
  const { useAppStore } = await import("../../../canvas/model/appStore");
  // The seams the page's boot fills (app/seams.ts), as the page has them.
  (await import("../../support/bootSeams")).fillPageSeams();
  const { useAccountStore } = await import("../../../frame/account/useAccountStore");
  const studioAi = await import("../../../studio/ai/studioAi");
  const chains = await import("../../../studio/gen/canvasChains");
  const { useStudioStore } = await import("../../../studio/studioStore");
  const providerKeys = await import("../../../ai/catalogue/providerKeys");
  const catalogue = await import("../../../ai/catalogue/configLoader");
  const { installGeneration } = await import("../../support/generationSeams");
  await useAccountStore.getState().hydrate();
  drawFrame();
  const handle = {
    store: useAppStore,
    studioStore: useStudioStore,
    studioAi,
    chains,
    providerKeys,
    catalogue,
    // Node runs, the model registry's answers and the node cards, as the page's boot puts them in.
    installCatalogue: installGeneration,
    disk,
    shell,
    keepDisk() {
      if (!disk) return;
      const files = Object.fromEntries([...disk.files.keys()].map((p) => [p, disk.readText(p)]));
      sessionStorage.setItem(DISK_KEY, JSON.stringify({ files, dirs: [...disk.dirs] }));
    },
    ready: true,
  };
  window.__studioGen = handle;
  return handle;
}

void boot();
