import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, statSync, writeFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { PROGRAM, join, pids, sleep, startDesktop, startSession, waitFor } from "./harness.mjs";

function probeDuration(file) {
  const r = spawnSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file], {
    encoding: "utf8",
  });
  return Number(r.stdout.trim());
}

describe("media commands from the page", () => {
  let desktop;
  let session;
  let clip;

  before(async () => {
    desktop = await startDesktop();
    clip = join(desktop.home, "clip.mp4");
    const gen = spawnSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=d=4:s=320x240:r=25", "-f", "lavfi",
      "-i", "sine=d=4", "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip]);
    assert.equal(gen.status, 0, String(gen.stderr));
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("probes and trims a clip, the trimmed file having the asked length", async () => {
    const probe = await session.invoke("media_probe", { path: clip });
    assert.equal(probe.ok.hasVideo, true);
    assert.equal(probe.ok.hasAudio, true);
    assert.ok(Math.abs(probe.ok.durationSec - 4) < 0.2, `duration ${probe.ok.durationSec}`);

    const out = join(desktop.home, "cut.mp4");
    const trim = await session.invoke("media_trim", { src: clip, dst: out, startSec: 1, endSec: 3 });
    assert.deepEqual(trim, { ok: null });
    assert.ok(statSync(out).size > 0);
    assert.ok(Math.abs(probeDuration(out) - 2) < 0.3, `trimmed ${probeDuration(out)}`);
  });

  it("refuses a bad argument with the argument error, as a plain string", async () => {
    const r = await session.invoke("media_probe", { path: 5 });
    assert.deepEqual(r, {
      err: "invalid args `path` for command `media_probe`: invalid type: integer `5`, expected a string",
      type: "string",
    });
  });

  it("ends its own running helper on quit and leaves another program's ffmpeg alone", async () => {
    // A copy of the program whose bundled ffprobe is a stand-in that hangs, so that it is still
    // running when the program quits.
    const dir = join(desktop.home, "slow-install");
    mkdirSync(join(dir, "bin"), { recursive: true });
    copyFileSync(PROGRAM, join(dir, "kelbo"));
    chmodSync(join(dir, "kelbo"), 0o755);
    const marker = join(dir, "bin");
    for (const name of ["ffprobe", "ffmpeg"]) {
      writeFileSync(join(dir, "bin", name), "#!/bin/sh\nsleep 300\n");
      chmodSync(join(dir, "bin", name), 0o755);
    }
    // Somebody else's ffmpeg, running until killed.
    const foreign = spawn("ffmpeg", ["-v", "quiet", "-re", "-f", "lavfi", "-i", "anullsrc", "-f", "null", "-"], {
      stdio: "ignore",
    });
    await session.end();
    session = await startSession(desktop, { program: join(dir, "kelbo") });

    let answered = null;
    session.invoke("media_probe", { path: clip }).then((r) => (answered = r), (e) => (answered = String(e)));
    await waitFor(() => pids(marker).length > 0 || answered, "our helper to start");
    assert.equal(answered, null, "the probe is still running");

    await session.run("window.__KELBO_IPC__.invoke('plugin:window|destroy'); return null;").catch(() => {});
    await waitFor(() => pids(marker).length === 0, "our helper to end");
    assert.ok(existsSync(`/proc/${foreign.pid}`), "the foreign ffmpeg still runs");
    foreign.kill("SIGKILL");
    await sleep(100);
  });
});
