// A test page for the plug-in market: the real dialog, plug-in store and sign-in dialog, mounted
// the way the frame mounts them, with a button that opens the market and the store's toast.
import "../../../frame/frame.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { useAppStore } from "../../../canvas/model/appStore";
import { AccountDialog } from "../../../frame/account/AccountDialog";
import { PluginMarket } from "../../../ai/plugins/PluginMarket";
import { usePluginStore } from "../../../ai/pluginStore";
import { fillPageSeams } from "../../support/bootSeams";

// The seams the page's boot fills (app/seams.ts), as the page has them.
fillPageSeams();

function Page() {
  const open = usePluginStore((s) => s.marketOpen);
  const toast = useAppStore((s) => s.toast);
  return (
    <>
      <div id="bar">
        <button id="open-market" onClick={() => usePluginStore.getState().setMarketOpen(true)}>
          market
        </button>
      </div>
      {open ? <PluginMarket /> : null}
      <AccountDialog />
      {toast ? <div id="central-toast">{toast}</div> : null}
    </>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Page />
  </StrictMode>,
);
