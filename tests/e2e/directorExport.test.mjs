// The director's reference video in the real program, from a fresh start (the web view's media
// stack untouched until the export): "导演台", a character, a one-second camera move at 21:9,
// "导出 MP4" — the host's save dialog, answered with a path, and the file the page writes there
// through the file layer, read back by ffprobe.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, kelboWindow, waitFor } from "./harness.mjs";
import { chooserBeside, saveAsInDialog } from "./hostChooser.mjs";
import { directorJourney } from "./directorJourney.mjs";

const PROJECT = "e2eExportProject00001";
const CANVAS = "e2eExportCanvas000001";
const NAME = "参考视频项目";
const FPS = 24;

/** The first video stream as ffprobe reads it, every frame decoded and counted. */
function probe(file) {
  const r = spawnSync(
    "ffprobe",
    ["-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of", "json", file],
    { encoding: "utf8" },
  );
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout).streams[0];
}

/** An image as rows of 8-bit RGB, squeezed to w × h (ImageMagick), optionally flipped. */
function thumb(file, w, h, flip = false) {
  const r = spawnSync("convert", [file, ...(flip ? ["-flip"] : []), "-resize", `${w}x${h}!`, "-depth", "8", "rgb:-"], {
    maxBuffer: 1 << 20,
  });
  assert.equal(r.status, 0, String(r.stderr));
  return r.stdout;
}
const meanDiff = (a, b) => a.reduce((sum, v, i) => sum + Math.abs(v - b[i]), 0) / a.length;
const size = (file) =>
  spawnSync("identify", ["-format", "%w %h", file], { encoding: "utf8" }).stdout.trim().split(" ").map(Number);

describe("the director's reference video in the real program", () => {
  const j = directorJourney({ project: PROJECT, canvas: CANVAS, name: NAME });
  const { inPage, until, click, openDesk } = j;
  // A form control set as a person's input would: React reads the native value setter's change.
  const setValue = (selector, value, event) =>
    inPage(
      `const el = document.querySelector(args[0]);
       if (!el) throw new Error("nothing at " + args[0]);
       Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value").set.call(el, args[1]);
       el.dispatchEvent(new Event(args[2], { bubbles: true }));
       return null;`,
      selector,
      value,
      event,
    );

  before(j.start);
  after(j.stop);

  /** The host's save dialog: a window of the program's besides its `main` one. */
  const saveDialog = (main) => chooserBeside(j.desktop, main, /^kelbo$/i, 120000);

  /** Answers the save `dialog` with `file` and waits for the export's last line. */
  async function answerSaveDialog(dialog, file) {
    await saveAsInDialog(j.desktop, dialog, file);
    return until(
      `const t = document.querySelector('.motion-export-status').textContent;
       return !t.startsWith("正在") && t;`,
      "the export's last status",
    );
  }

  /** Answers the host's save dialog with `file` and waits for the export's last line. */
  const saveThrough = async (main, file) => answerSaveDialog(await saveDialog(main), file);

  it("exports a 21:9 clip through the save dialog that ffprobe reads as H.264, frame for frame", async () => {
    const main = await kelboWindow(j.desktop);
    await openDesk();
    await click(".viewport-toolbar-button", "添加角色");
    await click(".viewport-add-menu [role='menuitem']", "男性素体");
    await click(".viewport-toolbar-button", "选择画幅比例");
    await click(".viewport-aspect-panel button", "21:9");
    // The workbench makes the camera; two views make its path, shortened to one second.
    await click(".viewport-toolbar-button", "运镜工作台");
    await click(".motion-studio button", "添加当前视角为轨迹点");
    await click(".motion-studio button", "添加当前视角为轨迹点");
    await until("return document.querySelectorAll('.motion-studio [aria-label^=\"选择轨迹点\"]').length === 2", "two waypoints");
    await clickWhenThere(j.session, ".left-sidebar .object-row .icon-camera");
    await click(".camera-inspector .inspector-tabs button", "轨迹");
    await setValue("input[aria-label='摄影机轨迹时长滑杆']", "1", "input");
    await click(".motion-studio button", "导出运镜");
    await setValue("select[aria-label='参考视频帧率']", String(FPS), "change");
    await click(".motion-export-confirm", "导出 MP4");

    // The encoder ran to its end when the host's save dialog asks where the file goes.
    const dialog = await saveDialog(main);
    // The recording is over while the dialog is open: the status says the file is being saved.
    const status = await inPage("return document.querySelector('.motion-export-status').textContent");
    assert.equal(status, "正在保存参考视频...");
    const folder = join(j.desktop.home, "exports");
    mkdirSync(folder);
    const file = join(folder, "shot.mp4");
    const done = await answerSaveDialog(dialog, file);
    assert.equal(done, "MP4 参考视频已下载");
    assert.ok(existsSync(file) && statSync(file).size > 0, "the file was written");
    const stream = probe(file);
    assert.equal(stream.codec_name, "h264");
    // 2·round(1280 / (21/9) / 2) rows: the encoder takes no odd size
    assert.deepEqual([stream.width, stream.height], [1280, 548]);
    assert.equal(Number(stream.nb_read_frames), FPS + 1);
  });

  it("exports frames that show what a still of the same moment shows: upright, same background, same shape", async () => {
    const main = await kelboWindow(j.desktop);
    // A panorama of four coloured columns over a dark ground, turned and dimmed on the stage.
    const pano = join(j.desktop.home, "pano.png");
    const made = spawnSync("convert", [
      "-size", "1024x512", "xc:#202020",
      "-fill", "#ff8000", "-draw", "rectangle 0,0 255,255",
      "-fill", "#00c0ff", "-draw", "rectangle 256,0 511,255",
      "-fill", "#ff40c0", "-draw", "rectangle 512,0 767,255",
      "-fill", "#80ff40", "-draw", "rectangle 768,0 1023,255",
      pano,
    ]);
    assert.equal(made.status, 0, String(made.stderr));
    await click(".viewport-toolbar-button", "选择画幅比例");
    await click(".viewport-aspect-panel button", "自动");
    // the character in a T pose
    await clickWhenThere(j.session, ".left-sidebar .object-row .icon-character");
    await click(".character-inspector .inspector-tabs button", "姿势");
    await click(".character-inspector button", "T型");
    // the camera's path tab brings the director's view back; a click on empty sky there opens
    // the scene inspector, which takes the panorama
    await clickWhenThere(j.session, ".left-sidebar .object-row .icon-camera");
    await click(".camera-inspector .inspector-tabs button", "轨迹");
    await until(
      `const c = document.querySelector(".director-canvas canvas");
       const r = c.getBoundingClientRect();
       const at = { clientX: r.left + r.width * 0.04, clientY: r.top + r.height * 0.2, bubbles: true, pointerId: 1, isPrimary: true };
       c.dispatchEvent(new PointerEvent("pointerdown", at));
       c.dispatchEvent(new PointerEvent("pointerup", at));
       await new Promise((ok) => setTimeout(ok, 200));
       return !!document.querySelector(".scene-inspector");`,
      "the scene inspector",
    );
    await inPage(
      `const input = document.querySelector("input[type=file][aria-label='" + args[1] + "']");
       const bytes = Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0));
       const dt = new DataTransfer();
       dt.items.add(new File([bytes], "pano.png", { type: "image/png" }));
       input.files = dt.files;
       input.dispatchEvent(new Event("change", { bubbles: true }));
       return null;`,
      readFileSync(pano).toString("base64"),
      "选择全景图文件",
    );
    await until("return !!document.querySelector(\"input[aria-label='全景左右旋转']\")", "the panorama");
    await setValue("input[aria-label='全景左右旋转滑杆']", "70", "input");
    await setValue("input[aria-label='全景亮度滑杆']", "0.6", "input");
    // a still through the camera at the start of its path
    await clickWhenThere(j.session, ".left-sidebar .object-row .icon-camera");
    await click(".camera-inspector .inspector-tabs button", "轨迹");
    await setValue("input[aria-label='摄影机轨迹播放位置']", "0", "input");
    const files = join(j.dir, "director", "files");
    const stills = () =>
      existsSync(files) ? readdirSync(files).filter((f) => f.startsWith("capture") && f.endsWith(".png")) : [];
    const before = stills().length;
    await click(".camera-inspector .inspector-tabs button", "属性");
    await click(".camera-inspector button", "当前机位截图");
    await waitFor(() => stills().length > before, "the still's file");
    const still = join(files, stills().map((f) => [statSync(join(files, f)).mtimeMs, f]).sort().at(-1)[1]);

    if (!(await inPage("return !!document.querySelector('.motion-export-panel')")))
      await click(".motion-studio button", "导出运镜");
    await click(".motion-export-confirm", "导出 MP4");
    const file = join(j.desktop.home, "exports", "upright.mp4");
    assert.equal(await saveThrough(main, file), "MP4 参考视频已下载");
    const frame = join(j.desktop.home, "frame0.png");
    const decoded = spawnSync("ffmpeg", ["-v", "error", "-y", "-i", file, "-vf", "select=eq(n\\,0)", "-vframes", "1", frame]);
    assert.equal(decoded.status, 0, String(decoded.stderr));

    const [sw, sh] = size(still);
    const [vw, vh] = size(frame);
    const a = thumb(still, 48, 27);
    const upright = meanDiff(thumb(frame, 48, 27), a);
    const flipped = meanDiff(thumb(frame, 48, 27, true), a);
    console.log(
      `frame 0 (${vw}×${vh}) against the still (${sw}×${sh}): ${upright.toFixed(1)} upright, ${flipped.toFixed(1)} turned over`,
    );
    // same shape: the stage's own ratio with "自动", not 16:9
    assert.ok(Math.abs(vw / vh - sw / sh) < 0.02, `video ${vw}×${vh}, still ${sw}×${sh}`);
    // same picture, the right way up: close to the still, far from the still turned over
    assert.ok(upright < 14, `frame 0 differs from the still by ${upright.toFixed(1)} per channel`);
    assert.ok(flipped > 2 * upright, `turned over ${flipped.toFixed(1)}, upright ${upright.toFixed(1)}`);
  });
});
