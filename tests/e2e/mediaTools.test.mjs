// The media tools through the real media commands of the program: in a project folder on disk,
// a clip made by ffmpeg gets its audio track extracted into a new node, and that audio is cut
// into two segments; every result is renamed out of ".media-tmp" into the asset folders and the
// source node stays as it was.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, statSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, startDesktop, startSession } from "./harness.mjs";
import { pageBundle, web } from "./pageBundle.mjs";

const toolsBundle = () =>
  pageBundle(
    `export { useAppStore, createAppState } from "${web("canvas/model/appStore")}";
     export { createProjectAt } from "${web("canvas/storage/projectStore")}";
     export { buildToolContext, extractAudio, trimSegments } from "${web("canvas/nodes/mediaTools")}";`,
    "KelboTools",
  );

function duration(file) {
  const r = spawnSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file], {
    encoding: "utf8",
  });
  return Number(r.stdout.trim());
}

describe("media tools on a project folder in the real program", () => {
  let bundle;
  let desktop;
  let session;

  before(async () => {
    bundle = await toolsBundle();
    desktop = await startDesktop();
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("extracts the audio of a clip and cuts it in two, the files landing in the asset folders", async () => {
    const parent = join(desktop.home, "作品");
    mkdirSync(parent, { recursive: true });
    const made = await session.run(
      `window.__tools = new Function(args[0] + "; return KelboTools;")();
       const K = window.__tools;
       const { project, dir } = await K.createProjectAt(args[1], "片场");
       K.useAppStore.setState({
         ...K.createAppState(),
         projects: [project],
         activeProjectId: project.id,
         projectDirs: { [project.id]: dir },
         view: "canvas",
       });
       return { dir, canvasId: K.useAppStore.getState().getActiveCanvas().id };`,
      bundle,
      parent,
    );
    const rel = `assets/${made.canvasId}/video/clip.mp4`;
    const clip = join(made.dir, rel);
    mkdirSync(join(made.dir, `assets/${made.canvasId}/video`), { recursive: true });
    const gen = spawnSync("ffmpeg", [
      ...["-v", "error", "-f", "lavfi", "-i", "testsrc=d=4:s=320x240:r=25"],
      ...["-f", "lavfi", "-i", "sine=f=440:d=4"],
      ...["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip],
    ]);
    assert.equal(gen.status, 0, String(gen.stderr));

    const r = await session.run(
      `const K = window.__tools;
       const st = () => K.useAppStore.getState();
       const rel = args[0];
       st().addNode("video", { x: 0, y: 0 });
       const sourceId = st().selectedNodeId;
       st().updateNode(sourceId, { title: "视频 1", output: rel, isUpload: true });
       const node = (id) => st().getActiveCanvas().nodes.find((n) => n.id === id);
       const ctx = K.buildToolContext(node(sourceId));
       if (!ctx.ok) return { error: ctx.error };
       const extracted = await K.extractAudio(ctx.ok, node(sourceId));
       const audioId = st().selectedNodeId;
       const audioCtx = K.buildToolContext(node(audioId));
       if (!audioCtx.ok) return { error: audioCtx.error };
       const trimmed = await K.trimSegments(audioCtx.ok, node(audioId), "audio",
         [{ start: 2, end: 3.5 }, { start: 0.5, end: 1.5 }]);
       const view = (n) => ({ id: n.id, type: n.type, title: n.title, output: n.output, isUpload: n.isUpload, x: n.position.x });
       return { extracted, trimmed, sourceId, audioId, nodes: st().getActiveCanvas().nodes.map(view) };`,
      rel,
    );
    assert.equal(r.error, undefined, r.error);
    assert.equal(r.extracted, "已提取音轨，生成音频节点");
    assert.equal(r.trimmed, "已生成 2 个音频节点");

    const [source, audio, ...cuts] = r.nodes;
    assert.deepEqual(source, { id: r.sourceId, type: "video", title: "视频 1", output: rel, isUpload: true, x: 0 });
    assert.ok(existsSync(clip), "the source file is still there");

    assert.equal(audio.id, r.audioId);
    assert.equal(audio.title, "视频 1 · 提取音轨");
    assert.equal(audio.x, 242);
    assert.match(audio.output, new RegExp(`^assets/${made.canvasId}/audio/.+__${audio.id}__0001\\.m4a$`));
    assert.ok(Math.abs(duration(join(made.dir, audio.output)) - 4) < 0.3, "the whole track");

    assert.deepEqual(
      cuts.map((n) => [n.type, n.title, n.isUpload]),
      [
        ["audio", "视频 1 · 提取音轨 · 截取音频 · 1", true],
        ["audio", "视频 1 · 提取音轨 · 截取音频 · 2", true],
      ],
    );
    const lengths = cuts.map((n) => {
      assert.match(n.output, new RegExp(`^assets/${made.canvasId}/audio/.+__${n.id}__0001\\.m4a$`));
      return duration(join(made.dir, n.output));
    });
    // In time order: 0.5 to 1.5 first, then 2 to 3.5.
    assert.ok(Math.abs(lengths[0] - 1) < 0.2, `first cut ${lengths[0]}`);
    assert.ok(Math.abs(lengths[1] - 1.5) < 0.2, `second cut ${lengths[1]}`);
    assert.ok(cuts[1].x > cuts[0].x, "the second cut goes past the first");

    const tmp = join(made.dir, ".media-tmp");
    assert.ok(statSync(tmp).isDirectory());
    assert.deepEqual(readdirSync(tmp), []);
    assert.equal(readdirSync(join(made.dir, `assets/${made.canvasId}/audio`)).length, 3);
  });
});
