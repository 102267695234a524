// A studio step the last close lost is named on its page after the restart, until the user
// runs it again or says it is seen: the script tab against the fake maker's server.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useAppStore } from "../../canvas/model/appStore";
import { beginPaidCall, recordLostCalls, resetPaidCalls } from "../../frame/paidCalls";
import { nameLostCalls } from "../../ai/run/lostCalls";
import { fakeMakerForFile, pressHead, signIn, storyPage } from "../../tests/support/storyRig";
import { UNTIL } from "../../tests/waits";
import { invokeStudioAi } from "../ai/studioAi";
import { newCharacter } from "../model/studioMakers";
import { newShot } from "../model/shotRepair";
import { OutlinePage } from "../story/OutlinePage";
import { ScriptPage } from "../story/ScriptPage";
import { useStudioStore } from "../studioStore";
import { StudioTabBody } from "./StudioTabBody";
import { registerStudioTab } from "./tabRegistry";

const maker = fakeMakerForFile();
let unregister: () => void = () => {};

beforeEach(async () => {
  storyPage(maker(), {
    outline: { text: "主线：旧案", logline: "旧案", synopsis: "", characters: [] },
    episodes: [
      { id: "e1", index: 1, title: "归来", synopsis: "她回来了", script: "", status: "draft" },
      { id: "e2", index: 2, title: "旧案", synopsis: "", script: "【场景 1】警局", status: "done" },
    ],
  });
  await signIn(maker());
  const offs = [registerStudioTab("script", ScriptPage), registerStudioTab("outline", OutlinePage)];
  unregister = () => offs.forEach((off) => off());
});
afterEach(() => {
  cleanup();
  unregister();
  resetPaidCalls();
  vi.restoreAllMocks();
});

/** The program is closed anyway while these steps run, and started again. */
function lose(...steps: { feature: string; label: string; episodeId?: string }[]) {
  const projectId = useAppStore.getState().activeProjectId!;
  resetPaidCalls();
  for (const step of steps) beginPaidCall({ projectId, kind: "studio", ...step });
  recordLostCalls();
  resetPaidCalls();
  nameLostCalls(useAppStore, projectId);
}
const show = (tab: string, episodeId = "e1") =>
  act(() => useStudioStore.setState({ activeTab: tab, currentEpisodeId: episodeId }));
const notes = () =>
  screen.queryAllByRole("alert").filter((e) => /在上次关闭程序时未完成/.test(e.textContent ?? ""));
/** No note while another page is shown; `text` on `at`, kept when the page is drawn again. */
function namedOnlyOn(away: () => void, at: () => void, text: string) {
  away();
  const page = render(<StudioTabBody />);
  expect(notes()).toEqual([]);
  at();
  expect(notes().map((n) => n.textContent)).toEqual([text]);
  page.unmount();
  render(<StudioTabBody />);
  expect(notes()).toHaveLength(1);
}

describe("a studio step the last close lost", () => {
  it("is named on its episode's page, stays when the page is opened again, and goes when run again", async () => {
    lose({ feature: "script", label: "剧本", episodeId: "e1" });
    namedOnlyOn(
      () => show("script", "e2"),
      () => show("script", "e1"),
      "「剧本」在上次关闭程序时未完成，结果已丢失——请点「生成剧本」重新生成 知道了",
    );
    pressHead("regen");
    fireEvent.click(await screen.findByRole("button", { name: "确定" }));
    await waitFor(() => expect(notes()).toEqual([]));
    await waitFor(() => expect(useStudioStore.getState().aiCall).toBeNull(), UNTIL);
  });

  it("goes once the user says it is seen; each page names only its own steps", () => {
    lose(
      { feature: "extract_scenes", label: "提取场景" },
      { feature: "storyboard_s2", label: "S2 撰写画面描述", episodeId: "e1" },
    );
    show("storyboard");
    const page = render(<StudioTabBody />);
    expect(notes().map((n) => n.textContent)).toEqual([
      "「S2 撰写画面描述」在上次关闭程序时未完成，结果已丢失——请点「从剧本生成分镜 →」重新生成 知道了",
    ]);
    // a new split begins with its first stage: the lost second stage is answered
    const projectId = useAppStore.getState().activeProjectId!;
    act(
      () =>
        void beginPaidCall({
          projectId,
          kind: "studio",
          feature: "storyboard_s1",
          episodeId: "e1",
        }),
    );
    expect(notes()).toEqual([]);
    show("script");
    const [note] = notes();
    expect(note.textContent).toMatch(/^「提取场景」.*请点「下一步 → 资产」重新生成/);
    fireEvent.click(within(note).getByRole("button", { name: "知道了" }));
    expect(notes()).toEqual([]);
    page.unmount();
    render(<StudioTabBody />);
    expect(notes()).toEqual([]);
  });

  it("a split lost under 重新拆分镜头 is named in the user's word, with the button its page has", async () => {
    const projectId = useAppStore.getState().activeProjectId!;
    act(() =>
      useAppStore.getState().updateStudio(() => ({
        shots: [newShot({ episodeId: "e1", index: 1, description: "雨夜" })],
      })),
    );
    maker().state.studio = {
      ...(maker().state.studio as object),
      shotFaults: { storyboard_s1: [{ delay: 30_000 }] },
    };
    resetPaidCalls();
    const stop = new AbortController();
    const call = invokeStudioAi({
      feature: "storyboard_s1",
      model: {
        key: "deepseek::m",
        providerId: "deepseek",
        providerName: "DeepSeek",
        modelId: "m",
        alias: "m",
      },
      logMeta: { stageLabel: "S1 拆分镜头骨架" },
      episodeId: "e1",
      signal: stop.signal,
    }).catch(() => null);
    recordLostCalls();
    stop.abort();
    await call;
    nameLostCalls(useAppStore, projectId);
    show("storyboard");
    render(<StudioTabBody />);
    expect(notes().map((n) => n.textContent)).toEqual([
      "「拆分镜头」在上次关闭程序时未完成，结果已丢失——请点「重新拆分镜头」重新生成 知道了",
    ]);
  });

  it("names a lost profile fill on the outline with the batch's button, and goes when it runs again", async () => {
    useAppStore.getState().updateStudio((s) => ({
      assets: {
        ...s.assets,
        characters: [
          { ...newCharacter("林夏"), id: "lin" },
          { ...newCharacter("周野"), id: "zhou" },
          // filled already: the batch leaves it out, so the button does not count it
          {
            ...newCharacter("老陈"),
            id: "chen",
            role: "配角",
            gender: "男",
            appearance: "灰夹克",
            personality: "沉稳",
          },
        ],
      },
    }));
    lose({ feature: "characters", label: "角色资料" });
    namedOnlyOn(
      () => show("script"),
      () => show("outline"),
      "「角色资料」在上次关闭程序时未完成，结果已丢失——请点「生成 2 个角色资料」重新生成 知道了",
    );
    pressHead("genchar");
    fireEvent.click(screen.getByRole("button", { name: "生成 2 个角色资料" }));
    await waitFor(() => expect(notes()).toEqual([]));
    await waitFor(() => expect(useStudioStore.getState().aiCall).toBeNull(), UNTIL);
    expect(notes()).toEqual([]);
  });
});
