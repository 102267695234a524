// A test page for the account, message and agreement screens: the real components and stores,
// mounted the way the frame mounts them, with a bar that stands in for the top bars.
import "../../../frame/frame.css";
import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { useAppStore } from "../../../canvas/model/appStore";
import { backendRequest } from "../../../frame/api/backendRequest";
import { startClientReports } from "../../../frame/api/clientReport";
import { resolveDeviceId } from "../../../frame/deviceId";
import { AccountDialog } from "../../../frame/account/AccountDialog";
import { AccountPopover } from "../../../frame/account/AccountPopover";
import { useAccountStore } from "../../../frame/account/useAccountStore";
import { AgreementsPage } from "../../../frame/agreements/AgreementsPage";
import { MessageCenter } from "../../../frame/messages/MessageCenter";
import { MessageToast } from "../../../frame/messages/MessageToast";
import { startMessagePolling } from "../../../frame/messages/messagePolling";
import { useMessageStore } from "../../../frame/messages/useMessageStore";
import { fillPageSeams } from "../../support/bootSeams";

// The seams the page's boot fills (app/seams.ts), as the page has them.
fillPageSeams();

function TopBar() {
  const loggedIn = useAccountStore((s) => s.loggedIn);
  const user = useAccountStore((s) => s.user);
  const unread = useMessageStore((s) => s.unread);
  const [probe, setProbe] = useState("");
  const [agreements, setAgreements] = useState(false);
  const account = useAccountStore.getState;
  return (
    <div id="bar" style={{ display: "flex", gap: 8, padding: 8, justifyContent: "flex-end" }}>
      <span id="who">{loggedIn ? (user?.nickname ?? user?.email ?? "") : "guest"}</span>
      <button
        id="bell"
        onClick={() =>
          loggedIn ? void useMessageStore.getState().openCenter() : account().openDialog()
        }
      >
        bell {unread}
      </button>
      <span data-account-pill="">
        <button
          id="account"
          data-account-button=""
          onClick={() => (loggedIn ? account().togglePopover() : account().openDialog())}
        >
          {loggedIn ? "我的账号" : "登录"}
        </button>
      </span>
      <button
        id="probe-me"
        onClick={() =>
          backendRequest<{ user?: { email?: string } }>("/auth/me").then(
            (d) => setProbe(`ok:${d?.user?.email ?? ""}`),
            (e: Error) => setProbe(`error:${e.message}`),
          )
        }
      >
        me
      </button>
      <span id="probe">{probe}</span>
      <button id="open-agreements" onClick={() => setAgreements((v) => !v)}>
        agreements
      </button>
      {agreements ? <AgreementsPage /> : null}
    </div>
  );
}

function Harness() {
  const toast = useAppStore((s) => s.toast);
  const centerOpen = useMessageStore((s) => s.centerOpen);
  useEffect(() => {
    const stops = [startClientReports(), startMessagePolling()];
    return () => stops.forEach((stop) => stop());
  }, []);
  return (
    <>
      <TopBar />
      {centerOpen ? <MessageCenter /> : null}
      <AccountDialog />
      <AccountPopover />
      <div
        className="corner-toasts"
        style={{ position: "fixed", right: 20, bottom: 20, zIndex: 550 }}
      >
        <MessageToast />
      </div>
      {toast ? (
        <div id="central-toast" role="status">
          {toast}
        </div>
      ) : null}
    </>
  );
}

void (async () => {
  await resolveDeviceId();
  void useAccountStore.getState().hydrate();
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <Harness />
    </StrictMode>,
  );
})();
