// Where a studio reply lands when the user moves on while it is on its way: to the episode and
// the project that asked, on the real stores with the fake maker's server.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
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
