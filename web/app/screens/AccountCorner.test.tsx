import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useAccountStore } from "../../frame/account/useAccountStore";
import { useMessageStore } from "../../frame/messages/useMessageStore";
import { AccountCorner, unreadBadge } from "./AccountCorner";

const loadConfig = vi.hoisted(() => vi.fn());
vi.mock(import("../../ai/catalogue/configLoader"), async (original) => {
  const real = await original();
  loadConfig.mockImplementation(async () => real.DEFAULT_BUNDLE);
  return { ...real, loadConfig };
});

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

  it.each([
    ["signed in and offline", true, true, true],
    ["signed in and online", true, false, false],
    ["signed out and offline", false, true, false],
  ])("%s: the badge 离线 shows %s", (_n, loggedIn, offline, shown) => {
    useAccountStore.setState({ loggedIn, offline });
    render(<AccountCorner />);
    expect(screen.queryByText("离线") !== null).toBe(shown);
  });

  it("a click on 离线 loads the configuration bundle again and runs hydrate", () => {
    const hydrate = vi.fn(async () => useAccountStore.setState({ offline: false }));
    loadConfig.mockClear();
    useAccountStore.setState({ loggedIn: true, offline: true, hydrate });
    render(<AccountCorner />);
    fireEvent.click(screen.getByText("离线"));
    expect(loadConfig).toHaveBeenCalledTimes(1);
    expect(hydrate).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("离线")).toBeNull();
  });

  it.each([
    ["signed in", true, "我的账号"],
    ["signed out", false, "登录"],
  ])("%s, the account button is the popover's anchor", (_n, loggedIn, label) => {
    useAccountStore.setState({ loggedIn });
    render(<AccountCorner />);
    expect(screen.getByText(label).closest("button")).toHaveAttribute("data-account-button");
  });
});
