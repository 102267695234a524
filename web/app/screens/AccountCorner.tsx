import { Bell } from "lucide-react";
import "./accountCorner.css";
import { loadConfig } from "../../ai/catalogue/configLoader";
import { useAccountStore } from "../../frame/account/useAccountStore";
import { Avatar } from "../../frame/account/Avatar";
import { ACCOUNT_TEXTS } from "../../frame/account/texts";
import { useMessageStore } from "../../frame/messages/useMessageStore";
import { VIEW_TEXTS } from "./viewTexts";

export function unreadBadge(n: number): string {
  return n > 99 ? "99+" : String(n);
}

/** Signed in but the server was unreachable at boot: load the bundle again and re-hydrate. */
function retryOffline(): void {
  void loadConfig().catch(() => {});
  void useAccountStore.getState().hydrate();
}

/** The message bell and the account button of the top bars. */
export function AccountCorner() {
  const loggedIn = useAccountStore((s) => s.loggedIn);
  const offline = useAccountStore((s) => s.offline);
  const user = useAccountStore((s) => s.user);
  const unread = useMessageStore((s) => s.unread);
  const account = useAccountStore.getState;
  const showUnread = loggedIn && unread > 0;
  const openMessages = () => {
    if (loggedIn) void useMessageStore.getState().openCenter();
    else account().openDialog("login");
  };
  return (
    <>
      {loggedIn && offline ? (
        <button type="button" className="offline-badge" onClick={retryOffline}>
          {ACCOUNT_TEXTS.offlineBadge}
        </button>
      ) : null}
      <button
        type="button"
        className="icon-btn"
        title={showUnread ? VIEW_TEXTS.messagesUnread(unread) : VIEW_TEXTS.messages}
        onClick={openMessages}
      >
        <Bell size={18} />
        {showUnread ? <span className="badge">{unreadBadge(unread)}</span> : null}
      </button>
      {/* The account popover opens below the element marked data-account-button. */}
      {loggedIn ? (
        <button
          type="button"
          className="account-btn"
          data-account-button=""
          onClick={() => account().togglePopover()}
        >
          <Avatar user={user} size={22} />
          {VIEW_TEXTS.myAccount}
        </button>
      ) : (
        <button
          type="button"
          className="account-btn"
          data-account-button=""
          title={VIEW_TEXTS.signInTitle}
          onClick={() => account().openDialog("login")}
        >
          {VIEW_TEXTS.signIn}
        </button>
      )}
    </>
  );
}
