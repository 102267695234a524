import { beforeEach, describe, expect, it } from "vitest";
import { eventToShortcut, formatRecordedKey, normalizeShortcut } from "./normalize";
import { readOverrides, useShortcutStore } from "./shortcutStore";

const ev = (
  key: string,
  mods: Partial<Record<"ctrl" | "meta" | "shift" | "alt", boolean>> = {},
) => ({
  key,
  ctrlKey: !!mods.ctrl,
  metaKey: !!mods.meta,
  shiftKey: !!mods.shift,
  altKey: !!mods.alt,
});

const firstFor = (e: ReturnType<typeof ev>) =>
  useShortcutStore.getState().getReverseIndex()[eventToShortcut(e)]?.[0];

beforeEach(() => {
  localStorage.clear();
  useShortcutStore.setState({ overrides: {} });
});

describe("normalizeShortcut", () => {
  it.each([
    ["Ctrl++", "ctrl-+"],
    ["Ctrl+Alt+Z", "ctrl-alt-z"],
    ["Esc", "esc"],
    ["Escape", "esc"],
    ["F", "f"],
    ["Ctrl+=", "ctrl-+"],
    ["Cmd+Shift+←", "ctrl-shift-arrowleft"],
    ["Alt+Ctrl+X", "alt-ctrl-x"],
    ["Ctrl+Shift", "ctrl-shift"],
    ["", ""],
  ])("%s -> %s", (text, norm) => {
    expect(normalizeShortcut(text)).toBe(norm);
  });
});

describe("eventToShortcut", () => {
  it.each([
    [ev("="), "+"],
    [ev("=", { ctrl: true }), "ctrl-+"],
    [ev("+", { ctrl: true, shift: true }), "ctrl-shift-+"],
    [ev("z", { meta: true }), "ctrl-z"],
    [ev("Escape"), "esc"],
    [ev(" ", { alt: true }), "alt-space"],
    [ev("X", { ctrl: true, alt: true }), "ctrl-alt-x"],
  ])("%j -> %s", (e, norm) => {
    expect(eventToShortcut(e)).toBe(norm);
  });

  it.each([
    [ev("G", { ctrl: true, shift: true }), "Ctrl+Shift+G"],
    [ev(" "), "Space"],
    [ev("z", { meta: true }), "z"],
    [ev("F2", { alt: true }), "Alt+F2"],
  ])("formatRecordedKey %j -> %s", (e, text) => {
    expect(formatRecordedKey(e)).toBe(text);
  });
});

describe("matching", () => {
  it.each([
    ["Ctrl with =", ev("=", { ctrl: true }), "zoomIn"],
    ["Ctrl+Shift with +", ev("+", { ctrl: true, shift: true }), undefined],
    ["Meta+Z", ev("z", { meta: true }), "undo"],
    ["Ctrl+Y", ev("y", { ctrl: true }), undefined],
    ["Escape", ev("Escape"), "cancelSelect"],
    ["F", ev("f"), "focusSelected"],
    ["Ctrl+Shift+G", ev("G", { ctrl: true, shift: true }), "ungroup"],
  ])("%s runs %s", (_n, e, id) => {
    expect(firstFor(e)).toBe(id);
  });

  it("a stored text with modifiers out of order never matches an event", () => {
    localStorage.setItem("kelboShortcuts", JSON.stringify({ undo: "Alt+Ctrl+X" }));
    useShortcutStore.setState({ overrides: readOverrides() });
    expect(firstFor(ev("x", { ctrl: true, alt: true }))).toBeUndefined();
    expect(firstFor(ev("z", { ctrl: true }))).toBeUndefined();
  });
});

describe("overrides", () => {
  it.each([
    ["Ctrl+C for 撤销", "undo", "Ctrl+C", "copy", "复制"],
    ["Escape for 搜索节点", "searchNode", "Escape", "cancelSelect", "取消选择"],
    ["Ctrl+= for 缩小", "zoomOut", "Ctrl+=", "zoomIn", "放大"],
  ])("%s is refused", (_n, id, key, conflictId, conflictName) => {
    const s = useShortcutStore.getState();
    expect(s.setOverride(id, key)).toEqual({ ok: false, conflictId, conflictName });
    expect(useShortcutStore.getState().overrides).toEqual({});
    expect(localStorage.getItem("kelboShortcuts")).toBeNull();
  });

  it("an unknown id and an empty key", () => {
    const s = useShortcutStore.getState();
    expect(s.setOverride("nope", "Ctrl+K")).toEqual({ ok: false, conflictName: "未知快捷键" });
    expect(s.setOverride("undo", "")).toEqual({ ok: true });
    expect(useShortcutStore.getState().overrides).toEqual({});
  });

  it("a default given up by an override is free; resetting brings both back, table order wins", () => {
    const s = useShortcutStore.getState();
    expect(s.setOverride("copy", "Ctrl+K")).toEqual({ ok: true });
    expect(s.setOverride("paste", "Ctrl+C")).toEqual({ ok: true });
    expect(JSON.parse(localStorage.getItem("kelboShortcuts")!)).toEqual({
      copy: "Ctrl+K",
      paste: "Ctrl+C",
    });
    expect(firstFor(ev("c", { ctrl: true }))).toBe("paste");
    useShortcutStore.getState().resetOne("copy");
    const st = useShortcutStore.getState();
    expect(st.getReverseIndex()["ctrl-c"]).toEqual(["copy", "paste"]);
    const rows = st.getGroupedList().find((g) => g.id === "clipboard")!.items;
    expect(rows.map((r) => [r.id, r.effectiveKey, r.hasOverride])).toEqual([
      ["copy", "Ctrl+C", false],
      ["paste", "Ctrl+C", true],
    ]);
    st.resetAll();
    expect(useShortcutStore.getState().overrides).toEqual({});
  });

  it.each([
    ["not JSON", "{oops"],
    ["a list", '["Ctrl+K"]'],
    ["a number", "3"],
  ])("stored overrides that are %s give the defaults", (_n, text) => {
    localStorage.setItem("kelboShortcuts", text);
    useShortcutStore.setState({ overrides: readOverrides() });
    const s = useShortcutStore.getState();
    expect(s.getEffectiveKey("undo")).toBe("Ctrl+Z");
    expect(s.getEffectiveNormKey("zoomIn")).toBe("ctrl-+");
    expect(s.getEffectiveKey("missing")).toBe("");
  });
});
