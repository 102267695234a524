// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";

const flush = vi.hoisted(() => ({ fn: vi.fn<() => Promise<void>>() }));
vi.mock("../autosave", () => ({ flushAutosave: () => flush.fn() }));

import type { ReactFlowInstance } from "@xyflow/react";
import { createAppState, useAppStore } from "../model/appStore";
import { makeProject } from "../model/records";
import { runShortcut } from "./keyMap";

const rf = {} as ReactFlowInstance;
const ctx = { rf, area: null, lastMouse: null, shift: false };

beforeEach(() => {
  const p = makeProject("存盘");
  useAppStore.setState({ ...createAppState(), projects: [p], activeProjectId: p.id });
  flush.fn.mockReset();
});

describe("Ctrl+S", () => {
  it.each([
    { name: "a pass that succeeds", result: () => Promise.resolve(), toast: "已保存" },
    {
      name: "a pass that fails",
      result: () => Promise.reject(new Error("disk full")),
      toast: "保存失败",
    },
  ])("goes through the autosave's flush and says so after $name", async ({ result, toast }) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    let settle!: () => void;
    flush.fn.mockImplementation(
      () => new Promise<void>((ok, fail) => (settle = () => result().then(ok, fail))),
    );
    expect(runShortcut("manualSave", ctx)).toBe(true);
    expect(flush.fn).toHaveBeenCalledTimes(1);
    // Nothing is said before the pass has ended.
    expect(useAppStore.getState().toast).toBeNull();
    settle();
    await vi.waitFor(() => expect(useAppStore.getState().toast).toBe(toast));
  });
});
