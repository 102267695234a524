// The real program's start as the screen shows it: the X display is recorded from before the
// program starts until its page is up, and no frame of it shows a light window (the white of an
// empty web view or the system theme's grey), since the window and the web view are in the
// page's dark colour from the start.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { after, before, describe, it } from "node:test";

import { sleep, startDesktop, startSession, waitFor } from "./harness.mjs";

const [W, H] = [1280, 720];
// Each recorded frame, shrunk to 64 × 36 grey levels.
const [FW, FH] = [64, 36];

describe("the first frames of the real program", () => {
  let desktop;
  let session;
  let recorder;
  const chunks = [];

  before(async () => {
    desktop = await startDesktop({ width: W, height: H });
    recorder = spawn(
      "ffmpeg",
      [
        "-loglevel", "error", "-f", "x11grab", "-framerate", "25", "-video_size", `${W}x${H}`,
        "-i", desktop.env.DISPLAY, "-vf", `scale=${FW}:${FH}:flags=area,format=gray`, "-f", "rawvideo", "pipe:1",
      ],
      { env: desktop.env, stdio: ["ignore", "pipe", "ignore"] },
    );
    recorder.stdout.on("data", (c) => chunks.push(c));
    // the recording runs before the program starts
    await waitFor(() => chunks.length > 0, "the screen recording");
    session = await startSession(desktop);
    await waitFor(
      () => session.run("return !!document.querySelector('.workbench, .app-frame')").catch(() => false),
      "the page drawn",
    );
    await sleep(1000);
    const ended = new Promise((ok) => recorder.once("exit", ok));
    recorder.kill("SIGINT");
    await Promise.race([ended, sleep(5000)]);
  });
  after(async () => {
    recorder?.kill("SIGKILL");
    await session?.end();
    await desktop?.stop();
  });

  it("shows no light window at any moment of the start", () => {
    const all = Buffer.concat(chunks);
    const frames = [];
    for (let at = 0; at + FW * FH <= all.length; at += FW * FH) frames.push(all.subarray(at, at + FW * FH));
    assert.ok(frames.length >= 10, `recorded frames: ${frames.length}`);
    const light = frames.map((f) => f.filter((v) => v > 190).length / f.length);
    const worst = Math.max(...light);
    console.log(`${frames.length} frames of the start; the lightest has ${(worst * 100).toFixed(1)} % light pixels`);
    // the page itself: dark, with light text and icons only
    const last = frames.at(-1);
    assert.ok(last.reduce((a, v) => a + v, 0) / last.length < 80, "the page drawn dark at the end");
    assert.ok(worst < 0.3, `a light frame at the start: ${(worst * 100).toFixed(1)} % light pixels`);
  });
});
