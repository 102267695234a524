import { describe, expect, it } from "vitest";
import { addMessage } from "../fakes/routes/accountState";
import { paths, setUpAccountRig, signInWithPassword } from "./accountPage";

const rig = setUpAccountRig();

describe("messages", () => {
  it("a message arriving shows its toast; viewing reads it and opens the centre", async () => {
    addMessage(rig.state(), 1001, { title: "旧消息", body: "早先的", read: true });
    const page = await rig.open();
    await signInWithPassword(page);
    await page.waitForSelector("#who:text('测试用户')");
    await expect.poll(() => paths(rig)).toContain("GET /api/v1/me/messages/unread-count");
    const body = "新功能上线，".repeat(20);
    const fresh = addMessage(rig.state(), 1001, { title: "版本更新", body });
    // The poll runs on window focus once 10 s have passed, and every 10 s anyway.
    await page.waitForSelector(".msg-toast", { timeout: 45_000 });
    expect(await page.textContent(".msg-toast strong")).toBe("版本更新");
    expect(await page.textContent(".msg-toast-body")).toBe(`${body.slice(0, 80)}…`);
    expect(await page.textContent("#bell")).toBe("bell 1");
    await page.click(".msg-toast-foot >> text=查看");
    await page.waitForSelector(".msg-center");
    expect(await page.locator(".msg-toast").count()).toBe(0);
    await expect
      .poll(() => rig.state().messages[1001].find((m) => m.id === fresh.id)?.read)
      .toBe(true);
    // The server has the mark; the page lowers its count once the answer is back, and lists the
    // rows once the centre's page has come.
    await page.waitForSelector("#bell:text-is('bell 0')");
    await expect.poll(() => page.locator(".msg-row").count()).toBe(2);
    await page.close();
  });

  it("the centre reads rows, pages back and marks all read", async () => {
    for (let i = 0; i < 25; i++)
      addMessage(rig.state(), 1001, { title: `第 ${i} 条`, body: `正文 ${i}\n第二行` });
    const page = await rig.open();
    await signInWithPassword(page);
    await page.waitForSelector("#bell:text('bell 25')");
    await page.click(".msg-toast-head button"); // close the toast of the newest one
    await page.click("#bell");
    await page.waitForSelector(".msg-row");
    expect(await page.locator(".msg-row").count()).toBe(20);
    await page.click(".msg-row >> nth=1");
    await page.waitForSelector(".msg-row.open .msg-body-full");
    await page.waitForSelector("#bell:text('bell 24')");
    await page.click("text=加载更多");
    await expect.poll(() => page.locator(".msg-row").count()).toBe(25);
    expect(await page.locator("text=加载更多").count()).toBe(0);
    await page.click("text=全部标为已读");
    await page.waitForSelector("#bell:text('bell 0')");
    expect(await page.locator(".msg-dot").count()).toBe(0);
    expect(rig.state().messages[1001].every((m) => m.read)).toBe(true);
    await page.close();
  });

  it("signing out empties the count at once", async () => {
    addMessage(rig.state(), 1001);
    const page = await rig.open();
    await signInWithPassword(page);
    await page.waitForSelector("#bell:text('bell 1')");
    await page.click("#account");
    await page.click("text=退出登录");
    await page.waitForSelector("#bell:text('bell 0')");
    expect(await page.locator(".msg-toast").count()).toBe(0);
    await page.close();
  });
});
