import { describe, expect, it } from "vitest";
import { expireAccessTokens } from "../fakes/routes/accountState";
import { paths, setUpAccountRig, signInWithPassword } from "./accountPage";

const rig = setUpAccountRig();

const storedKeys = (page: import("playwright-core").Page) =>
  page.evaluate(() =>
    Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])),
  );

describe("sign-in", () => {
  it("with a password: signs in, keeps the tokens and sends the client report", async () => {
    const page = await rig.open();
    await signInWithPassword(page);
    await page.waitForSelector("#who:text('测试用户')");
    expect(await page.locator(".ui-modal-panel").count()).toBe(0);
    const login = rig.maker.requests.find((r) => r.path === "/api/v1/auth/login");
    expect(JSON.parse(login!.body)).toMatchObject({
      account: "user@kelbo.test",
      client: "desktop",
    });
    expect(login!.headers["x-device-id"]).toBeTruthy();
    // Browser mode keeps the access token in local storage under varneAuthToken.
    expect((await storedKeys(page)).varneAuthToken).toMatch(/^acc-1001-/);
    await expect.poll(() => paths(rig)).toContain("POST /api/v1/app/report");
    await page.close();
  });

  it("a wrong password shows the account error and stays signed out", async () => {
    const page = await rig.open();
    await signInWithPassword(page, "user@kelbo.test", "wrong");
    await page.waitForSelector(".acct-error:text('账号或密码错误')");
    expect(await page.textContent("#who")).toBe("guest");
    await page.close();
  });

  it("the server's captcha is shown as an image and required once asked for", async () => {
    rig.state().captchaOnLogin = true;
    const page = await rig.open();
    await signInWithPassword(page);
    await page.waitForSelector("#central-toast:text('请先完成图形验证')");
    const img = page.locator("img.acct-captcha");
    await img.waitFor();
    expect(await img.getAttribute("src")).toMatch(/^data:image\/svg\+xml/);
    // No inline SVG markup from the server in the page.
    expect(await page.locator(".ui-modal-panel svg text").count()).toBe(0);
    expect(await page.locator(".acct-error").count()).toBe(0);
    const before = rig.maker.requests.length;
    await page.click('button[type="submit"]');
    await page.waitForSelector("#central-toast:text('请先输入图形验证码')");
    expect(rig.maker.requests.length).toBe(before);
    await page.fill('input[name="captcha"]', "AB12");
    await page.click('button[type="submit"]');
    await page.waitForSelector("#who:text('测试用户')");
    await page.close();
  });

  it("with a code: the first code sign-in creates the account", async () => {
    const page = await rig.open();
    await page.click("#account");
    await page.click("text=验证码登录");
    await page.fill('input[name="codeAccount"]', "13800001111");
    await page.click("button.acct-send");
    await page.waitForSelector("button.acct-send:text('60s')");
    const code = rig.state().codes["13800001111"];
    expect(code).toMatch(/^\d{6}$/);
    await page.fill('input[name="code"]', ` ${code} `);
    await page.click('button[type="submit"]');
    await expect.poll(() => page.locator(".ui-modal-panel").count()).toBe(0);
    expect(rig.state().users.map((u) => u.account)).toContain("13800001111");
    await page.close();
  });

  it("register: code, sign-in and consent to the published agreements", async () => {
    const page = await rig.open();
    await page.click("#account");
    await page.click("text=注册一个");
    await page.waitForSelector("text=注册 Kelbo");
    await page.fill('input[name="registerEmail"]', "new@kelbo.test");
    await page.fill('input[name="captcha"]', "AB12");
    await page.click("button.acct-send");
    await page.waitForSelector("button.acct-send:text('60s')");
    await page.fill('input[name="emailCode"]', rig.state().codes["new@kelbo.test"]);
    await page.fill('input[name="registerPassword"]', "abc12345");
    await page.fill('input[name="captcha"]', "AB12");
    await page.click('button[type="submit"]');
    await page.waitForSelector("#who:text('new')");
    await expect.poll(() => rig.state().consents.length).toBe(1);
    expect(rig.state().consents[0].items).toEqual([
      { type: "user_service", version: "3" },
      { type: "privacy_policy", version: "2" },
      { type: "ai_content", version: "1" },
    ]);
    expect(rig.state().consents[0].auth).toMatch(/^Bearer acc-/);
    await expect
      .poll(async () => (await storedKeys(page)).agreedAgreements)
      .toBe(JSON.stringify({ user_service: "3", privacy_policy: "2", ai_content: "1" }));
    await page.close();
  });

  it("reset: a new password that then signs in", async () => {
    const page = await rig.open();
    await page.click("#account");
    await page.click("text=忘记密码？");
    await page.fill('input[name="resetEmail"]', "user@kelbo.test");
    await page.fill('input[name="captcha"]', "AB12");
    await page.click("button.acct-send");
    await page.waitForSelector("button.acct-send:text('60s')");
    await page.fill('input[name="resetCode"]', "654321");
    await page.fill('input[name="newPassword"]', "newpass99");
    await page.fill('input[name="confirmPassword"]', "newpass9");
    await page.waitForSelector(".acct-error:text('两次密码不一致')");
    await page.fill('input[name="confirmPassword"]', "newpass99");
    await page.click('button[type="submit"]');
    await page.waitForSelector("text=密码已重置成功。请用新密码重新登录。");
    await page.click("text=去登录");
    await page.fill('input[name="account"]', "user@kelbo.test");
    await page.fill('input[name="password"]', "newpass99");
    await page.click('button[type="submit"]');
    await page.waitForSelector("#who:text('测试用户')");
    await page.close();
  });

  it("sign out: the popover closes, the session is gone even with the server failing", async () => {
    const page = await rig.open();
    await signInWithPassword(page);
    await page.waitForSelector("#who:text('测试用户')");
    rig.state().fail["/api/v1/auth/logout"] = { status: 500, code: 500 };
    await page.click("#account");
    await page.click("text=退出登录");
    await page.waitForSelector("#who:text('guest')");
    const keys = await storedKeys(page);
    expect(keys.varneAuthToken).toBeUndefined();
    expect(keys.varneRefreshToken).toBeUndefined();
    expect(keys.varneSession).toBeUndefined();
    await page.close();
  });
});

describe("session", () => {
  it("an expired access token is renewed once mid-session and the call goes through", async () => {
    const page = await rig.open();
    await signInWithPassword(page);
    await page.waitForSelector("#who:text('测试用户')");
    const oldToken = (await storedKeys(page)).varneAuthToken;
    expireAccessTokens(rig.state());
    rig.maker.requests.length = 0;
    await page.click("#probe-me");
    await page.waitForSelector("#probe:text('ok:user@kelbo.test')");
    expect(paths(rig).filter((p) => p === "POST /api/v1/auth/refresh")).toHaveLength(1);
    const newToken = (await storedKeys(page)).varneAuthToken;
    expect(newToken).not.toBe(oldToken);
    await page.close();
  });

  it("a refused renewal signs out and tells the user once", async () => {
    const page = await rig.open();
    await signInWithPassword(page);
    await page.waitForSelector("#who:text('测试用户')");
    expireAccessTokens(rig.state());
    rig.state().refreshMode = "refuse";
    await page.click("#probe-me");
    await page.waitForSelector("#probe:text('error:登录已失效，请重新登录')");
    await page.waitForSelector("#who:text('guest')");
    await page.click("#account");
    await page.waitForSelector(".acct-error:text('登录已失效，请重新登录')");
    await page.close();
  });

  it("a stored token survives a reload and hydrates the user", async () => {
    const page = await rig.open();
    await signInWithPassword(page);
    await page.waitForSelector("#who:text('测试用户')");
    await page.reload();
    await page.waitForSelector("#who:text('测试用户')");
    // The name shows from the stored session at once; the hydrate's call may still be on its way.
    await expect.poll(() => paths(rig)).toContain("GET /api/v1/auth/me");
    await page.close();
  });
});

// A stand-in for the native host's bridge with a secret store; `down` plays a desktop without
// a secret service.
const desktopBridge = (secrets: Record<string, string>, down = false) => `
  window.__secrets = ${JSON.stringify(secrets)};
  window.__calls = [];
  window.__KELBO_IPC__ = {
    invoke(command, args) {
      window.__calls.push({ command, args });
      if (command.startsWith("secret_") && ${down}) return Promise.reject("secret store lookup failed: no service");
      if (command === "secret_get") return Promise.resolve(window.__secrets[args.key] ?? null);
      if (command === "secret_set") { window.__secrets[args.key] = args.value; return Promise.resolve(null); }
      if (command === "secret_delete") { delete window.__secrets[args.key]; return Promise.resolve(null); }
      return Promise.resolve(null);
    },
    listen() { return Promise.resolve(() => {}); },
  };
`;

describe("desktop: tokens in the secret store", () => {
  it("boots signed in from the secret store and writes renewed tokens there, never to local storage", async () => {
    const { issueTokens } = await import("../fakes/routes/accountState");
    const tokens = issueTokens(rig.state(), 1001);
    const page = await rig.open(
      desktopBridge({ varneAuthToken: tokens.accessToken, varneRefreshToken: tokens.refreshToken }),
    );
    await page.waitForSelector("#who:text('测试用户')");
    expireAccessTokens(rig.state());
    await page.click("#probe-me");
    await page.waitForSelector("#probe:text('ok:user@kelbo.test')");
    const secrets = await page.evaluate(
      () => (window as unknown as { __secrets: Record<string, string> }).__secrets,
    );
    expect(secrets.varneAuthToken).not.toBe(tokens.accessToken);
    expect(secrets.varneAuthToken).toMatch(/^acc-1001-/);
    const keys = await storedKeys(page);
    expect(keys.varneAuthToken).toBeUndefined();
    expect(keys.varneRefreshToken).toBeUndefined();
    await page.close();
  });

  it("without a secret service signs in for the session only and says so once", async () => {
    const page = await rig.open(desktopBridge({}, true));
    await signInWithPassword(page);
    await page.waitForSelector("#who:text('测试用户')");
    await page.waitForSelector(
      "#central-toast:text('系统密钥服务不可用（未找到或没有应答），本次登录不会被记住，重启后需要重新登录')",
    );
    expect((await storedKeys(page)).varneAuthToken).toBeUndefined();
    await page.close();
  });
});
