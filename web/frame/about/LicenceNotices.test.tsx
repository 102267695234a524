import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LicenceNotices } from "./LicenceNotices";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("the about page's open-source licences", () => {
  it("reads the notices file beside the page once, and shows it", async () => {
    const fetched = vi.fn(async (_url: string) => new Response("react 19.3.1\nLicense: MIT\n"));
    vi.stubGlobal("fetch", fetched);
    const { container } = render(<LicenceNotices />);
    fireEvent.click(screen.getByRole("button", { name: "查看" }));
    await waitFor(() =>
      expect(container.querySelector("pre")?.textContent).toContain("react 19.3.1"),
    );
    expect(fetched.mock.calls[0][0]).toBe(
      new URL("./THIRD-PARTY-NOTICES.txt", document.baseURI).href,
    );
    fireEvent.click(screen.getByRole("button", { name: "收起" }));
    expect(container.querySelector("pre")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "查看" }));
    expect(container.querySelector("pre")?.textContent).toContain("License: MIT");
    expect(fetched).toHaveBeenCalledTimes(1);
  });

  it("says why it cannot show them and what to do, and tries again when asked", async () => {
    const fetched = vi.fn(async (_url: string) => new Response("", { status: 404 }));
    vi.stubGlobal("fetch", fetched);
    render(<LicenceNotices />);
    fireEvent.click(screen.getByRole("button", { name: "查看" }));
    expect(
      await screen.findByText("无法读取开源许可声明（HTTP 404），请重新安装 Kelbo 后再试。"),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "查看" }));
    await waitFor(() => expect(fetched).toHaveBeenCalledTimes(2));
  });
});
