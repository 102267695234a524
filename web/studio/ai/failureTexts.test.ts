// Every failure a user meets at the end of a paid step says, in Chinese, what happened and what
// to press next. One table: each row makes its text through the code that shows it, against
// the fakes of the servers that answer so, and names the words the user acts on.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { applyBundle, DEFAULT_BUNDLE } from "../../ai/catalogue/configLoader";
import { submitPrompt } from "../../ai/comfy/client";
import { COMFY_TEXTS } from "../../ai/comfy/texts";
import { unstoredNote } from "../../ai/run/resultKeeper";
import { RUN_TEXTS } from "../../ai/run/texts";
import { BACKEND_BASE_OVERRIDE_KEY } from "../../frame/backendBase";
import { startComfyFake, type ComfyFake } from "../../tests/fakes/comfyFake";
import { ksamplerChain } from "../../tests/fakes/comfyWorkflows";
import { startFakeMakerServer, type FakeMakerServer } from "../../tests/fakes/fakeServer";
import { giveKeys } from "../../tests/fakes/proxy/hostedRig";
import type { StudioFakeState } from "../../tests/fakes/routes/studio";
import { failureAdvice } from "../storyboard/failureAdvice";
import type { TextModelEntry } from "../textModels";
import { callStudioAi, invokeStudioAi, STUDIO_AI_LIMITS } from "./studioAi";

let maker: FakeMakerServer;
let comfy: ComfyFake;
const studio = () => maker.state.studio as unknown as StudioFakeState;
const MODEL: TextModelEntry = {
  key: "deepseek::ds-chat",
  providerId: "deepseek",
  providerName: "DeepSeek",
  modelId: "ds-chat",
  alias: "DS",
};

beforeAll(async () => {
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
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: {
      ...DEFAULT_BUNDLE.registry,
      providers: [{ id: "deepseek", name: "DeepSeek" }],
      models: [{ id: "ds-chat", provider: "deepseek", mediaType: "text", alias: "DS" }],
    } as never,
  });
  giveKeys({ deepseek: "sk-texts-0123456789" });
  Object.assign(studio(), { scripts: {}, requests: [] });
  comfy.reset();
});

const failureOf = async (work: () => Promise<unknown>) => {
  try {
    await work();
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
  throw new Error("the step did not fail");
};

/** The studio's text call answering as scripted. */
const studioCall = (reply: Record<string, unknown>) => () => {
  studio().scripts.outline = [reply];
  return failureOf(() => invokeStudioAi({ feature: "outline", model: MODEL }));
};

/** ComfyUI refusing the prompt with this body. */
const comfyRefusal = (body: unknown) => () => {
  comfy.script.refusal = { status: 400, body };
  return failureOf(() => submitPrompt(comfy.base, ksamplerChain()));
};

const MISSING_TAIL = "请在该实例的 ComfyUI 里装好对应自定义节点/模型后重试";

const ROWS: Array<{
  name: string;
  text: () => Promise<string> | string;
  /** What happened, and the next step, as the user reads them. */
  says: RegExp[];
  /** What it must not say. */
  not?: RegExp;
}> = [
  {
    name: "a run the user's close ended, on its shot",
    text: () => failureAdvice(RUN_TEXTS.closedUnfinished, "出图"),
    says: [/关闭程序时还没完成/, /点「出图」重新生成/],
    not: /检查网络|Key 后/,
  },
  {
    name: "a canvas card's run the user's close ended",
    text: () => RUN_TEXTS.closedUnfinishedNode,
    says: [/关闭程序时还没完成/, /点「生成」重新生成/],
    not: /检查网络|Key 后/,
  },
  {
    name: "a content refusal of the text provider",
    text: studioCall({ code: 400, msg: "Content Exists Risk" }),
    says: [/内容被安全策略拦截（DeepSeek的审核/, /改掉提示词、剧本或设定里/, /后重试/],
    not: /Content Exists Risk/,
  },
  {
    name: "an answer cut mid-body",
    text: studioCall({ cutBody: true }),
    says: [/回复中途断了/, /重新运行/],
  },
  {
    name: "an answer without text",
    text: studioCall({ text: "   " }),
    says: [/没有写出内容/, /重新运行/],
  },
  {
    name: "a text call that never answers",
    text: async () => {
      STUDIO_AI_LIMITS.callMs = 60;
      try {
        studio().scripts.outline = [{ hang: true }];
        return await failureOf(() => callStudioAiBounded());
      } finally {
        STUDIO_AI_LIMITS.callMs = 10 * 60_000;
      }
    },
    says: [/没有答完，已停止等待/, /重新运行/],
  },
  {
    name: "a ComfyUI machine restarted mid-run, on its shot",
    text: () => failureAdvice(COMFY_TEXTS.promptGone, "出图"),
    says: [/实例重启或任务被清理，这次运行已丢失/, /确认实例已开机后重新运行/],
  },
  {
    name: "a ComfyUI machine gone mid-run (its process ended)",
    text: () => COMFY_TEXTS.machineGone(4),
    says: [/任务没有在这台机器上跑完/, /确认实例已开机后重新运行/],
  },
  {
    name: "a missing custom node as the top-level missing_node_type",
    text: comfyRefusal({
      error: {
        type: "missing_node_type",
        message: "Node 'FancyUpscale' not found. The custom node may not be installed.",
        details: "Node ID '#7'",
        extra_info: { node_id: "7", class_type: "FancyUpscale", node_title: "放大" },
      },
      node_errors: {},
    }),
    says: [/没有工作流用到的节点：FancyUpscale/, new RegExp(MISSING_TAIL)],
  },
  {
    name: "a missing custom node in node_errors",
    text: comfyRefusal({
      error: {
        type: "prompt_outputs_failed_validation",
        message: "Prompt outputs failed validation",
      },
      node_errors: {
        "7": {
          errors: [{ type: "missing_node_type", message: "Node 'FancyUpscale' not found" }],
          class_type: "FancyUpscale",
        },
      },
    }),
    says: [/没有工作流用到的节点：FancyUpscale/, new RegExp(MISSING_TAIL)],
  },
  {
    name: "a missing custom node in the older 'does not exist' text",
    text: comfyRefusal({
      error: {
        type: "invalid_prompt",
        message: "Cannot execute because node FancyUpscale does not exist.",
        details: "Node ID '#7'",
      },
      node_errors: {},
    }),
    says: [/没有工作流用到的节点：FancyUpscale/, new RegExp(MISSING_TAIL)],
  },
  {
    name: "a clip kept while its project's disk is read-only",
    text: () => unstoredNote(new Error("Read-only file system (os error 30)"), "video"),
    says: [/磁盘是只读的/, /视频已保留/, /改为可写/],
    not: /腾出/,
  },
  {
    name: "a clip kept while its project's disk is full",
    text: () => unstoredNote(new Error("No space left on device (os error 28)"), "video"),
    says: [/磁盘空间已满/, /视频已保留/, /腾出磁盘空间后会自动存入/],
  },
  {
    name: "a clip whose download failed",
    text: () => unstoredNote("下载失败（HTTP 502）", "video"),
    says: [/下载失败/, /正在重试下载/],
    not: /腾出|文件夹/,
  },
];

/** The call as the studio's features make it: under the time limit. */
const callStudioAiBounded = () => invokeStudioAi({ feature: "outline", model: MODEL });

describe("failure texts", () => {
  it.each(ROWS)("$name", async (row) => {
    const text = await row.text();
    expect(text).toMatch(/[\u4e00-\u9fff]/);
    for (const said of row.says) expect(text).toMatch(said);
    if (row.not) expect(text).not.toMatch(row.not);
  });

  it("the plain call without the studio's bound still answers its own failures", async () => {
    studio().scripts.outline = [{ cutBody: true }];
    await expect(callStudioAi({ feature: "outline", model: MODEL })).rejects.toThrow(/中途断了/);
  });
});
