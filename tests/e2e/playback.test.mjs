// The web view decodes every audio and video format that the app's nodes play, as a fresh
// machine set up by scripts/install-deps.sh has it: each file loads, its pictures and sound are
// decoded while it plays, and it seeks.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, seededDesktop, stopDesktop } from "./harness.mjs";

const VIDEO_IN = ["-f", "lavfi", "-i", "testsrc=d=3:s=320x240:r=25"];
const AUDIO_IN = ["-f", "lavfi", "-i", "sine=f=440:d=3:sample_rate=44100"];

// name, ffmpeg output options, whether it has pictures, the type the page asks the engine about.
const FORMATS = [
  ["H.264 and AAC in MP4", "clip.mp4", [...VIDEO_IN, ...AUDIO_IN, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"], true,
    'video/mp4; codecs="avc1.42E01E, mp4a.40.2"'],
  ["VP9 and Opus in WebM", "clip.webm", [...VIDEO_IN, ...AUDIO_IN, "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"], true,
    'video/webm; codecs="vp9, opus"'],
  ["VP8 and Vorbis in WebM", "clip-vp8.webm", [...VIDEO_IN, ...AUDIO_IN, "-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libvorbis"], true,
    'video/webm; codecs="vp8, vorbis"'],
  ["AAC in M4A", "voice.m4a", [...AUDIO_IN, "-c:a", "aac"], false, 'audio/mp4; codecs="mp4a.40.2"'],
  ["MP3", "voice.mp3", [...AUDIO_IN, "-c:a", "libmp3lame"], false, "audio/mpeg"],
  ["WAV", "voice.wav", [...AUDIO_IN, "-c:a", "pcm_s16le"], false, "audio/wav"],
];

describe("media playback in the web view", () => {
  let desktop;
  let session;
  let dir;

  before(async () => {
    // The page reads the files only when a test plays them: no restart.
    const seed = (_, { home }) => {
      const folder = join(home, "媒体");
      mkdirSync(folder, { recursive: true });
      for (const [what, file, options] of FORMATS) {
        const made = spawnSync("ffmpeg", ["-v", "error", ...options, "-shortest", join(folder, file)]);
        assert.equal(made.status, 0, `${what}: ${made.stderr}`);
      }
      return folder;
    };
    ({ desktop, session, seeded: dir } = await seededDesktop(seed, { restart: false }));
  });
  after(() => stopDesktop({ desktop, session }));

  for (const [what, file, , hasVideo, type] of FORMATS) {
    it(`plays ${what}`, async () => {
      const r = await session.run(
        `const [src, hasVideo, type] = args;
         const el = document.createElement(hasVideo ? 'video' : 'audio');
         el.muted = true;
         el.preload = 'auto';
         document.body.appendChild(el);
         const failed = new Promise((_, fail) =>
           el.addEventListener('error', () => fail(new Error('media error ' + (el.error && el.error.code)))));
         const event = (name) => Promise.race([failed, new Promise((ok) => el.addEventListener(name, ok, { once: true }))]);
         const loaded = event('loadedmetadata');
         el.src = window.__KELBO_MEDIA_BASE__ + encodeURIComponent(src);
         await loaded;
         const duration = el.duration;
         await el.play();
         // Decoded and played, not only parsed: the clock runs on through the file.
         while (el.currentTime < 0.5) await Promise.race([failed, new Promise((ok) => setTimeout(ok, 50))]);
         const frames = hasVideo ? el.getVideoPlaybackQuality().totalVideoFrames : 0;
         el.pause();
         const seeked = event('seeked');
         el.currentTime = 2.5;
         await seeked;
         const at = el.currentTime;
         el.remove();
         return { canPlay: el.canPlayType(type), duration, width: hasVideo ? el.videoWidth : 0, frames, at };`,
        join(dir, file),
        hasVideo,
        type,
      );
      assert.notEqual(r.canPlay, "", `the engine knows ${type}`);
      assert.ok(Math.abs(r.duration - 3) < 0.2, `duration ${r.duration}`);
      if (hasVideo) {
        assert.equal(r.width, 320);
        assert.ok(r.frames > 0, `decoded ${r.frames} pictures`);
      }
      assert.ok(Math.abs(r.at - 2.5) < 0.5, `seeked to ${r.at}`);
    });
  }
});
