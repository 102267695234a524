// The scenario of bench/phone-idle: one minute of a phone that has a project open and does
// nothing, while the desktop holds the same project and does nothing either. The project is a
// studio of 30 episodes (a project file of about half a megabyte) with its director scene open on
// the phone. The minute is the page's own timers driven past it (the five-second looks at the
// files, the scene's pick-up, the autosave), not waited for. Counted: the body bytes the phone's
// requests bring back through the relay, once as the phone asks now (naming the version it holds)
// and once as it asked before (never naming one), over the same desktop.
import { it, vi } from "vitest";
import { twoSides } from "../support/twoSides";

const MINUTE_MS = 60_000;
const EPISODES = 30;
const SHOTS_PER_EPISODE = 13;

async function studio() {
  const { defaultStudio, newEpisode } = await import("../../studio/model/studioMakers");
  const { newShot } = await import("../../studio/model/shotRepair");
  const episodes = Array.from({ length: EPISODES }, (_, i) => ({
    ...newEpisode(i + 1, `第 ${i + 1} 集`, "本集梗概 ".repeat(10)),
    script: "【场景1】雨夜，灯塔下。\n林夏：你来了。\n".repeat(6),
    status: "done" as const,
  }));
  const shots = episodes.flatMap((e) =>
    Array.from({ length: SHOTS_PER_EPISODE }, (_, j) =>
      newShot({
        episodeId: e.id,
        index: j + 1,
        sceneName: "灯塔",
        description: "林夏站在灯塔下，雨水顺着伞沿落下。",
        cast: ["林夏", "阿青"],
        duration: 4,
      }),
    ),
  );
  return { ...defaultStudio(), episodes, shots };
}

async function idleMinute(namesVersions: boolean) {
  const made = await studio();
  const t = await twoSides({ director: true, studio: () => made });
  const { createDefaultProject, defaultEditorSnapshot } =
    await import("../../director/model/project");
  const scene = defaultEditorSnapshot(createDefaultProject());
  t.disk.put(`${t.dir}/director/scene.json`, JSON.stringify({ ...scene, savedAt: 1 }));

  const served = window.__KELBO_REMOTE_DATA__!.fetch!;
  const counted = { bytes: 0, requests: 0, notModified: 0 };
  window.__KELBO_REMOTE_DATA__ = {
    fetch: async (path: string, init?: RequestInit) => {
      let sent = init;
      if (!namesVersions && init?.headers) {
        const headers = new Headers(init.headers);
        if ((init.method ?? "GET") === "GET") headers.delete("If-None-Match");
        sent = { ...init, headers: Object.fromEntries(headers.entries()) };
      }
      const res = await served(path, sent);
      counted.requests++;
      if (res.status === 304) counted.notModified++;
      counted.bytes += (await res.clone().arrayBuffer()).byteLength;
      return res;
    },
  };
  vi.useFakeTimers({
    toFake: ["setTimeout", "setInterval", "clearTimeout", "clearInterval", "Date"],
  });
  t.installAutosaves();
  const phone = t.director.phone!;
  const stopScene = phone.scene.installScenePersistence();
  await phone.store.useDirectorStore
    .getState()
    .openScopedScene(null, phone.scene.activeSceneProject());
  // What opening read is not the minute's.
  Object.assign(counted, { bytes: 0, requests: 0, notModified: 0 });
  await vi.advanceTimersByTimeAsync(MINUTE_MS);
  stopScene();
  t.stop();
  vi.useRealTimers();
  return { ...counted, projectBytes: t.disk.text(`${t.dir}/project.json`)!.length };
}

it("one idle minute of the phone, before and after", async () => {
  const before = await idleMinute(false);
  const after = await idleMinute(true);
  console.log(`PHONE_IDLE ${JSON.stringify({ before, after })}`);
});
