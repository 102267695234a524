// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  buildCameraPathTemplate,
  CAMERA_PATH_TEMPLATES,
  COMMUNITY_CONTRIBUTION,
  templateTimes,
} from "./templates";

const input = (templateId: string, over: object = {}) => ({
  cameraId: "cam_1",
  templateId,
  focusAt: () => [0, 1, 0],
  snapshot: {
    fov: 40,
    position: [0, 1, 6] as [number, number, number],
    target: [0, 1, 0] as [number, number, number],
  },
  ...over,
});
const distance = (a: readonly number[], b: readonly number[]) =>
  Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

describe("templateTimes", () => {
  it.each([
    ["handheld", 7],
    ["over-shoulder-reveal", 5],
    ["orbit-close", 5],
    ["push-in", 3],
    ["anything else", 3],
  ])("%s has %s points from 0 to 1", (id, n) => {
    const times = templateTimes(id);
    expect(times).toHaveLength(n);
    expect([times[0], times[n - 1]]).toEqual([0, 1]);
  });
});

describe("COMMUNITY_CONTRIBUTION", () => {
  it("names no contact, and is what every community move carries", () => {
    expect(COMMUNITY_CONTRIBUTION.contact).toBeUndefined();
    for (const t of CAMERA_PATH_TEMPLATES)
      if (t.group === "community")
        expect((t as { contribution?: unknown }).contribution).toBe(COMMUNITY_CONTRIBUTION);
  });
});

describe("buildCameraPathTemplate", () => {
  it.each(CAMERA_PATH_TEMPLATES.map((t) => [t.id, t.duration] as const))(
    "%s: its duration, its points at its times, looking at the subject with the view's fov",
    (id, duration) => {
      const path = buildCameraPathTemplate(input(id));
      expect(path.duration).toBe(duration);
      expect(path.keyframes.map((k) => k.time)).toEqual(templateTimes(id));
      for (const k of path.keyframes)
        expect(k).toMatchObject({ target: [0, 1, 0], fov: 40, targetMode: "manual" });
      expect(new Set(path.keyframes.map((k) => k.id)).size).toBe(path.keyframes.length);
    },
  );
  it.each([
    ["push-in comes closer", "push-in", (a: number, b: number) => b < a],
    ["pull-out goes away", "pull-out", (a: number, b: number) => b > a],
  ])("%s", (_, id, holds) => {
    const [first, , last] = buildCameraPathTemplate(input(id)).keyframes;
    expect(holds(distance(first.position!, [0, 1, 0]), distance(last.position!, [0, 1, 0]))).toBe(
      true,
    );
  });
  it("a tracked subject is tracked at every point", () => {
    const path = buildCameraPathTemplate(
      input("follow", { targetObjectId: "w", targetFollowMode: "smooth" }),
    );
    for (const k of path.keyframes)
      expect(k).toMatchObject({
        targetMode: "object",
        targetObjectId: "w",
        targetFollowMode: "smooth",
      });
  });
  it("handheld is straight and unaccented; the others are smooth", () => {
    expect(buildCameraPathTemplate(input("handheld"))).toMatchObject({
      interpolation: "linear",
      easing: "linear",
    });
    expect(buildCameraPathTemplate(input("pan-left"))).toMatchObject({
      interpolation: "smooth",
      easing: "ease-in-out",
    });
  });
  it("a scale out of range is clamped (3 at most)", () => {
    const far = buildCameraPathTemplate(input("truck-left", { scale: 99 }));
    const three = buildCameraPathTemplate(input("truck-left", { scale: 3 }));
    expect(far.keyframes).toEqual(three.keyframes);
  });
  it("a camera standing on its subject starts from a default distance", () => {
    const path = buildCameraPathTemplate(
      input("push-in", { snapshot: { fov: 40, position: [0, 1, 0], target: [0, 1, 0] } }),
    );
    expect(path.keyframes.every((k) => k.position!.every(Number.isFinite))).toBe(true);
    expect(distance(path.keyframes[1].position!, [0, 1, 0])).toBeGreaterThan(1);
  });
  it("an unknown move is refused", () => {
    expect(() => buildCameraPathTemplate(input("moonwalk"))).toThrow(/moonwalk/);
  });
});
