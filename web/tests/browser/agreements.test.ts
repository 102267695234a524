import { describe, expect, it } from "vitest";
import { setUpAccountRig } from "./accountPage";

const rig = setUpAccountRig();

describe("agreements", () => {
  it("the sign-in dialog's link shows the agreement, script in the text stays text, Escape closes only the viewer", async () => {
    const page = await rig.open();
    await page.click("#account");
    await page.click("text=《用户服务协议》");
    await page.waitForSelector(".agreement-text h1");
    expect(await page.textContent(".agreement-text h1")).toBe("用户服务协议");
    expect(await page.textContent(".agreement-version")).toBe("版本 3 · 更新于 2026-10-01");
    expect(await page.locator(".agreement-viewer ol li").count()).toBe(1);
    expect(await page.textContent(".agreement-viewer strong")).toBe("重要");
    expect(await page.textContent(".agreement-text")).toContain("<script>alert(1)</script>");
    expect(await page.locator(".agreement-text script").count()).toBe(0);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".agreement-viewer").count()).toBe(0);
    expect(await page.locator("text=登录 Kelbo").count()).toBe(1);
    await page.close();
  });

  it("the settings page lists the versions and shows an empty one as such", async () => {
    const page = await rig.open();
    await page.click("#open-agreements");
    await page.waitForSelector(".agreement-row[data-type='user_service']");
    expect(await page.textContent(".agreement-row[data-type='privacy_policy']")).toBe(
      "隐私政策版本 2›",
    );
    expect(await page.textContent(".agreement-row[data-type='ai_content']")).toBe(
      "AI 生成内容使用规范暂无内容",
    );
    await page.click(".agreement-row[data-type='privacy_policy']");
    await page.waitForSelector(".agreement-text p");
    expect(await page.textContent(".agreement-text p")).toBe("隐私正文");
    await page.close();
  });

  it("a server failure shows its message with a retry that fetches again", async () => {
    rig.state().agreementsMode = "code1";
    const page = await rig.open();
    await page.click("#open-agreements");
    await page.waitForSelector(".agreement-error:text('协议服务维护中')");
    expect(await page.textContent(".agreement-row[data-type='user_service']")).toBe(
      "用户服务协议暂无内容",
    );
    rig.state().agreementsMode = "ok";
    await page.click("text=重试");
    await page.waitForSelector("button.agreement-row[data-type='user_service']");
    await page.close();
  });
});
