import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDefaultProject } from "../model/project";
import type { CameraSnapshot, DirectorProject } from "../model/records";
import { gizmoButtonView, clampMonitorPosition } from "./overlays";
import { PerspectiveCamera, Vector3 } from "three";
import { aspectFrameRect } from "./aspectFrame";
import {
  COMMIT_EVERY_MS,
  frameBesideCovered,
  playbackFacts,
  SnapshotCommitter,
  stageFrameInsets,
} from "./runtime";

const view = (x: number): CameraSnapshot => ({ fov: 50, position: [x, 1, 5], target: [0, 1, 0] });

describe("what playback can play", () => {
  const facts = (
    edit: (p: DirectorProject) => void,
    preview: { objectId: string; actionPresetId: string } | null = null,
  ) => {
    const project = createDefaultProject();
    edit(project);
    return playbackFacts({ project, characterActionPreview: preview });
  };
  const key = (id: string, time: number) => ({
    ...createDefaultProject().cameras[0].transform,
    id,
    time,
    target: [0, 1, 0] as [number, number, number],
    fov: 50,
    targetMode: "manual" as const,
    targetObjectId: null,
    targetBodyPart: "center",
    targetFollowMode: "immediate" as const,
    targetStabilizationEnabled: false,
    pointBehavior: "pass" as const,
    holdSeconds: 0,
  });

  it.each([
    ["a fresh scene", () => {}, null, false],
    [
      "an action being previewed",
      () => {},
      { objectId: "char_default_a", actionPresetId: "walk" },
      true,
    ],
    [
      "a character with an action",
      (p: DirectorProject) => (p.objects[0].characterRig!.actionPresetId = "walk"),
      null,
      true,
    ],
    [
      "a camera move of two points",
      (p: DirectorProject) => (p.cameras[0].motionPath.keyframes = [key("a", 0), key("b", 1)]),
      null,
      true,
    ],
    [
      "a camera path of one point",
      (p: DirectorProject) => (p.cameras[0].motionPath.keyframes = [key("a", 0)]),
      null,
      false,
    ],
  ])("%s: playable %s", (_, edit, preview, playable) => {
    expect(facts(edit, preview).playable).toBe(playable);
  });
});

describe("the director snapshot", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("commits at most every 80 ms, the latest view always at hand, and at once when asked", () => {
    let now = 1000;
    const commits: CameraSnapshot[] = [];
    const c = new SnapshotCommitter(
      view(0),
      (s) => commits.push(s),
      () => now,
    );
    c.update(view(1));
    expect(commits).toEqual([view(1)]);
    now += 10;
    c.update(view(2));
    now += 10;
    c.update(view(3));
    expect(commits.length).toBe(1);
    expect(c.latest).toEqual(view(3));
    // the wait started with the second view, 10 ms after the commit: it ends 80 ms after it
    vi.advanceTimersByTime(COMMIT_EVERY_MS - 11);
    expect(commits.length).toBe(1);
    now += COMMIT_EVERY_MS - 20;
    vi.advanceTimersByTime(1);
    expect(commits).toEqual([view(1), view(3)]);
    now += 5;
    c.update(view(4), true);
    expect(commits.at(-1)).toEqual(view(4));
    // an equal view is no commit
    c.update({ ...view(4), fov: 50.000001 }, true);
    expect(commits.length).toBe(3);
    c.dispose();
  });
});

describe("overlay rules", () => {
  it("turns the view along an axis at the same distance and target", () => {
    const s: CameraSnapshot = { fov: 40, position: [3, 2, 4], target: [1, 2, 0] };
    const up = gizmoButtonView(s, [0, 1, 0]);
    const d = Math.hypot(2, 0, 4);
    expect(up).toEqual({
      fov: 40,
      position: [1, Number((2 + d).toFixed(6)), 0],
      target: [1, 2, 0],
    });
  });

  it.each([
    [500, 300, 1280, 800, { x: 500, y: 300, w: 320 }],
    [-50, -50, 1280, 800, { x: 8, y: 8, w: 320 }],
    [5000, 5000, 1280, 800, { x: 1280 - 320 - 8, y: 800 - 230, w: 320 }],
    [5000, 5000, 700, 200, { x: 700 - 220 - 8, y: 8, w: 220 }],
  ])("keeps the monitor at (%d, %d) inside %d × %d", (x, y, w, h, want) => {
    expect(clampMonitorPosition(x, y, w, h)).toEqual(want);
  });
});

describe("the view beside the open workbench", () => {
  // the stage of a 1366 × 768 window between the side panels, and the default view
  const [w, h] = [850, 640];
  const screenX = (camera: PerspectiveCamera, p: Vector3) =>
    ((p.clone().project(camera).x + 1) / 2) * w;
  const camera = (covered: number) => {
    const c = new PerspectiveCamera(50, w / h, 0.05, 2000);
    c.position.set(0, 1.55, 5.4);
    c.lookAt(0, 1.05, 0);
    c.updateMatrixWorld();
    frameBesideCovered(c, w, h, covered);
    return c;
  };
  const project = createDefaultProject();
  const open = { project, characterActionPreview: null, viewMode: "director" as const };

  it("centres what the camera looks at in the visible stage and in the aspect frame", () => {
    const insets = stageFrameInsets({ ...open, cameraPilotMode: "idle", motionStudioOpen: true });
    expect(insets.right).toBe(380);
    const c = camera(insets.right);
    const frame = aspectFrameRect("16:9", w, h, 124, insets)!;
    const target = screenX(c, new Vector3(0, 1.05, 0));
    expect(target).toBeCloseTo((w - 380) / 2, 6);
    expect(target).toBeCloseTo(frame.left + frame.width / 2, 6);
    // a figure 1.2 to the right stays on the visible part and inside the frame
    const figure = screenX(c, new Vector3(1.2, 1.05, 0));
    expect(figure).toBeLessThan(frame.left + frame.width);
    expect(figure).toBeLessThan(w - 380);
    // the scale is the one of the whole stage: the vertical field of view is kept
    const plain = camera(0);
    const up = (k: PerspectiveCamera) => new Vector3(0, 2.05, 0).project(k).y;
    expect(up(c)).toBeCloseTo(up(plain), 6);
    expect(figure - target).toBeCloseTo(screenX(plain, new Vector3(1.2, 1.05, 0)) - w / 2, 6);
  });

  it("takes the whole stage while nothing covers it: workbench closed, piloting", () => {
    for (const s of [
      { ...open, cameraPilotMode: "idle" as const, motionStudioOpen: false },
      { ...open, cameraPilotMode: "pilot" as const, motionStudioOpen: true },
    ]) {
      const c = camera(stageFrameInsets(s).right);
      expect(c.view?.enabled ?? false).toBe(false);
      expect(screenX(c, new Vector3(0, 1.05, 0))).toBeCloseTo(w / 2, 6);
    }
  });
});
