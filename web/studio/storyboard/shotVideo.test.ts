// Two shots' videos on a desktop page with the real node runs: a video provider fake answers
// with a real MP4 (made by ffmpeg), the fake shell downloads it into the project, and the second
// shot's tail is grabbed from the first shot's file by ffmpeg standing in for the native commands.
import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { beforeAll, describe, expect, it } from "vitest";
import { desktopPage, freshStorageEachTest } from "../../tests/support/storageModes";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import { makeClip, probeClip } from "../../tests/fakes/videoClip";
import type { Studio } from "../model/studioTypes";

const DIR = "/home/user/Kelbo/项目";
const run = promisify(execFile);
let clip: Uint8Array;

freshStorageEachTest(["warn", "info"]);
beforeAll(async () => {
  clip = await makeClip(6);
});

/** The last-frame grab as the native command does it, on the memory disk's bytes. */
async function ffmpegFrame(bytes: Uint8Array, timeSec: number): Promise<Uint8Array> {
  const dir = await mkdtemp(join(tmpdir(), "kelbo-grab-"));
  try {
    await writeFile(join(dir, "in.mp4"), bytes);
    await run("ffmpeg", [
      ...["-v", "error", "-ss", String(timeSec), "-i", join(dir, "in.mp4")],
      ...["-frames:v", "1", "-y", join(dir, "out.png")],
    ]);
    return new Uint8Array(await readFile(join(dir, "out.png")));
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

describe("shot videos from a provider", () => {
  it("land in the project folder and the next shot's tail is the first video's last frame", async () => {
    const disk = new MemoryDisk();
    disk.mkdirp(DIR);
    const shell = desktopPage({ disk });
    const { useAppStore } = await import("../../canvas/model/appStore");
    (await import("../../ai/run/install")).installRun();
    const rig = await import("../../tests/fakes/proxy/hostedRig");
    const { videoProviderFake, shotVideoModel } =
      await import("../../tests/fakes/proxy/videoProvider");
    const fixture = await import("../../tests/support/canvasFixture");
    const makers = await import("../model/studioMakers");
    const { newShot } = await import("../model/shotRepair");
    const chain = await import("./shotChain");
    const provider = videoProviderFake({ pollsBeforeDone: 1 });
    rig.installHostedRig({ shotvid: provider.handle });
    rig.useModels(
      [
        shotVideoModel("shot-vid", "shotvid", [
          { key: "genMode", options: ["单图", "首尾帧"], def: "首尾帧" },
          { key: "duration", options: ["5", "6"], def: "6" },
          { key: "ref_image", maxCount: 2 },
        ]),
        { id: "img-a", provider: "shotvid", mediaType: "image" },
      ],
      [{ id: "shotvid", name: "视频云", mediaTypes: ["video", "image"], proxy: true }],
    );
    rig.giveKeys({ shotvid: "sk-shotvid-000111" });
    for (const task of ["vt1", "vt2"]) shell.downloads.set(provider.clipUrl(task), clip);
    shell.scriptMedia("media_probe", async (a) => ({
      durationSec: await probeClip(disk.read(String(a.path))),
      hasVideo: true,
      hasAudio: false,
    }));
    shell.scriptMedia("media_capture_frame", async (a) => {
      disk.put(String(a.dst), await ffmpegFrame(disk.read(String(a.src)), Number(a.timeSec)));
      return null;
    });

    const ids = fixture.loadCanvas({
      nodes: [
        fixture.node("image", "f1", { title: "S01·首帧", output: "assets/f1.png" }),
        fixture.node("image", "f2", {
          title: "S02·首帧",
          output: "assets/f2.png",
          position: { x: 242, y: 0 },
        }),
      ],
    });
    disk.put(`${DIR}/assets/f1.png`, new Uint8Array([137, 80, 78, 71]));
    disk.put(`${DIR}/assets/f2.png`, new Uint8Array([137, 80, 78, 71]));
    const studio = makers.defaultStudio();
    const ep = makers.newEpisode(1);
    studio.episodes = [ep];
    studio.projectConfig = {
      ...studio.projectConfig,
      videoModelId: "shot-vid",
      imageModelId: "img-a",
    };
    studio.shots = [1, 2].map((i) => ({
      ...newShot({ episodeId: ep.id, index: i, description: `第${i}镜`, duration: 6 }),
      refs: [`assets/f${i}.png`],
      status: "framed" as const,
      chainNodeIds: { frame: `f${i}`, video: null, audio: null },
    }));
    useAppStore.setState((s) => ({
      projectDirs: { [ids.projectId]: DIR },
      projects: s.projects.map((p) => (p.id === ids.projectId ? { ...p, studio } : p)),
    }));
    const shots = () => (useAppStore.getState().getActiveProject()!.studio as Studio).shots;

    await chain.generateShotVideos({ shotIds: shots().map((s) => s.id) });

    const [one, two] = shots();
    expect([one.status, two.status]).toEqual(["done", "done"]);
    const file = one.versions[0].p;
    expect(file).toMatch(/^assets\/.+\.mp4$/);
    expect(disk.read(`${DIR}/${file}`)).toEqual(clip);
    const canvas = useAppStore.getState().getActiveCanvas()!;
    const tail = canvas.nodes.find((n) => n.title === "S01·尾帧")!;
    expect(one.chainNodeIds!.tail).toBe(tail.id);
    expect(two.chainNodeIds!.tail).toBe(tail.id);
    const png = disk.read(`${DIR}/${String(tail.output)}`);
    expect([...png.slice(1, 4)]).toEqual([80, 78, 71]);
    const grab = shell.calls.find((c) => c.command === "media_capture_frame")!;
    expect(grab.args.timeSec).toBeCloseTo(5.95, 2);
    expect(disk.list(`${DIR}/.media-tmp`)).toEqual([]);
    // The second video was asked with the first frame and the grabbed tail.
    const edges = canvas.edges.filter((e) => e.target === two.chainNodeIds!.video);
    expect(edges.map((e) => e.source)).toEqual(["f2", tail.id]);
    expect(provider.callsTo(/^\/videos$/)).toHaveLength(2);
  });
});
