// The catalogue, the stored keys and the cached flow the studio's generation choices read, set
// up for one test: providers "pa" (keyed) and "pb" (no key), their image, video and audio models.
import { applyBundle, DEFAULT_BUNDLE } from "../../ai/catalogue/configLoader";
import type { ParamDef } from "../../ai/catalogue/types";
import { resetStudioFlowForTests, type FlowStep } from "../../studio/ai/studioFlow";
import { FLOW_CACHE_KEY } from "../../studio/ai/studioTexts";
import { giveKeys } from "../fakes/proxy/hostedRig";

const RATIOS: ParamDef = {
  key: "ratio",
  label: "画幅",
  options: ["9:16", "16:9", "1:1"],
  def: "9:16",
};
const GEN_MODES = (def: string): ParamDef => ({
  key: "genMode",
  label: "模式",
  options: ["单图", "首尾帧"],
  def,
});

export const GEN_MODELS = [
  {
    id: "img-noref",
    provider: "pb",
    mediaType: "image",
    alias: "无参考",
    pinned: true,
    params: [RATIOS],
  },
  {
    id: "img-ref",
    provider: "pa",
    mediaType: "image",
    alias: "参考图",
    pinned: true,
    params: [RATIOS, { key: "ref_image", maxCount: 2 }],
  },
  {
    id: "img-plain",
    provider: "pa",
    mediaType: "image",
    alias: "纯文生图",
    pinned: true,
    params: [
      RATIOS,
      {
        key: "resolution",
        options: [
          { value: "1k", label: "1K" },
          { value: "2048", label: "2K · 推荐" },
        ],
      },
    ],
  },
  { id: "img-cloud", provider: "pb", mediaType: "image", alias: "云生图", direct: true },
  {
    id: "vid-fl",
    provider: "pa",
    mediaType: "video",
    alias: "首尾帧视频",
    pinned: true,
    params: [GEN_MODES("首尾帧"), { key: "ref_image", maxCount: 2 }],
  },
  {
    id: "vid-single",
    provider: "pa",
    mediaType: "video",
    alias: "单图视频",
    pinned: true,
    params: [GEN_MODES("单图")],
  },
  {
    id: "vid-off",
    provider: "pa",
    mediaType: "video",
    alias: "停用",
    enabled: false,
    params: [GEN_MODES("首尾帧")],
  },
  { id: "voice-tts", provider: "pb", mediaType: "audio", alias: "配音" },
];

/** A fresh catalogue with only "pa" keyed, and no cached flow. */
export function useGenCatalogue(): void {
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: {
      ...DEFAULT_BUNDLE.registry,
      providers: [
        { id: "pa", name: "甲云", mediaTypes: ["image", "video", "audio"] },
        { id: "pb", name: "乙云", mediaTypes: ["image", "video", "audio"] },
      ],
      models: GEN_MODELS,
    } as never,
  });
  giveKeys({ pa: "sk-pa-0123456789" });
  localStorage.removeItem(FLOW_CACHE_KEY);
  resetStudioFlowForTests();
}

/** Caches a flow configuration as the server would have sent it. */
export function cacheFlow(steps: FlowStep[]): void {
  localStorage.setItem(
    FLOW_CACHE_KEY,
    JSON.stringify({ data: { version: "t1", steps }, fetchedAt: Date.now() }),
  );
  resetStudioFlowForTests();
}

const DURATIONS: ParamDef = { key: "duration", label: "时长", options: ["5", "10"], def: "5" };

/** The shot chain's models: video models with duration options, one of them first-and-last-frame,
 * one taking reference voices, and a picture model that takes three references. */
export const SHOT_MODELS = [
  ...GEN_MODELS.filter((m) => m.mediaType !== "video"),
  {
    id: "vid-fl",
    provider: "pa",
    mediaType: "video",
    alias: "首尾帧视频",
    pinned: true,
    params: [GEN_MODES("首尾帧"), DURATIONS, { key: "ref_image", maxCount: 2 }],
  },
  {
    id: "vid-single",
    provider: "pa",
    mediaType: "video",
    alias: "单图视频",
    pinned: true,
    params: [GEN_MODES("单图"), DURATIONS, { key: "ref_image", maxCount: 4 }],
  },
  {
    id: "vid-voice",
    provider: "pa",
    mediaType: "video",
    alias: "带音色视频",
    pinned: true,
    refMark: { image: "<image{n}>", audio: "<audio{n}>" },
    params: [DURATIONS, { key: "ref_image", maxCount: 3 }, { key: "ref_audio", maxCount: 1 }],
  },
  {
    id: "vid-voice-nomark",
    provider: "pa",
    mediaType: "video",
    alias: "无音色标记",
    pinned: true,
    params: [DURATIONS, { key: "ref_image", maxCount: 3 }, { key: "ref_audio", maxCount: 2 }],
  },
  {
    id: "img-ref3",
    provider: "pa",
    mediaType: "image",
    alias: "三参考",
    pinned: true,
    params: [RATIOS, { key: "ref_image", maxCount: 3 }],
  },
];

/** `useGenCatalogue` with the shot chain's models. */
export function useShotCatalogue(models: unknown[] = SHOT_MODELS): void {
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: {
      ...DEFAULT_BUNDLE.registry,
      providers: [
        { id: "pa", name: "甲云", mediaTypes: ["image", "video", "audio", "text"] },
        { id: "pb", name: "乙云", mediaTypes: ["image", "video", "audio"] },
      ],
      models,
    } as never,
  });
  giveKeys({ pa: "sk-pa-0123456789" });
  localStorage.removeItem(FLOW_CACHE_KEY);
  resetStudioFlowForTests();
}
