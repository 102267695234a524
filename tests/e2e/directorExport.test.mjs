// The director's reference video in the real program, from a fresh start (the web view's media
// stack untouched until the export): "导演台", a character, a one-second camera move at 21:9,
// "导出 MP4" — the host's save dialog, answered with a path, and the file the page writes there
// through the file layer, read back by ffprobe.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, statSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, kelboWindow, sleep, waitFor, x11 } from "./harness.mjs";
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
    const dialog = await waitFor(
      () =>
        x11(j.desktop, "xdotool", ["search", "--onlyvisible", "--name", "^kelbo$"])
          .split("\n")
          .find((w) => w && w !== main),
      "the save dialog",
      120000,
    );
    // The recording is over while the dialog is open: the status says the file is being saved.
    const status = await inPage("return document.querySelector('.motion-export-status').textContent");
    assert.equal(status, "正在保存参考视频...");
    const folder = join(j.desktop.home, "exports");
    mkdirSync(folder);
    const file = join(folder, "shot.mp4");
    // Keys go to the focused window: GTK takes no synthetic events sent to a window.
    x11(j.desktop, "xdotool", ["windowactivate", "--sync", dialog]);
    x11(j.desktop, "xdotool", ["windowfocus", "--sync", dialog]);
    await sleep(800);
    x11(j.desktop, "xdotool", ["key", "ctrl+a"]);
    x11(j.desktop, "xdotool", ["type", "--delay", "20", file]);
    await sleep(300);
    x11(j.desktop, "xdotool", ["key", "Return"]);
    const done = await until(
      `const t = document.querySelector('.motion-export-status').textContent;
       return !t.startsWith("正在") && t;`,
      "the export's last status",
    );
    assert.equal(done, "MP4 参考视频已下载");
    assert.ok(existsSync(file) && statSync(file).size > 0, "the file was written");
    const stream = probe(file);
    assert.equal(stream.codec_name, "h264");
    // 2·round(1280 / (21/9) / 2) rows: the encoder takes no odd size
    assert.deepEqual([stream.width, stream.height], [1280, 548]);
    assert.equal(Number(stream.nb_read_frames), FPS + 1);
  });
});
