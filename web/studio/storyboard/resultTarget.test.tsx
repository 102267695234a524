// Where a studio reply lands when the user moves on while it is on its way: to the episode and
// the project that asked, on the real stores with the fake maker's server. The one-shot re-split
// is asked and the user moves at once, before the slow answer can be on its way back.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useAppStore } from "../../canvas/model/appStore";
import {
  activeStudio,
  featureCalls,
  fakeMakerForFile,
  openSecondProject,
  signIn,
  storyPage,
  studioFake,
} from "../../tests/support/storyRig";
import { UNTIL } from "../../tests/waits";
import { cancelStudioFeature, runStudioFeature } from "../ai/studioAi";
import { newCharacter } from "../model/studioMakers";
import { newShot } from "../model/shotRepair";
import type { Studio } from "../model/studioTypes";
import { ScriptPage } from "../story/ScriptPage";
import { requestScript } from "../story/episodeActions";
import { useStudioStore } from "../studioStore";
import { pickTextModel } from "../textModels";
import { StoryboardPage } from "./StoryboardPage";
import { splitStoryboard } from "./storyboardSplit";

const maker = fakeMakerForFile();
afterEach(() => {
  cancelStudioFeature();
  cleanup();
  vi.restoreAllMocks();
});

const SCRIPT = "【场景 1】警局 夜\n林夏：我回来了。\n周野翻着卷宗。";
const kept = { ...newShot({ episodeId: "e2", index: 1, description: "第二集旧镜" }), id: "keep" };

async function studio() {
  storyPage(maker(), {
    projectConfig: { aspectRatio: "16:9" },
    episodes: [
      { id: "e1", index: 1, title: "归来", synopsis: "她回来了", script: SCRIPT, status: "done" },
      { id: "e2", index: 2, title: "旧案", synopsis: "旧案重启", script: "旧稿", status: "done" },
    ],
    assets: { characters: [{ ...newCharacter("林夏"), id: "lin" }] },
    shots: [kept],
  });
  await signIn(maker());
  useStudioStore.setState({ currentEpisodeId: "e1", debugLogEnabled: true });
}
const shotsOf = (episodeId: string) =>
  activeStudio().shots.filter((s) => s.episodeId === episodeId);
const idle = () => waitFor(() => expect(useStudioStore.getState().aiCall).toBeNull(), UNTIL);

describe("a reply made for one episode", () => {
  it("a split started on episode 1 previews and applies there only, after the user picked episode 2", async () => {
    await studio();
    const view = render(<StoryboardPage episodeId="e1" />);
    const done = splitStoryboard(pickTextModel()!, "16:9", { episodeId: "e1" });
    act(() => useStudioStore.getState().setCurrentEpisode("e2"));
    view.rerender(<StoryboardPage episodeId="e2" />);
    await done;
    expect(useStudioStore.getState().aiResult).toMatchObject({
      feature: "storyboard",
      episodeId: "e1",
    });
    // Episode 2's page shows its own shot and offers nothing to apply.
    expect(screen.queryByRole("button", { name: "应用分镜" })).toBeNull();
    expect(shotsOf("e2")).toEqual([kept]);

    view.rerender(<StoryboardPage episodeId="e1" />);
    fireEvent.click(await screen.findByRole("button", { name: "应用分镜" }));
    expect(shotsOf("e1").length).toBeGreaterThan(0);
    expect(shotsOf("e2")).toEqual([kept]);
  });

  it("a script written for episode 1 is applied to episode 1, not to the episode shown when it came", async () => {
    await studio();
    studioFake(maker()).scripts.script = [
      {
        text: JSON.stringify({
          scenes: [{ no: 1, heading: "码头 夜", action: "雨。", dialogue: "林夏：我回来了。" }],
        }),
      },
    ];
    const view = render(<ScriptPage episodeId="e1" />);
    expect(requestScript("e1")).toBe(true);
    view.rerender(<ScriptPage episodeId="e2" />);
    await idle();
    expect(screen.queryByRole("button", { name: "应用剧本" })).toBeNull();
    view.rerender(<ScriptPage episodeId="e1" />);
    fireEvent.click(await screen.findByRole("button", { name: "应用剧本" }));
    const episodes = activeStudio().episodes;
    expect(episodes.find((e) => e.id === "e1")!.script).toContain("林夏：我回来了。");
    expect(episodes.find((e) => e.id === "e2")!.script).toBe("旧稿");
  });
});

describe("a split's word on its own episode", () => {
  it("the hint that the cast was inferred shows on the episode split, not on the one picked meanwhile", async () => {
    await studio();
    const otherPreview = JSON.stringify({ shots: [{ no: 1, desc: "旧案的预览", duration: 6 }] });
    act(() =>
      useAppStore.getState().updateStudio((s) => ({
        episodes: s.episodes.map((e) => (e.id === "e2" ? { ...e, shotsReply: otherPreview } : e)),
      })),
    );
    // the skeleton names nobody, twice: the cast is inferred from the pictures' descriptions
    studioFake(maker()).shotFaults.storyboard_s1 = [{ noCast: true }, { noCast: true }];
    const view = render(<StoryboardPage episodeId="e1" />);
    fireEvent.click(screen.getByRole("button", { name: "从剧本生成分镜 →" }));
    act(() => useStudioStore.getState().setCurrentEpisode("e2"));
    view.rerender(<StoryboardPage episodeId="e2" />);
    await waitFor(() => expect(featureCalls(maker(), "storyboard_s3")).toHaveLength(1), UNTIL);
    await idle();
    expect(screen.getByText("旧案的预览")).toBeInTheDocument();
    expect(screen.queryByText("骨架未标注出场人物，已按画面描述反推")).toBeNull();
    act(() => useStudioStore.getState().setCurrentEpisode("e1"));
    view.rerender(<StoryboardPage episodeId="e1" />);
    expect(await screen.findByText("骨架未标注出场人物，已按画面描述反推")).toBeInTheDocument();
  });
});

describe("a reply that comes back after a project switch", () => {
  it("leaves the running call of the project opened meanwhile alone", async () => {
    await studio();
    const first = runStudioFeature({ feature: "outline", model: pickTextModel()!, steps: [] });
    openSecondProject();
    // The second project's call is held at the server until the test ends.
    studioFake(maker()).scripts.episodes = [{ text: '{"episodes": []}', delay: 60_000 }];
    void runStudioFeature({ feature: "episodes", model: pickTextModel()!, steps: [] });
    expect(useStudioStore.getState().aiCall?.feature).toBe("episodes");
    expect(await first).toBeNull();
    expect(useStudioStore.getState().aiCall).toMatchObject({
      feature: "episodes",
      status: "running",
    });
    // The one-call rule holds in the second project.
    expect(
      await runStudioFeature({ feature: "idea", model: pickTextModel()!, steps: [] }),
    ).toBeNull();
  });

  it("ends a staged split: no further stages are paid for, and the other studio is free", async () => {
    await studio();
    // The picture stage answers late; the user opens the other project while it is asked.
    studioFake(maker()).shotFaults.storyboard_s2 = [{ delay: 2000 }];
    const done = splitStoryboard(pickTextModel()!, "16:9", { episodeId: "e1" });
    await waitFor(() => expect(featureCalls(maker(), "storyboard_s2")).toHaveLength(1), UNTIL);
    const other = openSecondProject();
    expect(useStudioStore.getState().aiCall).toBeNull();
    await done;
    expect(featureCalls(maker(), "storyboard_s1")).toHaveLength(1);
    // Neither a second try of the picture stage nor the camera stage.
    expect(featureCalls(maker(), "storyboard_s2")).toHaveLength(1);
    expect(featureCalls(maker(), "storyboard_s3")).toHaveLength(0);
    expect(useStudioStore.getState().aiCall).toBeNull();
    expect(useStudioStore.getState().aiResult).toBeNull();
    expect(useAppStore.getState().activeProjectId).toBe(other);
    expect((useAppStore.getState().getActiveProject()!.studio as Studio).shots).toEqual([]);
  });
});

describe("a shot re-split while the user moves on", () => {
  const long = (id: string, index: number, episodeId = "e1", duration = 6) => ({
    ...newShot({ episodeId, index, description: `第${index}镜`, duration }),
    id,
  });
  // episode 1's second shot is too long for the model; episode 2 has one of its own
  const SHOTS = [long("a", 1), long("b", 2, "e1", 70), long("c", 3), long("z", 1, "e2", 70)];
  const PREVIEW = JSON.stringify({
    shots: [
      { no: 1, desc: "甲", duration: 6 },
      { no: 2, desc: "乙", duration: 70 },
    ],
  });
  const toast = () => useAppStore.getState().toast;
  const studioOf = (projectId: string) =>
    useAppStore.getState().projects.find((p) => p.id === projectId)!.studio as Studio;
  const card = (number: string) => document.querySelector(`[data-shot="${number}"]`) as HTMLElement;
  const rescueButton = (number: string) =>
    within(card(number)).getByRole("button", { name: "重拆本镜" });

  async function rescuePage(preview: boolean) {
    const asking = storyPage(maker(), {
      projectConfig: { aspectRatio: "16:9" },
      episodes: [
        { id: "e1", index: 1, title: "归来", synopsis: "", script: SCRIPT, status: "done" },
        { id: "e2", index: 2, title: "旧案", synopsis: "", script: "旧稿", status: "done" },
      ].map((e) => (preview && e.id === "e1" ? { ...e, shotsReply: PREVIEW } : e)),
      shots: preview ? SHOTS.filter((x) => x.episodeId === "e2") : SHOTS,
    });
    await signIn(maker());
    useStudioStore.setState({ currentEpisodeId: "e1" });
    // the answer is slow: whatever the user does next is done before it comes
    studioFake(maker()).shotFaults.storyboard = [{ delay: 300 }];
    const view = render(<StoryboardPage episodeId="e1" />);
    return { asking, view };
  }
  /** The other project holds copies of the same records, as a duplicated project does. */
  const copyOf = (asking: string) => openSecondProject(structuredClone(studioOf(asking)));

  it("a stored shot's answer replaces the asking project's shots after another project was opened", async () => {
    const { asking } = await rescuePage(false);
    const before = structuredClone(studioOf(asking).shots);
    fireEvent.click(rescueButton("S02"));
    const shown = copyOf(asking);
    await waitFor(() => expect(toast()).toBe("项目「测试」第 1 集：S02 已重新拆分"), UNTIL);
    const e1 = studioOf(asking)
      .shots.filter((x) => x.episodeId === "e1")
      .sort((x, y) => x.index - y.index);
    expect(e1.map((x) => [x.index, x.description])).toEqual([
      [1, "第1镜"],
      [2, "第2镜（上）"],
      [3, "第2镜（下）"],
      [4, "第3镜"],
    ]);
    expect(studioOf(shown).shots).toEqual(before);
    expect(useAppStore.getState().activeProjectId).toBe(shown);
  });

  it("a preview row's answer is kept in the asking episode's record, never shown in the other project", async () => {
    const { asking } = await rescuePage(true);
    fireEvent.click(rescueButton("S02"));
    const shown = copyOf(asking);
    await waitFor(() => expect(toast()).toBe("项目「测试」第 1 集：S02 已重新拆分"), UNTIL);
    const kept = studioOf(asking).episodes.find((e) => e.id === "e1")!.shotsReply!;
    expect(JSON.parse(kept).shots.map((x: { desc: string }) => x.desc)).toEqual([
      "甲",
      "乙（上）",
      "乙（下）",
    ]);
    expect(studioOf(shown).episodes.find((e) => e.id === "e1")!.shotsReply).toBe(PREVIEW);
    expect(useStudioStore.getState().aiResult).toBeNull();
  });

  it("an answer for episode 1 lands there while episode 2 is shown, whose own re-split is free", async () => {
    const { asking, view } = await rescuePage(false);
    fireEvent.click(rescueButton("S02"));
    act(() => useStudioStore.getState().setCurrentEpisode("e2"));
    view.rerender(<StoryboardPage episodeId="e2" />);
    expect(rescueButton("S01")).toBeEnabled();
    await waitFor(() => expect(toast()).toBe("第 1 集：S02 已重新拆分"), UNTIL);
    const shots = studioOf(asking).shots;
    expect(shots.filter((x) => x.episodeId === "e1")).toHaveLength(4);
    expect(shots.filter((x) => x.episodeId === "e2")).toEqual([SHOTS[3]]);
  });

  it.each([
    {
      name: "a preview taken meanwhile is not brought back",
      preview: true,
      meanwhile: () => fireEvent.click(screen.getByRole("button", { name: "应用分镜" })),
      word: "等待重拆期间这份预览已被应用、放弃或改动，结果没有替换，请在镜头卡上再点「重拆本镜」",
    },
    {
      name: "a project gone meanwhile is named with the answer that had nowhere to go",
      preview: false,
      meanwhile: () =>
        useAppStore.setState((s) => ({
          projects: s.projects.filter((p) => p.id !== s.activeProjectId),
        })),
      word: "项目「测试」已关闭或删除，S02 的重拆结果无处保存；请打开该项目后在镜头卡上再点「重拆本镜」",
    },
  ])("$name", async ({ preview, meanwhile, word }) => {
    const { asking } = await rescuePage(preview);
    fireEvent.click(rescueButton("S02"));
    act(meanwhile);
    await waitFor(() => expect(toast()).toBe(word), UNTIL);
    if (!preview) return;
    expect(studioOf(asking).episodes.find((e) => e.id === "e1")!.shotsReply).toBeUndefined();
    expect(studioOf(asking).shots.filter((x) => x.episodeId === "e1")).toHaveLength(2);
  });
});
