import { afterEach, describe, expect, it, vi } from "vitest";
import { flushAutosave } from "./autosave";
import { LOCAL_STATE_KEY } from "./model/browserStart";
import { useAppStore } from "./model/appStore";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("the browser-mode save pass", () => {
  it("writes the projects and reports them saved", async () => {
    await flushAutosave();
    const s = useAppStore.getState();
    expect(s.saveState).toBe("saved");
    const stored = JSON.parse(localStorage.getItem(LOCAL_STATE_KEY) ?? "null");
    expect(stored).toEqual({ projects: s.projects, activeProjectId: s.activeProjectId });
  });

  it("reports a refused write as an error and rejects, never as saved", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    useAppStore.getState().setSaveInfo({ saveState: "idle", lastSavedAt: 0 });
    await expect(flushAutosave()).rejects.toThrow("保存失败");
    expect(useAppStore.getState().saveState).toBe("error");
    expect(useAppStore.getState().lastSavedAt).toBe(0);
    expect(errors.mock.calls[0][0]).toBe("保存失败");
  });
});
