import type { FakeRouteModule } from "../routeTypes";
import { STUDIO_MEDIA_MODELS } from "../proxy/studioMedia";
import { shotVideoModel } from "../proxy/videoProvider";

export const FAKE_BUNDLE_VERSION = "fake-20261020";

/** A bundle in the server's shape: one provider of its own, one pricing rule. */
export function fakeBundle() {
  return {
    version: FAKE_BUNDLE_VERSION,
    registry: {
      version: "fake-reg-1",
      updatedAt: "2026-10-20T08:00:00+08:00",
      providers: [
        {
          id: "volc",
          name: "火山引擎",
          tag: "官方",
          mediaTypes: ["text", "image"],
          order: { text: 0 },
        },
        {
          id: "runninghub",
          name: "RunningHub",
          tag: "工作流",
          mediaTypes: ["image", "audio"],
          proxy: true,
        },
      ],
      models: [
        { id: "fake-image-1", provider: "volc", mediaType: "image", params: '[{"key":"ratio"}]' },
        // the studio's asset pictures and voices, answered by the studio media fakes
        ...STUDIO_MEDIA_MODELS,
      ],
      fallbacks: { image: [], video: [], audio: [] },
      pricingRules: [{ match: "fake", unit: "image", price: 0.1, currency: "CNY", note: "fake" }],
      descRules: [],
    },
    paramKeys: ["cfg"],
    helps: { version: "1", items: [] },
    announcements: { items: [] },
    templates: { version: "1", items: [] },
    app: { version: "1.1.2" },
  };
}

/**
 * GET /api/v1/config/bundle. Switches in state: `mode` "ok" (default), "http500",
 * "oldShape" (no pricing rules), "malformed" (not JSON); `bundle`, when set, is answered
 * instead of the fake bundle in mode "ok".
 */
export const configRoutes: FakeRouteModule = {
  name: "config",
  initialState: () => ({ mode: "ok" }),
  routes: [
    {
      method: "GET",
      path: "/api/v1/config/bundle",
      handle: ({ state, ok, json }) => {
        switch (state.mode) {
          case "http500":
            return json(500, { code: 500, data: null, msg: "维护中" });
          case "oldShape":
            return ok({
              ...fakeBundle(),
              registry: { ...fakeBundle().registry, pricingRules: [] },
            });
          case "malformed":
            return json(200, "{not json");
          default:
            return ok(state.bundle ?? fakeBundle());
        }
      },
    },
  ],
};

/**
 * The bundle of a storyboard road: a video provider behind the proxy (the "shotvid" fake, whose
 * clips this server serves) with two video models offering durations, one of them generating
 * from a first and a last frame, and a picture model that takes reference pictures. Set it as
 * the config module's `bundle`.
 */
export function storyboardBundle() {
  const base = fakeBundle();
  const video = (id: string, genMode: string) =>
    shotVideoModel(id, "shotvid", [
      { key: "genMode", label: "模式", options: ["单图", "首尾帧"], def: genMode },
      { key: "duration", label: "时长", options: ["5", "6", "10"], def: "6" },
      { key: "ref_image", maxCount: 2 },
    ]);
  return {
    ...base,
    registry: {
      ...base.registry,
      providers: [
        ...base.registry.providers,
        { id: "shotvid", name: "视频云", tag: "官方", mediaTypes: ["video"], proxy: true },
      ],
      models: [
        ...base.registry.models,
        { ...video("shot-vid-fl", "首尾帧"), alias: "首尾帧视频" },
        { ...video("shot-vid", "单图"), alias: "单图视频" },
      ],
    },
  };
}
