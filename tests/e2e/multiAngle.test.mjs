// The multi-angle dialog in the real program, as a person uses it: an image node with a picture
// in its project folder, clicked on the canvas, offers "多角度" in its floating toolbar; the
// dialog draws its 3D stage in the web view (WebGL in software under Xvfb), and "生成新视角"
// makes a connected node that runs the maker's multi-angle tool workflow on a fake ComfyUI
// machine, whose picture lands as a file in the project. The machine's prompt carries the
// angles in the fields the workflow's binding maps.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, distinctColours, join, pressElement, startDesktop, startSession, waitFor } from "./harness.mjs";
import { configBundle, startFakeMaker } from "./fakeMaker.mjs";
import { nodeModule, web } from "./pageBundle.mjs";
import { RECENT_PROJECT_SCRIPT, canvasFile, filesIn, writeProjectFolder } from "./projectFolder.mjs";

const PROJECT = "e2eAngleProject000001";
const CANVAS = "e2eAngleCanvas0000001";
const SOURCE = "e2eAngleSourceNode001";
const NAME = "多角度项目";
const PICTURE = `assets/${CANVAS}/images/statue.png`;
const TOOL = "ma-e2e";

const fakes = () => nodeModule(`export { startComfyFake } from "${web("tests/fakes/comfyFake")}";`);

// The angles go into one node of the workflow, the prompt too; the picture into LoadImage.
const angleWorkflow = () => ({
  "1": { class_type: "LoadImage", inputs: { image: "placeholder.png" } },
  "2": {
    class_type: "MultiAngleCamera",
    inputs: { image: ["1", 0], horizontal_angle: 0, vertical_angle: 0, zoom: 5, prompt: "" },
  },
  "3": { class_type: "SaveImage", inputs: { images: ["2", 0], filename_prefix: "angle" } },
});

const bundle = () => {
  const b = configBundle({
    version: "e2e-angles",
    providers: [{ id: "apimart", name: "APIMart", tag: "聚合", mediaTypes: ["image"], order: { image: 0 } }],
    models: [{ id: "gpt-image-1", provider: "apimart", alias: "GPT Image", mediaType: "image" }],
    pricingRules: [{ match: "gpt-image", unit: "image", label: "x" }],
  });
  b.registry.toolWorkflows = [
    {
      id: TOOL,
      tool: "multiAngle",
      name: "多角度专用流",
      providers: [
        {
          providerId: "xinggongyun",
          nodeMapping: [
            { slot: "image", node: "1", field: "image" },
            { slot: "angleH", node: "2", field: "horizontal_angle" },
            { slot: "angleV", node: "2", field: "vertical_angle" },
            { slot: "zoom", node: "2", field: "zoom" },
            { slot: "prompt", node: "2", field: "prompt" },
            { slot: "output", node: "3", field: "images" },
          ],
        },
      ],
    },
  ];
  return b;
};

describe("the multi-angle dialog in the real program", () => {
  let f;
  let maker;
  let machine;
  let desktop;
  let session;
  let dir;

  const inPage = (body, ...args) => session.run(body, ...args);
  const until = (body, what, ...args) => waitFor(() => inPage(body, ...args).catch(() => false), what);
  const card = (id) => `.canvas-zone .react-flow__node[data-id="${id}"]`;
  const clickText = (scope, text) =>
    until(
      `const b = [...document.querySelectorAll(args[0] + " button")].find((e) => e.textContent.trim() === args[1]);
       if (!b) return false;
       b.click();
       return true;`,
      `the button ${text}`,
      scope,
      text,
    );

  before(async () => {
    f = await fakes();
    maker = await startFakeMaker();
    maker.state.config.bundle = bundle();
    maker.state.workflows.toolWorkflows[`${TOOL}/xinggongyun`] = { api: angleWorkflow(), hash: "h1", workflowType: "json" };
    machine = await f.startComfyFake("机器一", { cors: "*" });
    machine.script.nodes.MultiAngleCamera = { required: ["image", "horizontal_angle", "vertical_angle", "zoom"] };
    desktop = await startDesktop({ testPage: true });
    session = await startSession(desktop);
    dir = join(desktop.home, "Kelbo", NAME);
    writeProjectFolder(dir, {
      projectId: PROJECT,
      name: NAME,
      canvasId: CANVAS,
      assetFolders: true,
      canvas: {
        nodes: [
          {
            id: SOURCE,
            type: "image",
            position: { x: 160, y: 40 },
            title: "石像",
            prompt: "广场上的石像",
            params: { model: "gpt-image-1", size: "1024x1024" },
            status: "done",
            output: PICTURE,
            error: null,
          },
        ],
        viewport: { x: 40, y: 40, zoom: 1 },
        viewportSet: true,
      },
    });
    const made = spawnSync("ffmpeg", [
      ...["-v", "error", "-f", "lavfi", "-i", "testsrc=s=480x320", "-frames:v", "1", "-y"],
      join(dir, PICTURE),
    ]);
    assert.equal(made.status, 0, String(made.stderr));
    await inPage(RECENT_PROJECT_SCRIPT, PROJECT, NAME, dir, 2000);
    await session.reload("localStorage.setItem('kelbo:backendBase', args[0])", maker.base);
    await inPage(
      "localStorage.setItem('varneActiveInstance', JSON.stringify(args[0])); return null;",
      [{ providerId: "xinggongyun", instanceId: "x1", name: machine.name, baseUrl: machine.base }],
    );
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
    await maker?.close();
    await machine?.close();
  });

  it("opens from 多角度, draws its stage, and makes a connected node whose run lands its picture", async () => {
    await clickWhenThere(session, `.project-card[data-project-id="${PROJECT}"]`);
    await until(`return !!document.querySelector(args[0] + " .node-head")`, "the source card", card(SOURCE));
    await pressElement(session, `${card(SOURCE)} .node-head`);
    await until(
      "const b = document.querySelector('.node-floatbar .fb-multi'); return !!b && !b.disabled;",
      "the enabled 多角度 button",
    );
    await pressElement(session, ".node-floatbar .fb-multi");

    // The stage drew: no fallback, the handle and labels placed, the picture loaded.
    await until(
      `return !!document.querySelector(".ma-dialog .ma-handle") && !document.querySelector(".ma-stage-status")
         && document.querySelectorAll(".ma-stage-label").length === 4`,
      "the stage with its picture",
    );
    assert.equal(await inPage("return !!document.querySelector('.ma-stage-fallback')"), false);
    const shot = await session.screenshot(join(tmpdir(), `kelbo-e2e-multi-angle-${process.pid}.png`));
    assert.ok(distinctColours(shot) > 200, "the stage shows the picture in 3D");
    const stageColours = await inPage(
      `const c = document.querySelector(".ma-stage-canvas");
       const gl = c.getContext("webgl2") || c.getContext("webgl");
       return { webgl2: typeof WebGL2RenderingContext !== "undefined" && gl instanceof WebGL2RenderingContext,
                width: c.width, height: c.height };`,
    );
    assert.equal(stageColours.webgl2, true);
    assert.ok(stageColours.width > 0 && stageColours.height > 0);

    await clickText(".ma-quick", "右侧");
    await clickText(".ma-quick", "高角度");
    await clickText(".ma-quick", "特写");
    await until(
      "return document.querySelector('.ma-summary')?.textContent === '相对原图 · 90° / 30° · 特写'",
      "the chosen viewpoint",
    );
    await pressElement(session, ".ma-dialog .ui-btn-primary");
    await until("return !document.querySelector('.ma-dialog')", "the dialog closed");

    // The machine received the workflow with the angles in their mapped fields.
    await waitFor(() => machine.prompts.length === 1, "the prompt on the machine", 120000);
    const sent = machine.prompts[0].body.prompt["2"].inputs;
    assert.equal(sent.horizontal_angle, 90);
    assert.equal(sent.vertical_angle, 30);
    assert.equal(sent.zoom, 8);
    assert.match(String(sent.prompt), /^Generate the same scene as the attached reference image/);
    assert.match(String(sent.prompt), /Orbit the viewpoint 90° to the right/);
    assert.equal(machine.uploads.length, 1, "the source picture went up as the reference");

    // The new node, connected from the source, holds its result as a file of the project.
    const images = join(dir, "assets", CANVAS, "images");
    const stored = await waitFor(() => {
      try {
        const canvas = JSON.parse(readFileSync(canvasFile(dir, CANVAS), "utf8"));
        const node = canvas.nodes.find((n) => n.id !== SOURCE);
        const output = Array.isArray(node?.output) ? node.output[0] : node?.output;
        return typeof output === "string" && output && { canvas, node, output };
      } catch {
        return false;
      }
    }, "the new node's result in the canvas file", 120000);
    const { canvas, node, output } = stored;
    assert.equal(node.status, "succeeded");
    assert.equal(node.title, "石像 · 自定义");
    assert.equal(node.params.toolWorkflow.toolWorkflowId, TOOL);
    assert.deepEqual(
      { ...node.params.toolWorkflow.slots, prompt: undefined },
      { angleH: 90, angleV: 30, zoom: 8, prompt: undefined },
    );
    assert.equal(node.params.model, undefined);
    assert.ok(node.position.x > 160 + 48, `right of the source: ${node.position.x}`);
    assert.equal(node.position.y, 40);
    assert.ok(
      canvas.edges.some((e) => e.source === SOURCE && e.target === node.id),
      "an edge from the source to the new node",
    );
    assert.ok(output.startsWith(`assets/${CANVAS}/images/`), output);
    const file = output.split("/").pop();
    assert.ok(filesIn(images).includes(file), `${file} in ${filesIn(images)}`);
  });
});
