// Node side only: a short real MP4 made by ffmpeg from a test pattern, for fakes that answer
// with a video file.
import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

/**
 * An H.264 clip of the given length (seconds), 160×90 at 25 frames a second: its last frame
 * starts 0.04 s before the end, so a grab 0.05 s before the end still finds one.
 */
export async function makeClip(seconds = 6, color = "teal"): Promise<Uint8Array> {
  const dir = await mkdtemp(join(tmpdir(), "kelbo-clip-"));
  const out = join(dir, "clip.mp4");
  try {
    await run("ffmpeg", [
      ...["-v", "error", "-f", "lavfi", "-i", `color=c=${color}:s=160x90:d=${seconds}:r=25`],
      ...["-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-y", out],
    ]);
    return new Uint8Array(await readFile(out));
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

/** The duration ffprobe reads from a clip's bytes, in seconds. */
export async function probeClip(bytes: Uint8Array): Promise<number> {
  const dir = await mkdtemp(join(tmpdir(), "kelbo-probe-"));
  const file = join(dir, "clip.mp4");
  try {
    await (await import("node:fs/promises")).writeFile(file, bytes);
    const { stdout } = await run("ffprobe", [
      ...["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file],
    ]);
    return Number(stdout.trim());
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
