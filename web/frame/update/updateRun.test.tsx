import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../canvas/model/appStore";
import { decideUpdate } from "./decision";
import { sha256Hex } from "./download";
import { installUpdateBridge } from "../../tests/support/testBridge";
import { UpdateToast } from "./UpdateToast";
import { hostFrame } from "../../tests/support/bootSeams";

// The seams the page's boot fills (app/seams.ts) that this test leans on.
hostFrame();

vi.mock(import("../runMode"), async (original) => ({ ...(await original()), isDesktopMode: true }));

const PACK = new TextEncoder().encode("PK pack");
let sha256 = "";

function offer(version: string) {
  const info = { resources: { version, url: `https://cdn/${version}.zip`, sha256 } };
  act(() =>
    useAppStore
      .getState()
      .setPendingUpdate({ update: decideUpdate(info, { resourcesVersion: "" }), resVersion: "" }),
  );
}

/** A shell whose downloads answer only when the test settles them, in order. */
function slowShell() {
  const pending: Array<{ resolve: (b: ArrayBuffer) => void; reject: (e: string) => void }> = [];
  const fake = installUpdateBridge(
    {},
    {
      download_url: () =>
        new Promise<ArrayBuffer>((resolve, reject) => pending.push({ resolve, reject })),
    },
  );
  const downloads = () => fake.calls.filter((c) => c.command === "download_url").length;
  return { fake, pending, downloads };
}

const button = () => screen.getAllByRole("button").at(-1) as HTMLButtonElement;

beforeEach(async () => {
  sha256 ||= await sha256Hex(PACK);
  useAppStore.setState({ forceUpdate: null, pendingUpdate: null });
});
afterEach(() => {
  cleanup();
  delete window.__KELBO_IPC__;
});

describe("an update run when the offer changes under it", () => {
  it.each<[string, (job: ReturnType<typeof slowShell>["pending"][number]) => void]>([
    ["finishes", (job) => job.resolve(PACK.slice().buffer)],
    ["fails", (job) => job.reject("下载失败（HTTP 500 Internal Server Error）")],
  ])(
    "an old job that %s shows nothing on the new offer, and the new job waits for it",
    async (_name, settle) => {
      const shell = slowShell();
      offer("1.1.5");
      render(<UpdateToast onClose={() => {}} />);
      fireEvent.click(button());
      await waitFor(() => expect(shell.downloads()).toBe(1));
      expect(button().textContent).toBe("正在更新…");

      offer("1.1.6");
      expect(screen.getByText("发现新版本 1.1.6")).toBeTruthy();
      expect(button().textContent).toBe("立即更新");
      expect(button().disabled).toBe(false);

      fireEvent.click(button());
      expect(button().textContent).toBe("正在更新…");
      await act(async () => {});
      expect(shell.downloads()).toBe(1);
      act(() => settle(shell.pending[0]));
      // The second download starts only once the first job has ended and been dealt with.
      await waitFor(() => expect(shell.downloads()).toBe(2));
      expect(screen.queryByText("更新完成，重启后生效。")).toBeNull();
      expect(screen.queryByText(/下载失败|更新失败/)).toBeNull();
      expect(button().textContent).toBe("正在更新…");

      act(() => shell.pending[1].resolve(PACK.slice().buffer));
      await waitFor(() => expect(screen.getByText("更新完成，重启后生效。")).toBeTruthy());
      expect(
        shell.fake.calls.filter((c) => c.command === "install_resources").map((c) => c.args),
      ).toEqual([...(_name === "finishes" ? [{ version: "1.1.5" }] : []), { version: "1.1.6" }]);
    },
  );
});
