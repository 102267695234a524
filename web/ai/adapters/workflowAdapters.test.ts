// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import {
  runCloudWorkflow,
  runLocalWorkflow,
  runToolWorkflow,
  toolMapping,
} from "./workflowAdapters";
import { POOL_TIMING, resetRoundRobinForTests } from "../comfy/poolRunner";
import { applyBundle, DEFAULT_BUNDLE } from "../catalogue/configLoader";
import { addLocalWorkflow } from "../catalogue/localWorkflows";
import { BACKEND_BASE_OVERRIDE_KEY } from "../../frame/backendBase";
import { startFakeMakerServer, type FakeMakerServer } from "../../tests/fakes/fakeServer";
import type { WorkflowFakeState } from "../../tests/fakes/routes/workflows";
import { startComfyFake, type ComfyFake } from "../../tests/fakes/comfyFake";
import { installMemoryStorage, storePool } from "../../tests/fakes/comfyRig";
import { ksamplerChain, threeLoadImages, videoWorkflow } from "../../tests/fakes/comfyWorkflows";

let maker: FakeMakerServer;
let comfy: ComfyFake;
const PNG = "data:image/png;base64,iVBORw0KGgo=";
const workflows = () => maker.state.workflows as unknown as WorkflowFakeState;

const angleMapping = [
  { slot: "image", node: "11", field: "image" },
  { slot: "prompt", node: "20", field: "text" },
  { slot: "angleH", node: "13", field: "image" },
  { slot: "output", node: "21", field: "images" },
];

function useRegistry() {
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: {
      ...DEFAULT_BUNDLE.registry,
      models: [
        {
          id: "cloud-vid",
          provider: "xinggongyun",
          mediaType: "video",
          direct: true,
          alias: "云视频",
          workflowHash: "h1",
          paramMapping: { prompt: { node: "2", field: "text" } },
        },
      ],
      toolWorkflows: [
        {
          id: "7",
          tool: "multiAngle",
          name: "多角度",
          providers: [
            { providerId: "xinggongyun", nodeMapping: angleMapping },
            { providerId: "autodl-cloud", enabled: false, nodeMapping: [] },
          ],
        },
        {
          id: "8",
          tool: "multiAngle",
          name: "无提示词",
          providers: [
            {
              providerId: "xinggongyun",
              nodeMapping: [{ slot: "image", node: "11", field: "image" }],
            },
          ],
        },
        {
          id: "9",
          tool: "multiAngle",
          name: "RH",
          providers: [{ providerId: "runninghub", nodeMapping: [] }],
        },
      ],
    },
  });
}

beforeAll(async () => {
  installMemoryStorage();
  POOL_TIMING.pollIntervalMs = 5;
  maker = await startFakeMakerServer();
  comfy = await startComfyFake("A");
});
afterAll(async () => {
  await maker.close();
  await comfy.close();
});
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(BACKEND_BASE_OVERRIDE_KEY, maker.base);
  storePool([{ base: comfy.base, name: "A" }]);
  resetRoundRobinForTests();
  useRegistry();
  comfy.prompts.length = 0;
  comfy.uploads.length = 0;
  Object.assign(workflows(), { workflows: {}, toolWorkflows: {} });
});

const submitted = () =>
  comfy.prompts.at(-1)!.body.prompt as Record<string, { inputs: Record<string, unknown> }>;

describe("tool workflows", () => {
  it("turns a binding's slots into a list mapping without the output slot", () => {
    expect(toolMapping(angleMapping)).toEqual([
      { from: "ref_image", node: "11", field: "image" },
      { from: "prompt", node: "20", field: "text" },
      { from: "angleH", node: "13", field: "image" },
    ]);
  });

  it("runs the tool's workflow with its slots, matching an id given as a number", async () => {
    workflows().toolWorkflows["7/xinggongyun"] = {
      api: threeLoadImages(),
      hash: "t1",
      workflowType: "json",
    };
    const urls = await runToolWorkflow({
      toolWorkflowId: 7,
      providerId: "xinggongyun",
      image: PNG,
      slots: { prompt: "turn left", angleH: 45 },
    });
    expect(urls[0]).toMatch(new RegExp(`^${comfy.base}/view\\?`));
    const wf = submitted();
    expect(wf["11"].inputs.image).toBe(comfy.uploads[0].filename);
    expect(wf["20"].inputs.text).toBe("turn left");
    expect(wf["13"].inputs.image).toBe("45");
  });

  it("sends an empty prompt when the binding has no prompt slot", async () => {
    workflows().toolWorkflows["8/xinggongyun"] = { api: threeLoadImages(), hash: "t1" };
    await runToolWorkflow({
      toolWorkflowId: "8",
      providerId: "xinggongyun",
      image: PNG,
      slots: { prompt: "ignored" },
    });
    expect(submitted()["20"].inputs.text).toBe("");
  });

  it.each<[string, Parameters<typeof runToolWorkflow>[0], string]>([
    [
      "an unknown tool workflow",
      { toolWorkflowId: "1", providerId: "xinggongyun" },
      "该工具还没有可用的工作流（后台「工具工作流」未配置或已停用）",
    ],
    [
      "a switched-off binding",
      { toolWorkflowId: "7", providerId: "autodl-cloud" },
      "所选服务商没有配置该工具的工作流",
    ],
    [
      "a RunningHub-hosted workflow",
      { toolWorkflowId: "9", providerId: "runninghub" },
      "RunningHub 类型的工具工作流暂未接入执行器",
    ],
  ])("refuses %s before any instance is asked", async (_label, request, message) => {
    workflows().toolWorkflows["9/runninghub"] = {
      api: ksamplerChain(),
      workflowType: "id",
      workflowId: "123",
    };
    const before = comfy.requests.length;
    await expect(runToolWorkflow(request)).rejects.toThrow(message);
    expect(comfy.requests.length).toBe(before);
  });
});

describe("local and cloud workflows", () => {
  it("runs an imported workflow by its local: id and leaves the stored one as imported", async () => {
    const local = addLocalWorkflow({ name: "我的流", api: videoWorkflow() });
    const infos: string[] = [];
    await runLocalWorkflow({
      model: `local:${local.id}`,
      prompt: "rain",
      params: { duration: 2 },
      onInfo: (i) => infos.push(i.phase),
    });
    expect(submitted()["2"].inputs.text).toBe("rain");
    expect(submitted()["3"].inputs.length).toBe(33);
    expect(infos.at(-1)).toBe("done");
    expect(
      JSON.parse(localStorage.getItem("varneLocalWorkflows")!)[0].api["1"].inputs.lora_name,
    ).toBe("wan\\loras\\motion.safetensors");
  });

  it("fails for a removed local workflow", async () => {
    await expect(runLocalWorkflow({ model: "local:gone" })).rejects.toThrow(
      "本地工作流不存在（可能已被删除）——请在节点模型选择器「我的工作流」里重新导入",
    );
  });

  it("runs a cloud model's server workflow with its mapping", async () => {
    workflows().workflows["cloud-vid"] = { hash: "h1", api: videoWorkflow() };
    const submittedTo: string[] = [];
    await runCloudWorkflow({
      model: "cloud-vid",
      prompt: "sea",
      onWorkflowSubmitted: (s) => submittedTo.push(`${s.name}@${s.baseUrl}`),
    });
    expect(submitted()["2"].inputs.text).toBe("sea");
    expect(submittedTo).toEqual([`云视频@${comfy.base}`]);
  });

  it.each<[string, () => void, string]>([
    ["a model the catalogue no longer has", () => {}, "后台已没有模型「nope」——请在设置里刷新配置"],
    [
      "a workflow the server cannot give",
      () => (workflows().workflows["cloud-vid"] = 500),
      "云端工作流「云视频」拉取失败：",
    ],
  ])("fails for %s", async (label, arrange, message) => {
    arrange();
    await expect(
      runCloudWorkflow({ model: label.startsWith("a model") ? "nope" : "cloud-vid" }),
    ).rejects.toThrow(message);
  });
});
