// A desktop page for the studio's asset generation: the fake shell on an in-memory disk whose
// downloads answer the media fakes' files, the real store and node run, the provider fakes of
// the studio media models behind the proxy, and the maker's step prompt answered per step.
import { vi } from "vitest";
import type { Studio } from "../../studio/model/studioTypes";
import { MemoryDisk } from "./memoryDisk";
import { desktopPage } from "./storageModes";

export const ASSET_DIR = "/home/user/Kelbo/资产项目";
export const RH_KEY = "rh-asset-key-0001";

export interface StepPromptCall {
  stepKey: string;
  vars: Record<string, unknown>;
}

export async function assetPage(studio: Partial<Studio> = {}) {
  const disk = new MemoryDisk();
  disk.mkdirp(ASSET_DIR);
  const media = await import("../fakes/proxy/studioMedia");
  const shell = desktopPage({
    disk,
    handlers: {
      download_url: (a) => {
        const bytes = media.mediaBytes(String(a.url));
        if (!bytes) throw "下载失败（HTTP 404）";
        return bytes.slice().buffer;
      },
    },
  });
  const { useAppStore } = await import("../../canvas/model/appStore");
  const { normalizeStudio } = await import("../../studio/model/studioRecord");
  const fixture = await import("./canvasFixture");
  const rig = await import("../fakes/proxy/hostedRig");
  (await import("../../ai/run/install")).installRun();
  const fakes = media.studioMediaFakes(rig.RIG_BASE, RH_KEY);
  const hosted = rig.installHostedRig(fakes.modules);
  rig.useModels(media.STUDIO_MEDIA_MODELS as never, media.STUDIO_MEDIA_PROVIDERS as never);
  rig.giveKeys({ volc: "sk-volc-asset-0001", runninghub: RH_KEY });
  // The maker's step prompt: an answer per step key, empty when none is set.
  const stepPrompts: Record<string, string | number> = {};
  const stepCalls: StepPromptCall[] = [];
  hosted.maker = async (req) => {
    const url = new URL(req.url);
    if (url.pathname === "/api/v1/studio/step/prompt") {
      const body = await req.json();
      stepCalls.push({ stepKey: body.stepKey, vars: body.vars });
      const answer = stepPrompts[body.stepKey] ?? "";
      if (typeof answer === "number")
        return new Response(JSON.stringify({ code: answer, msg: "模板出错" }), { status: 500 });
      return new Response(JSON.stringify({ code: 0, data: { prompt: answer } }));
    }
    return new Response(JSON.stringify({ code: 404, msg: "not found" }), { status: 404 });
  };
  const ids = fixture.loadCanvas();
  useAppStore.setState((s) => ({
    projectDirs: { [ids.projectId]: ASSET_DIR },
    projects: s.projects.map((p) =>
      p.id === ids.projectId ? { ...p, studio: normalizeStudio({ ...studio }) } : p,
    ),
  }));
  const toasts: string[] = [];
  useAppStore.subscribe((s, before) => {
    if (s.toast && s.toast !== before.toast) toasts.push(s.toast);
  });
  const gen = {
    ...(await import("../../studio/assets/assetGeneration")),
    ...(await import("../../studio/assets/characterSlots")),
  };
  const studioOf = (projectId = ids.projectId) =>
    normalizeStudio(useAppStore.getState().projects.find((p) => p.id === projectId)?.studio, {
      keepRuns: true,
    });
  const canvas = () => fixture.canvas(ids.canvasId);
  return {
    disk,
    shell,
    useAppStore,
    ids,
    fakes,
    hosted,
    media,
    gen,
    stepPrompts,
    stepCalls,
    toasts,
    studioOf,
    canvas,
    /** Waits for the queue to have nothing left of what was queued so far. */
    settle: () => vi.waitFor(() => undefined),
  };
}
