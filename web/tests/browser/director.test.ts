import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { WEBGL_FLAGS } from "./browser";
import { serveHarness } from "./harnessSite";
import type { DirectorHandle } from "./pageObjects";

// The director's viewport in Chromium with WebGL in software, on a 640 × 360 frame: what the
// stage draws where, the gizmo's one undo step, playback, the pilot's keys, the monitor, the
// axis buttons, panoramas, a lost context and the benchmark.
const harness = serveHarness("directorHarness", {
  viewport: { width: 800, height: 480 },
  args: WEBGL_FLAGS,
});
let page: Page;

type Vec3 = [number, number, number];
declare const window: Window & {
  __director: DirectorHandle;
  __events: unknown[];
  __DIRECTOR_BENCHMARK_STATUS__?: string;
  __DIRECTOR_BENCHMARK_REPORT__?: Record<string, unknown> & { frameCount: number };
};

async function open(query = "") {
  await page.goto(harness.url(query));
  await page.waitForFunction(() => !!window.__director?.handle()?.renderer());
}

beforeAll(async () => {
  page = await harness.context.newPage();
  await open();
});

/** Seeds the stage with a scene made from the default one. */
const seed = (edit: string) =>
  page.evaluate((code) => {
    const h = window.__director;
    const p = h.defaultProject();
    new Function("p", code)(p);
    h.store.getState().replaceProject(p);
  }, edit);
const frames = (n = 3) =>
  page.evaluate(
    (k) =>
      new Promise<void>((resolve) => {
        let i = 0;
        const step = () => (++i >= k ? resolve() : requestAnimationFrame(step));
        requestAnimationFrame(step);
      }),
    n,
  );
const pixelAt = async (p: Vec3) => {
  const xy = await page.evaluate((pt) => window.__director.project(pt), p);
  return page.evaluate(([x, y]) => window.__director.pixel(x, y), xy!);
};
const near = (a: number[], b: number[], tolerance = 24) =>
  a.slice(0, 3).every((v, i) => Math.abs(v - b[i]) <= tolerance);

describe("the stage drawn", () => {
  it("shows the background, a primitive in its own colour and the default figure on the floor", async () => {
    await seed(`p.scene.showGrid = false; p.scene.backgroundColor = "#204060";
      p.objects.push({ id: "box1", name: "盒", kind: "prop", visible: true, locked: false, geometryType: "box", color: "#ff0000",
        transform: { position: [1.6, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] } });`);
    await frames(4);
    // straight above the horizon: the background colour
    const sky = await page.evaluate(() => window.__director.pixel(320, 8));
    expect(near(sky!, [0x20, 0x40, 0x60], 6), String(sky)).toBe(true);
    // the red box, lit: red dominates at its projected centre
    const red = await pixelAt([1.6, 0.5, 0]);
    expect(red![0]).toBeGreaterThan(120);
    expect(red![1] + red![2]).toBeLessThan(red![0]);
    // the default mannequin stands on the floor line: its colour just above its feet, the
    // ground just below the floor in front of it
    await page.waitForFunction(
      () => !!window.__director.handle()!.scene.getObjectByName("procedural-mannequin"),
    );
    await frames(2);
    // a foot of the figure: its colour just above the floor, the ground just in front of it
    const foot = await page.evaluate(() => {
      const { scene } = window.__director.handle()!;
      const node = scene
        .getObjectByName("procedural-mannequin")!
        .getObjectByName("humanoid-left-foot")!;
      const p = node.getWorldPosition(node.position.clone());
      return [p.x, p.z];
    });
    const onFoot = await pixelAt([foot[0], 0.03, foot[1]]);
    const before = await pixelAt([foot[0], 0, foot[1] + 0.4]);
    expect(onFoot![2]).toBeGreaterThan(onFoot![0] + 60);
    expect(before![2]).toBeLessThan(before![0] + 45);
    await page.locator(".canvas-frame").screenshot({ path: "/tmp/director-stage.png" });
  });

  it("draws grass and the studio floor differently", async () => {
    const floor = async (preset: string) => {
      await seed(
        `p.scene.showGrid = false; p.objects = p.objects.filter(o => o.kind === "camera"); p.scene.groundMaterialPreset = "${preset}";`,
      );
      await frames(3);
      return pixelAt([0.3, 0, 2]);
    };
    const grass = await floor("grass");
    const studio = await floor("studio");
    expect(grass![1]).toBeGreaterThan(grass![2]);
    expect(near(grass!, studio!, 8)).toBe(false);
  });

  it("makes one undo record of one gizmo drag with the real mouse", async () => {
    await seed(`p.scene.showGrid = false; p.objects = p.objects.filter(o => o.kind === "camera");
      p.objects.push({ id: "box1", name: "盒", kind: "prop", visible: true, locked: false, geometryType: "box", color: "#ff0000",
        transform: { position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] } });`);
    await page.evaluate(() => window.__director.store.getState().selectObject("box1"));
    await frames(3);
    const undoBefore = await page.evaluate(
      () => window.__director.store.getState().undoStack.length,
    );
    // the X arrow's shaft, projected from the gizmo at the box's origin
    const canvas = (await page.locator(".director-canvas canvas").boundingBox())!;
    const [ax, ay] = (await page.evaluate(() => window.__director.project([0.55, 0, 0])))!;
    await page.mouse.move(canvas.x + ax, canvas.y + ay);
    await frames(2);
    await page.mouse.down();
    for (let i = 1; i <= 5; i++) {
      await page.mouse.move(canvas.x + ax + i * 16, canvas.y + ay, { steps: 2 });
      await frames(1);
    }
    await page.mouse.up();
    const after = await page.evaluate(() => {
      const s = window.__director.store.getState();
      return {
        undo: s.undoStack.length,
        x: s.project.objects.find((o) => o.id === "box1")!.transform.position[0],
      };
    });
    expect(after.x).toBeGreaterThan(0.2);
    expect(after.undo).toBe(undoBefore + 1);
  });
});

/**
 * Presses at a point of the scene (a gizmo's X shaft), drags to the right in five steps of `step`
 * pixels with a frame between, and lets go; answers the undo stack's length from before.
 */
async function dragAlongX(point: [number, number, number], step: number): Promise<number> {
  const undoBefore = await page.evaluate(() => window.__director.store.getState().undoStack.length);
  const canvas = (await page.locator(".director-canvas canvas").boundingBox())!;
  const [ax, ay] = (await page.evaluate((p) => window.__director.project(p), point))!;
  await page.mouse.move(canvas.x + ax, canvas.y + ay);
  await frames(2);
  await page.mouse.down();
  for (let i = 1; i <= 5; i++) {
    await page.mouse.move(canvas.x + ax + i * step, canvas.y + ay, { steps: 2 });
    await frames(1);
  }
  await page.mouse.up();
  return undoBefore;
}

describe("a crowd", () => {
  it("moves every member by one drag of the crowd's gizmo, as one undo step", async () => {
    await seed(`p.scene.showGrid = false; const base = p.objects.find(o => o.kind === "character");
      p.objects = p.objects.filter(o => o.kind === "camera");
      for (const [id, x] of [["m1", -1.5], ["m2", 1.5]]) p.objects.push({ ...base, id, name: id,
        crowdId: "cr", crowdLabel: "群众", transform: { ...base.transform, position: [x, 0, 0] } });`);
    await page.evaluate(() => window.__director.store.getState().selectCrowd("cr"));
    await frames(3);
    const members = () =>
      page.evaluate(() =>
        window.__director.store
          .getState()
          .project.objects.filter((o) => o.crowdId === "cr")
          .map((o) => o.transform.position),
      );
    const before = await members();
    // the X arrow's shaft, projected from the gizmo at the members' centroid
    const undoBefore = await dragAlongX([0.55, 0, 0], 16);
    const after = await members();
    const dx = after[0][0] - before[0][0];
    expect(dx).toBeGreaterThan(0.2);
    expect(after[1][0] - before[1][0]).toBeCloseTo(dx, 5);
    expect(after.map((v) => v[2])).toEqual(before.map((v) => v[2]));
    expect(await page.evaluate(() => window.__director.store.getState().undoStack.length)).toBe(
      undoBefore + 1,
    );
  });
});

describe("path points", () => {
  it("moves all selected camera points by one drag of their shared handle, as one undo step", async () => {
    await seed(`p.scene.showGrid = false; p.objects = p.objects.filter(o => o.kind === "camera");
      const c = p.cameras[0]; c.motionPath = { ...c.motionPath, keyframes: [0, 0.5, 1].map((t, i) => ({ id: "k" + i, time: t,
        position: [i - 1, 0.6, 1], target: [0, 0.6, -3], fov: 50, targetMode: "manual", targetObjectId: null,
        targetBodyPart: "center", targetFollowMode: "immediate", targetStabilizationEnabled: false,
        pointBehavior: "pass", holdSeconds: 0 })) };`);
    await page.evaluate(() => {
      const s = window.__director.store.getState();
      s.selectObject("cam_object_1");
      window.__director.store.getState().setCameraMotionKeyframeSelection(["k0", "k1", "k2"]);
    });
    await page.getByText("已选 3 个轨迹点").waitFor();
    const points = () =>
      page.evaluate(() =>
        window.__director.store
          .getState()
          .project.cameras[0].motionPath.keyframes.map((k) => k.position),
      );
    const before = await points();
    const undoBefore = await dragAlongX([0.55, 0.6, 1], 14);
    const after = await points();
    const dx = after[0][0] - before[0][0];
    expect(dx).toBeGreaterThan(0.2);
    for (let i = 0; i < 3; i++) {
      expect(after[i][0] - before[i][0]).toBeCloseTo(dx, 5);
      expect(after[i][1]).toBeCloseTo(before[i][1], 5);
    }
    expect(await page.evaluate(() => window.__director.store.getState().undoStack.length)).toBe(
      undoBefore + 1,
    );
  });
});

describe("playback", () => {
  const camPath = (loop: boolean) =>
    seed(`const c = p.cameras[0]; c.motionPath = { ...c.motionPath, duration: 0.6, loop: ${loop},
      keyframes: [0, 1].map((t, i) => ({ id: "k" + i, time: t, position: [i * 2 - 1, 1.6, 5], target: [0, 1, 0], fov: 50,
        targetMode: "manual", targetObjectId: null, targetBodyPart: "center", targetFollowMode: "immediate",
        targetStabilizationEnabled: false, pointBehavior: "pass", holdSeconds: 0 })) };`);

  it("wraps a looping path, stops a non-looping one at 1, and stops at once with nothing to play", async () => {
    await camPath(true);
    await page.evaluate(() => window.__director.store.getState().setCameraMotionPlaying(true));
    // over a full turn the clock comes back below where it was
    await page.waitForFunction(() => window.__director.progress() > 0.5);
    await page.waitForFunction(() => window.__director.progress() < 0.3);
    expect(await page.evaluate(() => window.__director.store.getState().cameraMotionPlaying)).toBe(
      true,
    );
    await page.evaluate(() => window.__director.store.getState().setCameraMotionPlaying(false));

    await camPath(false);
    await page.evaluate(() => window.__director.store.getState().setCameraMotionPlaying(true));
    await page.waitForFunction(() => !window.__director.store.getState().cameraMotionPlaying);
    expect(
      await page.evaluate(() => [
        window.__director.progress(),
        window.__director.store.getState().cameraMotionProgress,
      ]),
    ).toEqual([1, 1]);

    await seed(``);
    await page.evaluate(() => window.__director.store.getState().setCameraMotionPlaying(true));
    await frames(2);
    expect(await page.evaluate(() => window.__director.store.getState().cameraMotionPlaying)).toBe(
      false,
    );
  });
});

describe("the pilot", () => {
  const eye = () =>
    page.evaluate(() => window.__director.handle()!.camera.position.toArray() as Vec3);

  it("moves on W, locks a point on F, ignores typing, and leaves on Esc though pointer lock was refused", async () => {
    await seed(`p.objects = p.objects.filter((o) => o.kind === "camera");`);
    await page.evaluate(() => {
      // the browser refuses pointer lock here; the keys must still work
      HTMLCanvasElement.prototype.requestPointerLock = () => Promise.reject(new Error("refused"));
      window.__director.store.getState().startCameraPilot();
    });
    await page.getByRole("status").filter({ hasText: "掌镜模式" }).waitFor();
    const start = await eye();
    await page.keyboard.down("KeyW");
    await frames(10);
    await page.keyboard.up("KeyW");
    const moved = await eye();
    expect(moved[2]).toBeLessThan(start[2] - 0.05);

    await page.locator("#typing").focus();
    await page.keyboard.down("KeyW");
    await frames(8);
    await page.keyboard.up("KeyW");
    expect(await eye()).toEqual(moved);
    await page.locator("#typing").blur();

    await page.keyboard.press("KeyF");
    await expect
      .poll(() => page.evaluate(() => window.__director.store.getState().cameraPilotLockedPoint))
      .not.toBeNull();
    await expect
      .poll(() => page.locator(".pilot-target-name").textContent())
      .toBe("已锁定：空间点");
    await page.keyboard.press("Escape");
    await page.locator(".pilot-hud").waitFor({ state: "detached" });
    expect(await page.evaluate(() => window.__director.store.getState().cameraPilotMode)).toBe(
      "idle",
    );
  });
});

describe("overlays", () => {
  it("moves the view with the axis buttons and keeps the monitor inside the window", async () => {
    await seed(``);
    await page.getByRole("button", { name: "切换到 Y 正向视图" }).click();
    await frames(2);
    const view = await page.evaluate(() => window.__director.handle()!.directorSnapshot());
    // straight above the target, as far from it as before
    expect(view.position[0]).toBeCloseTo(view.target[0], 3);
    expect(view.position[2]).toBeCloseTo(view.target[2], 3);
    expect(view.position[1]).toBeGreaterThan(view.target[1] + 0.5);

    await seed(`const c = p.cameras[0]; c.motionPath = { ...c.motionPath, keyframes: [0, 1].map((t, i) => ({ id: "k" + i, time: t,
      position: [i, 1.6, 5], target: [0, 1, 0], fov: 50, targetMode: "manual", targetObjectId: null, targetBodyPart: "center",
      targetFollowMode: "immediate", targetStabilizationEnabled: false, pointBehavior: "pass", holdSeconds: 0 })) };`);
    await page.evaluate(() => window.__director.store.getState().setMotionStudioOpen(true));
    const header = page.getByLabel("拖动监看窗口");
    const box = (await header.boundingBox())!;
    await page.mouse.move(box.x + 10, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(-500, 2000, { steps: 4 });
    await page.mouse.up();
    const after = (await page.locator(".motion-monitor").boundingBox())!;
    expect(after.x).toBe(8);
    expect(after.y).toBe(480 - 230);
    // the finished shot's fov row sets the store's override, and its button gives it back
    await page.getByLabel("看成片 FOV", { exact: true }).fill("70");
    await expect
      .poll(() => page.evaluate(() => window.__director.store.getState().finishedShotFov))
      .toBe(70);
    expect(await page.locator(".motion-monitor-fov-value").first().textContent()).toBe("70°");
    await page.getByRole("button", { name: "跟随轨迹" }).click();
    expect(await page.evaluate(() => window.__director.store.getState().finishedShotFov)).toBe(
      null,
    );
    expect(await page.getByRole("button", { name: "跟随轨迹" }).isDisabled()).toBe(true);
    await page.evaluate(() => window.__director.store.getState().setMotionStudioOpen(false));
  });

  it("lights the reached path point, haloes the approaching one, and draws the fading grid", async () => {
    // The probes below are fixed stage points, so they need a known view, not only a known
    // direction: the axis button keeps the distance an earlier test left, and the pilot's W
    // moves the view by how long its frames took (a busy machine left it so close that the
    // grid probe fell below the canvas). A fresh page starts at the default view.
    await open();
    await seed(`p.scene.showGround = false; p.scene.showGrid = false; p.scene.backgroundColor = "#000000";
      p.objects = p.objects.filter(o => o.kind === "camera");
      const c = p.cameras[0]; c.motionPath = { ...c.motionPath, speedMode: "custom", keyframes: [0, 0.5, 1].map((t, i) => ({ id: "k" + i, time: t,
        position: [i - 1, 1.2, 2], target: [0, 1, -3], fov: 50, targetMode: "manual", targetObjectId: null,
        targetBodyPart: "center", targetFollowMode: "immediate", targetStabilizationEnabled: false,
        pointBehavior: "pass", holdSeconds: 0 })) };`);
    // looking along -z at the stage from the default view's distance
    await page.getByRole("button", { name: "切换到 Z 正向视图" }).click();
    await page.evaluate(() => {
      const s = window.__director.store.getState();
      s.selectObject("cam_object_1");
      window.__director.store.getState().setCameraMotionProgress(0.25);
    });
    await page.locator(".camera-motion-point-label.is-approaching").waitFor();
    await frames(3);
    // reached: the point's own colour at its centre; approaching: a faint halo beside it
    const reached = (await pixelAt([-1, 1.2, 2]))!;
    expect(near(reached, [0xff, 0xd0, 0x8a], 10), String(reached)).toBe(true);
    const approaching = (await pixelAt([0, 1.2, 2]))!;
    expect(near(approaching, [0xff, 0xf1, 0xc7], 10), String(approaching)).toBe(true);
    const beside = await pixelAt([0, 1.415, 2]);
    expect(beside![0], String(beside)).toBeGreaterThan(30);
    expect(beside![0]).toBeLessThan(90);
    const ahead = (await pixelAt([1, 1.2, 2]))!;
    expect(near(ahead, [0xf5, 0xa6, 0x5b], 10), String(ahead)).toBe(true);
    // the travelled part is the wide line: 2 px off the path it shows up to the playhead only
    const offPath = async (x: number) => {
      const [px, py] = (await page.evaluate((pt) => window.__director.project(pt), [
        x,
        1.2,
        2,
      ] as Vec3))!;
      return (await page.evaluate(([a, b]) => window.__director.pixel(a, b), [px, py - 2]))!;
    };
    const travelled = await offPath(-0.72);
    expect(near(travelled, [0xff, 0xd0, 0x8a], 40), String(travelled)).toBe(true);
    expect((await offPath(0.55))[0]).toBeLessThan(40);
    // back at the start nothing has been reached and the halo is gone
    await page.evaluate(() => window.__director.store.getState().setCameraMotionProgress(0));
    await frames(2);
    const first = (await pixelAt([-1, 1.2, 2]))!;
    expect(near(first, [0xf5, 0xa6, 0x5b], 10), String(first)).toBe(true);
    expect((await pixelAt([0, 1.415, 2]))![0]).toBeLessThan(10);

    // the grid: a line where x is whole, nothing between lines, nothing 80 units away
    await seed(
      `p.scene.showGround = false; p.scene.backgroundColor = "#000000"; p.objects = p.objects.filter(o => o.kind === "camera");`,
    );
    await frames(3);
    const brightest = async (x: number, z: number) => {
      const [px, py] = (await page.evaluate((pt) => window.__director.project(pt), [
        x,
        0,
        z,
      ] as Vec3))!;
      let best = 0;
      for (let dx = -2; dx <= 2; dx++)
        best = Math.max(
          best,
          (await page.evaluate(([a, b]) => window.__director.pixel(a, b), [px + dx, py]))![2],
        );
      return best;
    };
    expect(await brightest(0, 2)).toBeGreaterThan(25);
    expect(await brightest(0.5, 2.5)).toBeLessThan(6);
    const hidden = await page.evaluate(
      () =>
        window.__director.handle()!.scene.getObjectByName("director-grid")!.userData
          .hideFromViewportCapture,
    );
    expect(hidden).toBe(true);
  });

  it("shows a 2:1 panorama, and a card for a broken one", async () => {
    const panorama = (url: string) =>
      seed(`p.scene.showGround = false; p.scene.showGrid = false; p.objects = p.objects.filter(o => o.kind === "camera");
        p.assets.push({ id: "pano", kind: "panorama", sourceType: "image", fileName: "p.png", name: "p", url: ${JSON.stringify(url)}, assetSource: "local" });
        p.panoramaAssetId = "pano";`);
    const green = await page.evaluate(() => {
      const c = document.createElement("canvas");
      c.width = 64;
      c.height = 32;
      const g = c.getContext("2d")!;
      g.fillStyle = "#10c040";
      g.fillRect(0, 0, 64, 32);
      return c.toDataURL("image/png");
    });
    await panorama(green);
    await expect
      .poll(async () => (await page.evaluate(() => window.__director.pixel(320, 100)))![1], {
        timeout: 10_000,
      })
      .toBeGreaterThan(120);
    await panorama("data:image/png;base64,AAAA");
    await page.getByRole("status").filter({ hasText: "全景图加载失败" }).waitFor();
    expect(await page.getByText("请重新导入 JPG / PNG / WEBP 图片").count()).toBe(1);
  });

  it("brings the stage back after the context is lost and restored", async () => {
    await seed(`p.scene.showGrid = false; p.scene.backgroundColor = "#204060";`);
    await page.getByRole("button", { name: "切换到 Z 正向视图" }).click();
    await frames(2);
    const figure = await pixelAt([0, 1.2, 0]);
    const ext = await page.evaluateHandle(() => window.__director.loseContext());
    await page
      .getByRole("status")
      .filter({ hasText: "3D 视口图形上下文已丢失，正在恢复…" })
      .waitFor();
    await page.evaluate((e) => e!.restoreContext(), ext);
    await page.getByText("3D 视口图形上下文已丢失，正在恢复…").waitFor({ state: "detached" });
    await frames(3);
    expect(await pixelAt([0, 1.2, 0])).toEqual(figure);
    expect(figure![2]).toBeGreaterThan(figure![0] + 60);
  });
});

describe("the benchmark", () => {
  it("reads an unknown mode as off", async () => {
    await open("?benchmark=ultra");
    expect(await page.locator(".canvas-frame").getAttribute("data-benchmark-mode")).toBe("off");
  });

  it("completes a light run on its own stage and leaves the saved scene alone", async () => {
    await open();
    await seed(`p.objects[0].name = "保存的角色";`);
    // the scene is written a second after the edit
    await page.waitForFunction(() =>
      Object.keys(localStorage).some((k) => (localStorage.getItem(k) ?? "").includes("保存的角色")),
    );
    const saved = await page.evaluate(() => ({ ...localStorage }));
    await page.evaluate(() => {
      window.__events = [];
      window.addEventListener("director:performance-benchmark-complete", (e) =>
        window.__events.push((e as CustomEvent).detail),
      );
    });
    await page.goto(harness.url("?benchmark=light"));
    await page.evaluate(() => {
      window.__events = [];
      window.addEventListener("director:performance-benchmark-complete", (e) =>
        window.__events.push((e as CustomEvent).detail),
      );
    });
    expect(await page.locator(".canvas-frame").getAttribute("data-benchmark-mode")).toBe("light");
    await page.waitForFunction(
      () => window.__DIRECTOR_BENCHMARK_STATUS__ === "complete",
      undefined,
      { timeout: 20_000 },
    );
    const report = await page.evaluate(() => window.__DIRECTOR_BENCHMARK_REPORT__);
    expect(report).toMatchObject({
      status: "complete",
      mode: "light",
      appVersion: "1.1.2",
      scene: { characters: 2, props: 5, monitorEnabled: false, panoramaEnabled: false },
    });
    expect(report!.frameCount).toBeGreaterThan(0);
    expect(await page.evaluate(() => window.__events.length)).toBe(1);
    const canvas = page.locator(".director-canvas canvas");
    expect(await canvas.getAttribute("data-benchmark-status")).toBe("complete");
    expect(JSON.parse((await canvas.getAttribute("data-benchmark-report"))!)).toEqual(report);
    // the benchmark's own stage is on screen, and nothing of it was written
    expect(
      await page.evaluate(
        () =>
          window.__director.store.getState().project.objects.filter((o) => o.kind === "character")
            .length,
      ),
    ).toBe(2);
    // a write would come a second after the stage changed; the run took eight
    expect(await page.evaluate(() => ({ ...localStorage }))).toEqual(saved);
  });
});
