import { Bell } from "lucide-react";
import "./accountCorner.css";
import { useAccountStore } from "../../frame/account/useAccountStore";
import { Avatar } from "../../frame/account/Avatar";
import { useMessageStore } from "../../frame/messages/useMessageStore";
import { VIEW_TEXTS } from "./viewTexts";

export function unreadBadge(n: number): string {
  return n > 99 ? "99+" : String(n);
}

/** The message bell and the account button of the top bars. */
export function AccountCorner() {
  const loggedIn = useAccountStore((s) => s.loggedIn);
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
      <button
        type="button"
        className="icon-btn"
        title={showUnread ? VIEW_TEXTS.messagesUnread(unread) : VIEW_TEXTS.messages}
        onClick={openMessages}
      >
        <Bell size={18} />
        {showUnread ? <span className="badge">{unreadBadge(unread)}</span> : null}
      </button>
      {loggedIn ? (
        <button type="button" className="account-btn" onClick={() => account().togglePopover()}>
          <Avatar user={user} size={22} />
          {VIEW_TEXTS.myAccount}
        </button>
      ) : (
        <button
          type="button"
          className="account-btn"
          title={VIEW_TEXTS.signInTitle}
          onClick={() => account().openDialog("login")}
        >
          {VIEW_TEXTS.signIn}
        </button>
      )}
    </>
  );
}
