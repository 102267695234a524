import "./account.css";
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { ChevronRight } from "lucide-react";
import { toFrameRect } from "../shells/turnedFrame";
import { AccountInfoDialog } from "./AccountInfoDialog";
import { Avatar, displayName } from "./Avatar";
import { PasswordDialog } from "./PasswordDialog";
import { ProfileDialog } from "./ProfileDialog";
import { useAccountStore } from "./useAccountStore";
import { ACCOUNT_TEXTS } from "./texts";

// The top bars mark their account pill (or the account button) with these attributes.
const ANCHOR_SELECTORS = ["[data-account-pill]", "[data-account-button]"];

function anchorPlace(): CSSProperties | null {
  for (const selector of ANCHOR_SELECTORS) {
    const el = document.querySelector(selector);
    if (!el) continue;
    const r = toFrameRect(el.getBoundingClientRect());
    return { top: Math.round(r.bottom + 8), right: Math.round(r.frameWidth - r.right) };
  }
  return null;
}

function Menu() {
  const user = useAccountStore((s) => s.user);
  const panel = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<CSSProperties | null>(null);
  const s = () => useAccountStore.getState();

  useLayoutEffect(() => setPlace(anchorPlace()), []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") s().closePopover();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const signOut = () => {
    s().closePopover();
    void s().signOut();
  };

  return (
    <div className="acct-popover-backdrop" onClick={() => s().closePopover()}>
      <div
        ref={panel}
        className="acct-popover"
        style={place ?? undefined}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="acct-popover-head">
          <Avatar user={user} size={40} />
          <div>
            <div className="acct-popover-name">{displayName(user, ACCOUNT_TEXTS.signedIn)}</div>
            <div className="acct-popover-email">{user?.email ?? ""}</div>
          </div>
        </div>
        <button type="button" className="acct-menu-item" onClick={() => s().openInfo()}>
          {ACCOUNT_TEXTS.menuInfo}
          <ChevronRight size={14} />
        </button>
        <hr className="acct-sep" />
        <button type="button" className="acct-menu-item" onClick={() => s().openProfile()}>
          {ACCOUNT_TEXTS.menuProfile}
          <ChevronRight size={14} />
        </button>
        <button type="button" className="acct-menu-item" onClick={() => s().openPassword()}>
          {ACCOUNT_TEXTS.menuPassword}
          <ChevronRight size={14} />
        </button>
        <button type="button" className="acct-menu-item acct-danger" onClick={signOut}>
          {ACCOUNT_TEXTS.signOut}
        </button>
      </div>
    </div>
  );
}

/** The account menu; it also hosts the three account dialogs, shown also while it is closed. */
export function AccountPopover() {
  const open = useAccountStore((s) => s.popoverOpen);
  const profileOpen = useAccountStore((s) => s.profileOpen);
  const passwordOpen = useAccountStore((s) => s.passwordOpen);
  const infoOpen = useAccountStore((s) => s.infoOpen);
  return (
    <>
      {open ? <Menu /> : null}
      {infoOpen ? <AccountInfoDialog /> : null}
      {profileOpen ? <ProfileDialog /> : null}
      {passwordOpen ? <PasswordDialog /> : null}
    </>
  );
}
