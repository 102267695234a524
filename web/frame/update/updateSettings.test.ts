import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  getUpdateChannel,
  isAutoCheckVersion,
  isUpdateSnoozed,
  setUpdateChannel,
  snoozeUpdate,
} from "./updateSettings";

beforeEach(() => {
  localStorage.clear();
  vi.useRealTimers();
});

describe("update settings", () => {
  it.each([
    [null, "stable"],
    ["beta", "beta"],
    ["BETA", "stable"],
    ["nightly", "stable"],
  ])("stored channel %s reads %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("kelbo.updateChannel", stored);
    expect(getUpdateChannel()).toBe(expected);
  });

  it("stores anything but beta as stable", () => {
    setUpdateChannel("nightly");
    expect(localStorage.getItem("kelbo.updateChannel")).toBe("stable");
  });

  it.each([
    [null, true],
    ["0", false],
    ["1", true],
    ["off", true],
  ])("stored prompting %s reads %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("kelbo.autoCheckVersion", stored);
    expect(isAutoCheckVersion()).toBe(expected);
  });
});

describe("snooze", () => {
  it("holds one version for 24 hours, never another", () => {
    vi.useFakeTimers({ now: 1_000_000 });
    snoozeUpdate("1.1.5");
    expect(isUpdateSnoozed("1.1.5")).toBe(true);
    expect(isUpdateSnoozed("1.1.6")).toBe(false);
    vi.setSystemTime(1_000_000 + 24 * 3_600_000 + 1);
    expect(isUpdateSnoozed("1.1.5")).toBe(false);
  });

  it.each(["1712345678901", "not json", "null", '{"version":"1.1.5"}'])(
    "a stored value %s does not snooze",
    (raw) => {
      localStorage.setItem("kelbo.updateSnoozedUntil", raw);
      expect(isUpdateSnoozed("1.1.5")).toBe(false);
    },
  );

  it("removes the older digits-only form", () => {
    localStorage.setItem("kelbo.updateSnoozedUntil", "99999999999999");
    isUpdateSnoozed("1.1.5");
    expect(localStorage.getItem("kelbo.updateSnoozedUntil")).toBeNull();
  });
});
