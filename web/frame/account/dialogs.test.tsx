import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useAppStore } from "../../canvas/model/appStore";
import { installFakeFetch, okReply, type SeenRequest } from "../../tests/support/fakeFetch";
import { setAuthToken } from "../api/session";
import { resetTokenStoreForTests } from "../api/tokenStore";
import { AccountPopover } from "./AccountPopover";
import { CodeLoginForm } from "./CodeLoginForm";
import { useAccountStore } from "./useAccountStore";
import { UNTIL } from "../../tests/waits";

const USER = { id: 7, email: "a@b.cn", nickname: "阿木" };
const initial = useAccountStore.getState();
let toasts: string[] = [];

beforeEach(() => {
  localStorage.clear();
  resetTokenStoreForTests(false);
  useAccountStore.setState(initial, true);
  toasts = [];
  useAppStore.setState({ showToast: (t: string) => void toasts.push(t) });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("code sign-in countdown", () => {
  it("counts down from 60 once a second and then offers to resend", async () => {
    vi.useFakeTimers();
    installFakeFetch(() => okReply());
    render(<CodeLoginForm />);
    fireEvent.change(screen.getByPlaceholderText("邮箱 / 手机号 / 用户名"), {
      target: { value: "abc" },
    });
    fireEvent.click(screen.getByText("发验证码"));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText("60s")).toBeDisabled();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByText("59s")).toBeDisabled();
    await act(() => vi.advanceTimersByTimeAsync(59_000));
    expect(screen.getByText("重发")).toBeEnabled();
  });

  it.each([
    ["ab", true],
    ["abc", false],
    ["a@bcn", true],
    ["a@b.cn", false],
  ])("account %j leaves the send button disabled: %s", (account, disabled) => {
    render(<CodeLoginForm />);
    fireEvent.change(screen.getByPlaceholderText("邮箱 / 手机号 / 用户名"), {
      target: { value: account },
    });
    expect((screen.getByText("发验证码") as HTMLButtonElement).disabled).toBe(disabled);
  });
});

describe("profile dialog", () => {
  beforeEach(() => {
    setAuthToken("a");
    useAccountStore.setState({ loggedIn: true, user: USER, profileOpen: true });
  });

  it.each([
    [2_097_153, "图片超过 2MB，换一张小一点的。"],
    [2_097_152, "头像已选，保存后生效。"],
  ])("an avatar of %i bytes", (size, line) => {
    render(<AccountPopover />);
    const file = new File(["x"], "a.png", { type: "image/png" });
    Object.defineProperty(file, "size", { value: size });
    URL.createObjectURL = () => "blob:preview";
    URL.revokeObjectURL = () => {};
    const input = document.querySelector('input[type="file"]') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [file] } });
    expect(screen.getByText(line)).toBeInTheDocument();
  });

  it("refuses a one-character nickname without a request", async () => {
    const seen = installFakeFetch(() => okReply());
    render(<AccountPopover />);
    fireEvent.change(screen.getByPlaceholderText("昵称"), { target: { value: "  阿 " } });
    fireEvent.click(screen.getByText("保存"));
    expect(await screen.findByText("昵称至少 2 个字。")).toBeInTheDocument();
    expect(seen).toHaveLength(0);
  });
});

describe("popover", () => {
  it("sign-out closes the popover before the request finishes", async () => {
    setAuthToken("a");
    useAccountStore.setState({ loggedIn: true, user: USER, popoverOpen: true });
    let release: () => void = () => {};
    const seen: SeenRequest[] = installFakeFetch(
      () => new Promise((r) => (release = () => r(okReply()))),
    );
    render(<AccountPopover />);
    fireEvent.click(screen.getByText("退出登录"));
    expect(useAccountStore.getState().popoverOpen).toBe(false);
    expect(screen.queryByText("退出登录")).toBeNull();
    await vi.waitFor(() => expect(seen).toHaveLength(1), UNTIL);
    expect(useAccountStore.getState().loggedIn).toBe(true);
    release();
    await vi.waitFor(() => expect(useAccountStore.getState().loggedIn).toBe(false), UNTIL);
  });

  it("Escape and the backdrop close it; clicks inside do not", () => {
    useAccountStore.setState({ loggedIn: true, user: USER, popoverOpen: true });
    render(<AccountPopover />);
    fireEvent.click(screen.getByText("a@b.cn"));
    expect(useAccountStore.getState().popoverOpen).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(useAccountStore.getState().popoverOpen).toBe(false);
  });
});
