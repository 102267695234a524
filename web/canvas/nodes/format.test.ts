// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  formatDateTime,
  formatElapsed,
  formatFileSize,
  formatPlayTime,
  formatVideoTime,
} from "./format";

describe("clocks of the players", () => {
  it.each([
    [0, "0:00"],
    [-3, "0:00"],
    [Number.NaN, "0:00"],
    [0.4, "0:00"],
    [75.9, "1:15"],
    [600, "10:00"],
  ])("formatPlayTime(%s) = %s", (value, text) => {
    expect(formatPlayTime(value)).toBe(text);
  });

  it.each([
    [Number.POSITIVE_INFINITY, "0:00"],
    [Number.NaN, "0:00"],
    [-1, "0:00"],
    [59.99, "0:59"],
    [61, "1:01"],
    [3725, "62:05"],
  ])("formatVideoTime(%s) = %s", (value, text) => {
    expect(formatVideoTime(value)).toBe(text);
  });

  it.each([
    [3_723_000, "1h 02m"],
    [185_000, "3m 05s"],
    [7_000, "07s"],
    [999, "00s"],
    [60_000, "1m 00s"],
    [3_600_000, "1h 00m"],
    [-5, "00s"],
    [Number.NaN, "00s"],
    [undefined, "00s"],
    [null, "00s"],
  ])("formatElapsed(%s) = %s", (value, text) => {
    expect(formatElapsed(value)).toBe(text);
  });
});

describe("facts of the properties dialog", () => {
  it("formatDateTime writes the local time with padded parts", () => {
    const ms = new Date(2025, 2, 7, 9, 5, 2).getTime();
    expect(formatDateTime(ms)).toBe("2025-03-07 09:05:02");
    expect(formatDateTime(new Date(2024, 11, 31, 23, 59, 59).getTime())).toBe(
      "2024-12-31 23:59:59",
    );
  });

  it.each([0, -1, Number.NaN, Number.POSITIVE_INFINITY, null, undefined])(
    "formatDateTime(%s) is empty",
    (value) => {
      expect(formatDateTime(value)).toBe("");
    },
  );

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [1024 * 1024, "1.0 MB"],
    [1.5 * 1024 ** 3, "1.50 GB"],
    [-1, ""],
    [Number.NaN, ""],
    [Number.POSITIVE_INFINITY, ""],
    [null, ""],
  ])("formatFileSize(%s) = %j", (value, text) => {
    expect(formatFileSize(value)).toBe(text);
  });
});
