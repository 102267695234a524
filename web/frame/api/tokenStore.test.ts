import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { secretService } from "../../tests/support/fakeSecretService";
import {
  clearSession,
  getAuthToken,
  getRefreshToken,
  isLoggedIn,
  setAuthToken,
  setRefreshToken,
} from "./session";
import {
  flushTokenWrites,
  loadStoredTokens,
  resetTokenStoreForTests,
  setNotRememberedNotice,
} from "./tokenStore";

let notices = 0;
let uninstall: () => void = () => {};

beforeEach(() => {
  localStorage.clear();
  notices = 0;
  setNotRememberedNotice(() => notices++);
});
afterEach(() => uninstall());

describe("desktop: tokens in the secret store", () => {
  beforeEach(() => resetTokenStoreForTests(true));

  it("reads both tokens once at boot and never touches local storage", async () => {
    const { fake } = secretService({ varneAuthToken: "a1", varneRefreshToken: "r1" });
    uninstall = fake.uninstall;
    expect(isLoggedIn()).toBe(false);
    await Promise.all([loadStoredTokens(), loadStoredTokens()]);
    expect([getAuthToken(), getRefreshToken()]).toEqual(["a1", "r1"]);
    expect(fake.calls.filter((c) => c.command === "secret_get")).toHaveLength(2);
    expect(localStorage.getItem("varneAuthToken")).toBeNull();
  });

  it("writes through on change, in order, and clears on sign-out", async () => {
    const { secrets, fake } = secretService();
    uninstall = fake.uninstall;
    await loadStoredTokens();
    setAuthToken("a2");
    setRefreshToken("r2");
    await flushTokenWrites();
    expect(Object.fromEntries(secrets)).toEqual({ varneAuthToken: "a2", varneRefreshToken: "r2" });
    setAuthToken("a3");
    clearSession();
    await flushTokenWrites();
    expect(secrets.size).toBe(0);
    expect(Object.keys(localStorage)).toEqual([]);
    expect(notices).toBe(0);
  });

  it("moves tokens an earlier version left in local storage into the secret store", async () => {
    localStorage.setItem("varneAuthToken", "legacy");
    const { secrets, fake } = secretService({ varneRefreshToken: "stored" });
    uninstall = fake.uninstall;
    localStorage.setItem("varneRefreshToken", "older");
    await loadStoredTokens();
    await flushTokenWrites();
    expect([getAuthToken(), getRefreshToken()]).toEqual(["legacy", "stored"]);
    expect(secrets.get("varneAuthToken")).toBe("legacy");
    expect(localStorage.getItem("varneAuthToken")).toBeNull();
    expect(localStorage.getItem("varneRefreshToken")).toBeNull();
  });

  it("without a secret service keeps tokens in memory for the session and says so once", async () => {
    const { fake } = secretService({}, true);
    uninstall = fake.uninstall;
    await loadStoredTokens();
    expect(notices).toBe(0);
    setAuthToken("a");
    setRefreshToken("r");
    setAuthToken("b");
    await flushTokenWrites();
    expect([getAuthToken(), getRefreshToken()]).toEqual(["b", "r"]);
    expect(localStorage.getItem("varneAuthToken")).toBeNull();
    expect(notices).toBe(1);
    expect(fake.calls.filter((c) => c.command !== "secret_get")).toHaveLength(0);
  });
});

describe("phone and browser: tokens in local storage", () => {
  beforeEach(() => resetTokenStoreForTests(false));

  it("keeps the tokens under their varne* keys; an empty value removes the key", async () => {
    await loadStoredTokens();
    setAuthToken("a");
    setRefreshToken("r");
    expect([
      localStorage.getItem("varneAuthToken"),
      localStorage.getItem("varneRefreshToken"),
    ]).toEqual(["a", "r"]);
    setAuthToken("");
    expect(localStorage.getItem("varneAuthToken")).toBeNull();
    expect(isLoggedIn()).toBe(false);
  });
});
