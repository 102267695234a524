// A test page for the provider settings pages, the model picker and the parameter popover:
// the real settings dialog and components over the catalogue booted as the page boots it.
// The node under the picker is held here, the way a node card holds its node.
import "../../../frame/frame.css";
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { useAppStore } from "../../../canvas/model/appStore";
import { SettingsDialog } from "../../../frame/settings/SettingsDialog";
import { bootCatalogue, installCatalogue } from "../../../ai/boot/installCatalogue";
import { ModelPicker } from "../../../ai/picker/ModelPicker";
import { ParamsPopover } from "../../../ai/picker/ParamsPopover";
import type { Params } from "../../../ai/catalogue/paramSchema";
import { fillPageSeams } from "../../support/bootSeams";

// The seams the page's boot fills (app/seams.ts), as the page has them.
fillPageSeams();

declare global {
  interface Window {
    __deepLink: (id: string) => void;
  }
}
window.__deepLink = (id) => useAppStore.getState().openProviderSettings(id);

const query = new URLSearchParams(location.search);
const nodeType = query.get("type") ?? "image";
const initialParams: Params = JSON.parse(query.get("params") ?? "{}");

function Harness() {
  const open = useAppStore((s) => s.settingsOpen);
  const [node, setNode] = useState({ id: "n1", type: nodeType, params: initialParams });
  const update = (_id: string, patch: { params: Params }) => setNode((n) => ({ ...n, ...patch }));
  return (
    <>
      <div id="bar">
        <button id="open-settings" onClick={() => useAppStore.getState().setSettingsOpen(true)}>
          settings
        </button>
      </div>
      <div id="card">
        <ModelPicker node={node} nodeDef={{ mediaType: nodeType }} updateNode={update} />
        <ParamsPopover node={node} update={update} />
        <pre id="params">{JSON.stringify(node.params)}</pre>
      </div>
      {open ? <SettingsDialog /> : null}
    </>
  );
}

installCatalogue();
void bootCatalogue().then(() => {
  const root = document.getElementById("root");
  if (root)
    createRoot(root).render(
      <StrictMode>
        <Harness />
      </StrictMode>,
    );
});
