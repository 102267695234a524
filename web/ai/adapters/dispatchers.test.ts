// @vitest-environment node
// Which adapter each dispatcher picks, and what it hands over; the adapters themselves are
// stood in for here and tested in their own files.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

const { calls, stand } = vi.hoisted(() => {
  const calls = [] as Array<[string, Record<string, unknown>]>;
  const stand = (name: string, answer: unknown) => async (req: Record<string, unknown>) => {
    calls.push([name, req]);
    return answer;
  };
  return { calls, stand };
});

vi.mock("./workflowAdapters", () => ({
  runLocalWorkflow: stand("local", ["L"]),
  runCloudWorkflow: stand("cloud", ["C"]),
}));
vi.mock("./runninghub", () => ({ runRunningHubModel: stand("runninghub", ["R"]) }));
vi.mock("./officialApi", () => ({ OfficialApiAdapter: stand("official", ["O"]) }));

import { generateImage } from "./imageGenerate";
import { generateVideo } from "./videoGenerate";
import { generateAudio } from "./audioGenerate";
import { generateText } from "./textGenerate";
import { installMemoryStorage } from "../../tests/fakes/comfyRig";
import { useModels } from "../../tests/fakes/proxy/hostedRig";

beforeAll(() => installMemoryStorage());
beforeEach(() => {
  calls.length = 0;
  useModels([
    { id: "img-official", provider: "runninghub", apiConfig: { submitPath: "/x" } },
    { id: "img-rh", provider: "runninghub" },
    { id: "img-direct", provider: "xinggongyun", direct: true },
    {
      id: "vid-official",
      provider: "runninghub",
      mediaType: "video",
      apiConfig: { submitPath: "/x" },
    },
    { id: "vid-rh", provider: "runninghub", mediaType: "video" },
    { id: "vid-direct", provider: "xinggongyun", mediaType: "video", direct: true },
    { id: "aud-direct", provider: "xinggongyun", mediaType: "audio", direct: true },
    { id: "aud-rh", provider: "runninghub", mediaType: "audio" },
    { id: "txt-wf", provider: "xinggongyun", mediaType: "text", workflowHash: "h" },
  ]);
});

const routeOf = () => calls.map(([name]) => name);

describe("routing", () => {
  it.each([
    [generateImage, "local:abc", "local"],
    [generateImage, "img-official", "official"],
    [generateImage, "img-rh", "runninghub"],
    [generateImage, "img-direct", "cloud"],
    [generateVideo, "local:abc", "local"],
    [generateVideo, "vid-official", "official"],
    [generateVideo, "vid-rh", "runninghub"],
    [generateVideo, "vid-direct", "cloud"],
    [generateAudio, "local:abc", "local"],
    [generateAudio, "aud-direct", "cloud"],
    [generateAudio, "aud-rh", "runninghub"],
    [generateText, "local:abc", "local"],
    [generateText, "txt-wf", "cloud"],
  ] as const)("%o %s goes to %s", async (dispatch, model, route) => {
    await (dispatch as (r: { model: string; prompt: string }) => Promise<unknown>)({
      model,
      prompt: "词",
    });
    expect(routeOf()).toEqual([route]);
  });

  it("image routes hand over the references but no audio", async () => {
    await generateImage({
      model: "img-official",
      prompt: "p",
      refImages: ["a"],
      refVideos: ["v"],
      refAudios: ["s"],
    });
    expect(calls[0][1]).toMatchObject({ refImages: ["a"], refVideos: ["v"] });
    expect(calls[0][1]).not.toHaveProperty("refAudios");
  });

  it("video's official route takes the audio too; its RunningHub route does not", async () => {
    await generateVideo({ model: "vid-official", prompt: "p", refAudios: ["s"] });
    await generateVideo({ model: "vid-rh", prompt: "p", refAudios: ["s"] });
    expect(calls[0][1].refAudios).toEqual(["s"]);
    expect(calls[1][1]).not.toHaveProperty("refAudios");
  });

  it("audio workflows receive the node's clips as their audio references", async () => {
    await generateAudio({ model: "local:a", prompt: "p", params: { refAudio: "clip-1" } });
    await generateAudio({
      model: "aud-direct",
      prompt: "p",
      params: { refAudio: "x", refAudios: ["c1", "", "c2"] },
    });
    expect(calls[0][1].refAudios).toEqual(["clip-1"]);
    expect(calls[1][1].refAudios).toEqual(["c1", "c2"]);
  });

  it("RunningHub speech gets the plain prompt and the reference texts as ref_text", async () => {
    await generateAudio({ model: "aud-rh", prompt: "台词", refTexts: ["T1", "", "T2"] });
    expect(calls[0][1]).toMatchObject({ prompt: "台词", params: { ref_text: ["T1", "T2"] } });
  });

  it("text workflows are asked for text, without the node's stored output", async () => {
    await generateText({ model: "txt-wf", prompt: "p", params: { text: "old", temperature: 1 } });
    expect(calls[0][1]).toMatchObject({ wantText: true, params: { temperature: 1 } });
    expect(calls[0][1].params).not.toHaveProperty("text");
  });

  it.each([
    [
      generateVideo,
      "gone-vid",
      "模型「gone-vid」在后台已不存在（可能已重命名或删除），请重新选择模型",
    ],
    [
      generateAudio,
      "aud-none",
      "模型「aud-none」暂未接入真实音频生成（当前支持 AutoDL IndexTTS2 语音合成）",
    ],
  ] as const)("%o %s fails with its text", async (dispatch, model, text) => {
    await expect(
      (dispatch as (r: { model: string; prompt: string }) => Promise<unknown>)({
        model,
        prompt: "p",
      }),
    ).rejects.toThrow(text);
    expect(calls).toHaveLength(0);
  });
});
