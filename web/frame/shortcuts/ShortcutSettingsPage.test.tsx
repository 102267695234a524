import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { keyCaps } from "./keyCaps";
import { ShortcutSettingsPage } from "./ShortcutSettingsPage";
import { useShortcutStore } from "./shortcutStore";

type Mods = Partial<Record<"ctrlKey" | "shiftKey" | "altKey" | "metaKey", boolean>>;
const key = (k: string, mods: Mods = {}) => ({ key: k, ...mods });

const row = (id: string) => document.querySelector(`[data-shortcut="${id}"]`) as HTMLElement;
const keyButton = (id: string) => row(id).querySelector(".sc-key") as HTMLButtonElement;
const caps = (id: string) => [...row(id).querySelectorAll(".sc-cap")].map((c) => c.textContent);
const flashText = () => document.querySelector(".sc-flash > span")?.textContent ?? "";
const recordingLine = () => document.querySelector(".sc-recording");
const stored = () => JSON.parse(localStorage.getItem("kelboShortcuts") ?? "{}") as object;

beforeEach(() => {
  localStorage.clear();
  useShortcutStore.setState({ overrides: {} });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("key caps", () => {
  it.each([
    ["Ctrl++", ["Ctrl", "+"]],
    ["Ctrl+Shift+G", ["Ctrl", "Shift", "G"]],
    ["Ctrl+-", ["Ctrl", "-"]],
    ["Esc", ["Esc"]],
    ["+", ["+"]],
    ["Shift++", ["Shift", "+"]],
    ["", []],
  ])("%s -> %j", (text, expected) => {
    expect(keyCaps(text)).toEqual(expected);
  });
});

describe("ShortcutSettingsPage: recording a key", () => {
  it.each<[string, string, ReturnType<typeof key>[], string, object]>([
    [
      "a free key is set",
      "undo",
      [key("k", { ctrlKey: true })],
      "已设置 撤销 → Ctrl+k",
      { undo: "Ctrl+k" },
    ],
    [
      "a key held by another command",
      "undo",
      [key("c", { ctrlKey: true })],
      "冲突：「复制」已占用此键位",
      {},
    ],
    [
      "Escape is held by 取消选择",
      "searchNode",
      [key("Escape")],
      "冲突：「取消选择」已占用此键位",
      {},
    ],
    [
      "Ctrl with = is 放大's Ctrl++",
      "zoomOut",
      [key("=", { ctrlKey: true })],
      "冲突：「放大」已占用此键位",
      {},
    ],
    [
      "the space bar is written Space",
      "focusSelected",
      [key(" ")],
      "已设置 聚焦选中 → Space",
      { focusSelected: "Space" },
    ],
    [
      "modifiers alone keep recording until a key comes",
      "manualSave",
      [key("Shift", { shiftKey: true }), key("Control", { ctrlKey: true }), key("Meta"), key("F2")],
      "已设置 手动保存 → F2",
      { manualSave: "F2" },
    ],
    [
      "modifiers in the fixed order Ctrl, Shift, Alt",
      "group",
      [key("X", { altKey: true, shiftKey: true, ctrlKey: true })],
      "已设置 编组 → Ctrl+Shift+Alt+X",
      { group: "Ctrl+Shift+Alt+X" },
    ],
  ])("%s", (_name, id, presses, flash, overrides) => {
    render(<ShortcutSettingsPage />);
    // The settings dialog closes on an Escape that reaches the document; recording takes it first.
    const dialogKeys = vi.fn();
    document.addEventListener("keydown", dialogKeys);
    fireEvent.click(keyButton(id));
    expect(keyButton(id).textContent).toBe("按下新键…");
    expect(keyButton(id).title).toBe("按任意键录制");
    for (const press of presses) fireEvent.keyDown(window, press);
    document.removeEventListener("keydown", dialogKeys);

    expect(dialogKeys).not.toHaveBeenCalled();
    expect(flashText()).toBe(flash);
    expect(document.querySelector(".sc-flash > span")!.className).toBe(
      flash.startsWith("冲突") ? "sc-flash-error" : "sc-flash-ok",
    );
    expect(recordingLine()).toBeNull();
    expect(stored()).toEqual(overrides);
    expect(row(id).dataset.customised).toBe(Object.keys(overrides).length ? "true" : undefined);
    expect(keyButton(id).title).toBe("点击修改此快捷键");
  });

  it("a modifier alone leaves the recording line up; clicking it or the button again ends recording", () => {
    render(<ShortcutSettingsPage />);
    fireEvent.click(keyButton("copy"));
    fireEvent.keyDown(window, key("Shift", { shiftKey: true }));
    expect(recordingLine()?.textContent).toBe("正在录制「复制」— 按下你想设置的键（点我取消）");
    fireEvent.click(recordingLine()!);
    expect(recordingLine()).toBeNull();
    expect(caps("copy")).toEqual(["Ctrl", "C"]);

    fireEvent.click(keyButton("copy"));
    fireEvent.click(keyButton("copy"));
    expect(recordingLine()).toBeNull();
    const later = vi.fn();
    window.addEventListener("keydown", later);
    fireEvent.keyDown(window, key("k", { ctrlKey: true }));
    window.removeEventListener("keydown", later);
    expect(later).toHaveBeenCalledTimes(1);
    expect(stored()).toEqual({});
  });

  it("shows caps of the effective keys, resets one row and all rows", () => {
    vi.useFakeTimers();
    useShortcutStore.getState().setOverride("copy", "Ctrl+K");
    useShortcutStore.getState().setOverride("paste", "Ctrl+C");
    render(<ShortcutSettingsPage />);
    expect(caps("zoomIn")).toEqual(["Ctrl", "+"]);
    expect(caps("paste")).toEqual(["Ctrl", "C"]);
    expect(row("zoomIn").querySelector(".sc-reset")).toBeNull();

    const reset = row("copy").querySelector(".sc-reset") as HTMLButtonElement;
    expect([reset.textContent, reset.title]).toEqual(["↺", "恢复默认"]);
    fireEvent.click(reset);
    expect(caps("copy")).toEqual(["Ctrl", "C"]);
    expect(row("copy").dataset.customised).toBeUndefined();
    expect(stored()).toEqual({ paste: "Ctrl+C" });

    fireEvent.click(screen.getByText("全部恢复默认"));
    expect(stored()).toEqual({});
    expect(caps("paste")).toEqual(["Ctrl", "V"]);
    expect(flashText()).toBe("已恢复全部默认");
    act(() => void vi.advanceTimersByTime(1999));
    expect(flashText()).toBe("已恢复全部默认");
    act(() => void vi.advanceTimersByTime(1));
    expect(flashText()).toBe("");
  });

  it("a flash stays its full 2500 ms even when an earlier one's timer ends first", () => {
    vi.useFakeTimers();
    render(<ShortcutSettingsPage />);
    fireEvent.click(keyButton("undo"));
    fireEvent.keyDown(window, key("c", { ctrlKey: true }));
    act(() => void vi.advanceTimersByTime(1500));
    fireEvent.click(keyButton("undo"));
    fireEvent.keyDown(window, key("k", { ctrlKey: true }));
    act(() => void vi.advanceTimersByTime(1000));
    expect(flashText()).toBe("已设置 撤销 → Ctrl+k");
    act(() => void vi.advanceTimersByTime(1500));
    expect(flashText()).toBe("");
  });
});
