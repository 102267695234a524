// The page's small rules: the tail-frame tag and its actions, log times and the badge.
import { describe, expect, it } from "vitest";
import { badgeCount, msText, tailFrameChip, tailPatch } from "./storyboardActions";

describe("tailFrameChip", () => {
  it.each<[string, boolean, string, boolean, object]>([
    ["AI asks", true, "ai", false, { state: "ai", badge: "·AI", action: "veto", onClose: true }],
    [
      "user on",
      true,
      "user",
      true,
      { state: "manual", badge: "·手动", action: "follow", onClose: true },
    ],
    [
      "user off",
      true,
      "user",
      false,
      { state: "vetoed", badge: "·否", action: "follow", onClose: false },
    ],
    ["nobody", true, "", true, { state: "auto", badge: "", action: "on", onClose: false }],
    [
      "no first-and-last mode keeps the badge, offers nothing",
      false,
      "user",
      true,
      {
        state: "off",
        badge: "·手动",
        action: null,
        title: "当前视频模型未开启首尾帧模式，开启也不生效",
      },
    ],
  ])("%s", (_, firstLast, source, needs, want) =>
    expect(
      tailFrameChip({ needsEndFrame: needs, needsEndFrameSource: source }, firstLast),
    ).toMatchObject(want),
  );

  it.each<[Parameters<typeof tailPatch>[0], object]>([
    ["on", { needsEndFrame: true, needsEndFrameSource: "user" }],
    ["veto", { needsEndFrame: false, needsEndFrameSource: "user", endFrame: "" }],
    ["follow", { needsEndFrame: false, needsEndFrameSource: "", endFrame: "" }],
  ])("the action %s", (action, want) => expect(tailPatch(action)).toEqual(want));
});

describe("log texts", () => {
  it.each<[number, string]>([
    [999.6, "1000ms"],
    [1000, "1.0s"],
    [15340, "15.3s"],
  ])("%s ms reads %s", (ms, want) => expect(msText(ms)).toBe(want));

  it.each<[number, string]>([
    [99, "99"],
    [100, "99+"],
  ])("a badge of %s reads %s", (n, want) => expect(badgeCount(n)).toBe(want));
});
