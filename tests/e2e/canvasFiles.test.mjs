// Files dropped on a canvas in the real program's web view: a project made in a folder on disk
// and bound to it in the store takes a picture and a text file; the picture becomes an image node
// whose bytes the native side wrote under the canvas's assets, and the text file is passed over.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, startDesktop, startSession } from "./harness.mjs";
import { pageBundle, web } from "./pageBundle.mjs";

const filesBundle = () =>
  pageBundle(
    `export { useAppStore, createAppState } from "${web("canvas/model/appStore")}";
     export { createProjectAt } from "${web("canvas/storage/projectStore")}";`,
    "KelboFiles",
  );

// In the page: a new project named args[3] made under args[1] and opened on its canvas; `st`
// reads the store, `png` is args[2].
const ON_NEW_PROJECT = `const K = new Function(args[0] + "; return KelboFiles;")();
  const [parent, png, name] = args.slice(1);
  const { project, dir } = await K.createProjectAt(parent, name);
  K.useAppStore.setState({
    ...K.createAppState(),
    projects: [project],
    activeProjectId: project.id,
    projectDirs: { [project.id]: dir },
    view: "canvas",
  });
  const st = () => K.useAppStore.getState();`;

// A 1x1 PNG.
const PNG = Buffer.from(
  "89504e470d0a1a0a0000000d4948445200000001000000010806000000" +
    "1f15c4890000000d49444154789c6360f8cfc0f01f0005000201e5a0d6e10000000049454e44ae426082",
  "hex",
);

describe("files imported onto a canvas bound to a project folder in the real program", () => {
  let bundle;
  let desktop;
  let session;

  before(async () => {
    bundle = await filesBundle();
    desktop = await startDesktop();
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("lands the picture as an image node with its bytes under the canvas's assets, and passes the text file over", async () => {
    const parent = join(desktop.home, "作品");
    mkdirSync(parent, { recursive: true });

    const r = await session.run(
      `${ON_NEW_PROJECT}
       const files = [
         new File([new Uint8Array(png)], "灯塔.png", { type: "image/png" }),
         new File(["一段台词"], "台词.txt", { type: "text/plain" }),
       ];
       const count = await st().importFiles(files, { x: 100, y: 50 });
       const canvas = st().getActiveCanvas();
       return {
         dir,
         canvasId: canvas.id,
         count,
         nodes: canvas.nodes.map((n) => ({ type: n.type, title: n.title, output: n.output, id: n.id })),
       };`,
      bundle,
      parent,
      [...PNG],
      "海边",
    );

    assert.ok(r.dir.startsWith(parent), r.dir);
    assert.ok(existsSync(join(r.dir, "canvases")), "the project folder was made on disk");
    assert.equal(r.count, 1);
    assert.equal(r.nodes.length, 1);
    const [node] = r.nodes;
    assert.equal(node.type, "image");
    assert.equal(node.title, "灯塔");

    // The node's output is the stored relative path, and the native side wrote the bytes there.
    const folder = `assets/${r.canvasId}/images`;
    assert.equal(typeof node.output, "string");
    assert.ok(node.output.startsWith(`${folder}/`), node.output);
    assert.match(node.output, /\.png$/);
    assert.ok(readFileSync(join(r.dir, node.output)).equals(PNG));
    assert.deepEqual(readdirSync(join(r.dir, folder)), [node.output.slice(folder.length + 1)]);
  });

  it("names a TIFF, a cut PNG and a video without a playable index in one line, and takes the whole PNG", async () => {
    const parent = join(desktop.home, "作品");
    mkdirSync(parent, { recursive: true });
    const r = await session.run(
      `${ON_NEW_PROJECT}
       const whole = new Uint8Array(png);
       // The files as a drop on the canvas hands them over.
       const files = [
         new File([whole.slice(0, 8), new Uint8Array(64)], "scan.tif", { type: "image/tiff" }),
         new File([whole.slice(0, 40)], "cut.png", { type: "image/png" }),
         new File(["not a video at all"], "lost-index.mp4", { type: "video/mp4" }),
         new File([whole], "whole.png", { type: "image/png" }),
       ];
       const report = await st().importFilesTold(files, { x: 0, y: 0 });
       return {
         report,
         toast: st().toast,
         nodes: st().getActiveCanvas().nodes.map((n) => ({ title: n.title, status: n.status, error: n.error ?? null })),
       };`,
      bundle,
      parent,
      [...PNG],
      "拖入的文件",
    );
    assert.equal(
      r.toast,
      // a PNG that ends before its end mark is told as cut, whatever the web view makes of it
      "3 个文件未导入：scan.tif（不支持的文件类型）；cut.png（图片文件不完整，可能在下载或复制时被截断，只能显示一部分：请重新下载或复制一份）；lost-index.mp4（文件格式无法识别或已损坏）",
    );
    assert.deepEqual(r.nodes, [
      { title: "lost-index", status: "failed", error: "文件格式无法识别或已损坏" },
      { title: "whole", status: "idle", error: null },
    ]);
    assert.equal(r.report.landed, 1);
  });
});
