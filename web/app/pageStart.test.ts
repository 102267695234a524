import { afterEach, expect, it, vi } from "vitest";
import { installFakeFetch, okReply } from "../tests/support/fakeFetch";

const USER = { id: 7, publicId: "K7", email: "a@b.cn", nickname: "阿木", avatarUrl: "" };

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
  localStorage.clear();
  window.history.replaceState(null, "", "/");
});

it("the account store starts from what was stored before the phone's tokens were taken over", async () => {
  window.history.replaceState(null, "", "/?mobile=1");
  localStorage.setItem("kelboMobileToken", "from-landing");
  localStorage.setItem("kelboMobileSession", JSON.stringify({ user: USER, savedAt: 5 }));
  installFakeFetch((req) =>
    req.path === "/auth/me" ? okReply({ user: USER, device: {} }) : { status: 404 },
  );
  vi.resetModules();
  await import("./pageStart");
  const { useAccountStore } = await import("../frame/account/useAccountStore");

  expect(localStorage.getItem("varneAuthToken")).toBe("from-landing");
  expect(useAccountStore.getState()).toMatchObject({ loggedIn: false, user: null, savedAt: 0 });
  // The boot's hydrate reads the sign-in state again and sees the migrated token.
  await useAccountStore.getState().hydrate();
  expect(useAccountStore.getState()).toMatchObject({ loggedIn: true, user: USER, ready: true });
});
