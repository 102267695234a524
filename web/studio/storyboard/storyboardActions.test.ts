// The page's small rules: the tail-frame tag and its actions, log times and the badge.
import { describe, expect, it } from "vitest";
import {
  badgeCount,
  castPatch,
  msText,
  rescuedStoredShots,
  shotAsParsed,
  tailFrameChip,
  tailPatch,
} from "./storyboardActions";
import { defaultStudio, newCharacter, newEpisode } from "../model/studioMakers";
import { newShot } from "../model/shotRepair";
import type { Shot } from "../model/studioTypes";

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

describe("a rescued split that comes back later", () => {
  /** An episode of four shots, 张三 marked by hand on the second; 李四 is a character too. */
  function studio() {
    const s = defaultStudio();
    const ep = newEpisode(1);
    const zhang = newCharacter("张三");
    const li = newCharacter("李四");
    s.episodes = [ep];
    s.assets.characters = [zhang, li];
    s.shots = [1, 2, 3, 4].map((n) =>
      newShot({ episodeId: ep.id, index: n, description: `镜头${n}` }),
    );
    s.shots[1] = { ...s.shots[1], ...castPatch(s, ["张三"]) };
    return { s, ep, zhang };
  }
  const piece = (no: number, cast: string[]) => ({
    ...shotAsParsed(newShot({ index: no, description: `新${no}` }), {
      scene: "",
      dialogue: "",
      state: null,
    }),
    cast,
  });
  const order = (shots: Shot[] | null) => shots?.map((x) => x.description) ?? null;

  it("replaces the shots it was asked for by id, keeping their marked cast", () => {
    const { s, ep, zhang } = studio();
    const asked = s.shots.map((x) => x.id);
    // shot 1 was deleted while the answer was on its way: the window moved one place
    const now = { ...s, shots: s.shots.slice(1).map((x, i) => ({ ...x, index: i + 1 })) };
    const got = rescuedStoredShots(now, ep.id, { asked, lo: 1, hi: 1 }, [
      piece(1, ["李四"]),
      piece(2, []),
    ]);
    expect(order(got)).toEqual(["新1", "新2", "镜头3", "镜头4"]);
    for (const made of got!.slice(0, 2)) {
      expect(made).toMatchObject({ cast: ["张三"], charIds: [zhang.id], castEdited: true });
    }
    expect(got!.map((x) => x.index)).toEqual([1, 2, 3, 4]);
  });

  it("gives pieces of an unmarked shot the character ids of their cast", () => {
    const { s, ep } = studio();
    const asked = s.shots.map((x) => x.id);
    const got = rescuedStoredShots(s, ep.id, { asked, lo: 2, hi: 2 }, [piece(3, ["李四"])]);
    expect(got![2]).toMatchObject({ cast: ["李四"], charIds: [s.assets.characters[1].id] });
    expect(got![2].castEdited).toBeUndefined();
  });

  it("refuses when a shot of the window was merged away meanwhile", () => {
    const { s, ep } = studio();
    const asked = s.shots.map((x) => x.id);
    const now = { ...s, shots: s.shots.filter((x) => x.id !== asked[2]) };
    expect(rescuedStoredShots(now, ep.id, { asked, lo: 1, hi: 2 }, [piece(2, [])])).toBeNull();
  });
});
