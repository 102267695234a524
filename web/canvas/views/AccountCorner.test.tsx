import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useAccountStore } from "../../frame/account/useAccountStore";
import { useMessageStore } from "../../frame/messages/useMessageStore";
import { AccountCorner, unreadBadge } from "./AccountCorner";

const account = useAccountStore.getState();
const messages = useMessageStore.getState();

beforeEach(() => {
  useAccountStore.setState(account, true);
  useMessageStore.setState(messages, true);
});
afterEach(cleanup);

describe("AccountCorner", () => {
  it.each([
    [1, "1"],
    [99, "99"],
    [100, "99+"],
  ])("shows %i unread as %j", (n, text) => {
    expect(unreadBadge(n)).toBe(text);
  });

  it("signed out: both buttons open the sign-in dialog and no count shows", () => {
    const openDialog = vi.fn();
    useAccountStore.setState({ openDialog });
    useMessageStore.setState({ unread: 5 });
    render(<AccountCorner />);
    expect(screen.getByTitle("消息")).toBeInTheDocument();
    fireEvent.click(screen.getByTitle("消息"));
    fireEvent.click(screen.getByTitle("登录后可运行工作流"));
    expect(openDialog.mock.calls).toEqual([["login"], ["login"]]);
  });

  it("signed in: the bell counts unread and opens the centre; the account button the popover", () => {
    const openCenter = vi.fn(async () => {});
    const togglePopover = vi.fn();
    useAccountStore.setState({ loggedIn: true, user: { nickname: "阿木" }, togglePopover });
    useMessageStore.setState({ unread: 120, openCenter });
    render(<AccountCorner />);
    fireEvent.click(screen.getByTitle("消息（120 条未读）"));
    expect(screen.getByText("99+")).toBeInTheDocument();
    fireEvent.click(screen.getByText("我的账号"));
    expect(openCenter).toHaveBeenCalledTimes(1);
    expect(togglePopover).toHaveBeenCalledTimes(1);
  });
});
