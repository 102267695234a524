// A test page for the cloud panel: the frame's cloud overlay on the real store, with the keys
// the test gives; the hosts are the fake maker's proxy and the instances ComfyUI fakes.
import { createRoot } from "react-dom/client";
import { useAppStore } from "../../../canvas/model/appStore";
import { readPool } from "../../../ai/catalogue/instancePool";
import { writeProviderRecord } from "../../../ai/catalogue/providerKeys";
import { CloudOverlay } from "../../../ai/comfy/cloud/CloudPanel";
import { useCreationStore } from "../../../ai/comfy/cloud/creationStore";
import { fillPageSeams } from "../../support/bootSeams";

// The seams the page's boot fills (app/seams.ts), as the page has them.
fillPageSeams();

declare global {
  interface Window {
    __cloud: {
      setKeys: (keys: Record<string, string>) => void;
      open: (on: boolean) => void;
      pool: () => Array<{ providerId: string; instanceId: string; baseUrl: string }>;
      creating: () => boolean;
    };
  }
}

window.__cloud = {
  setKeys: (keys) => {
    for (const [id, apiKey] of Object.entries(keys)) writeProviderRecord(id, { apiKey });
  },
  open: (on) => useAppStore.getState().setCloudPanelOpen(on),
  pool: () => readPool(),
  creating: () => useCreationStore.getState().creating,
};

createRoot(document.getElementById("root")!).render(<CloudOverlay />);
document.getElementById("root")!.setAttribute("data-ready", "1");
