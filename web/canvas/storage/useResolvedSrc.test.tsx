import { afterEach, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import { phonePage } from "../../tests/support/storageModes";

afterEach(() => vi.restoreAllMocks());

it("a picture on screen keeps its object URL however many others the phone resolves", async () => {
  const disk = new MemoryDisk();
  const dir = "/home/user/Kelbo/项目";
  for (let i = 0; i < 260; i++) disk.put(`${dir}/assets/c1/images/f${i}.png`, "png");
  phonePage({ disk, projects: [{ id: "p1", name: "项目", dir, updatedAt: 1 }] });
  let next = 0;
  const revoked: string[] = [];
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:u${next++}`);
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((u) => void revoked.push(u));
  const { useAppStore } = await import("../model/appStore");
  const { useResolvedSrc } = await import("./useResolvedSrc");
  const assets = await import("./assets");
  useAppStore.setState({ activeProjectId: "p1", projectDirs: { p1: "remote:p1" } });

  function Picture({ value }: { value: string }) {
    return <img alt="pic" src={useResolvedSrc(value)} />;
  }
  const view = render(<Picture value="assets/c1/images/f0.png" />);
  // Until resolved it shows the stored value, then the object URL.
  await waitFor(() => expect(screen.getByAltText("pic").getAttribute("src")).toBe("blob:u0"));
  for (let i = 1; i < 260; i++)
    await assets.resolveAssetUrl("remote:p1", `assets/c1/images/f${i}.png`);
  expect(revoked).not.toContain("blob:u0");
  expect(revoked).toHaveLength(259 - 240 + 1);
  view.unmount();
  await assets.resolveAssetUrl("remote:p1", "assets/c1/images/f0.png");
  await assets.resolveAssetUrl("remote:p1", "assets/c1/images/none.png");
  for (let i = 0; i < 3; i++)
    await assets.resolveAssetUrl("remote:p1", `assets/c1/images/f${i + 1}.png`);
  expect(revoked).toContain("blob:u0");
});

it("an answer that resolves to what is shown draws nothing again", async () => {
  const { useResolvedSrc } = await import("./useResolvedSrc");
  const assets = await import("./assets");
  const resolved = vi.spyOn(assets, "resolveAssetUrl");
  let draws = 0;
  function Pictures({ value }: { value: string[] }) {
    draws++;
    return <span data-testid="srcs">{useResolvedSrc(value).join(",")}</span>;
  }
  // Nothing to resolve, and values that resolve to themselves (addresses, data URLs).
  const cases = [[], [""], ["data:image/png;base64,AA==", "https://example.invalid/a.png"]];
  for (const value of cases) {
    draws = 0;
    resolved.mockClear();
    const view = render(<Pictures value={value} />);
    await waitFor(() => expect(resolved).toHaveBeenCalledTimes(value.filter(Boolean).length));
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.getByTestId("srcs").textContent).toBe(value.join(","));
    expect(draws, JSON.stringify(value)).toBe(1);
    view.unmount();
  }
});
