// The outline tab against the fake maker's server: the hand-over, the outline and cast, the
// character batch, the episode plan and the first script, with the real stores.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useAppStore } from "../../canvas/model/appStore";
import { canvas } from "../../tests/support/canvasFixture";
import {
  activeStudio,
  featureCalls,
  signIn,
  storyPage,
  studioFake,
  fakeMakerForFile,
} from "../../tests/support/storyRig";
import { UNTIL } from "../../tests/waits";
import { newCharacter, newEpisode } from "../model/studioMakers";
import { newShot } from "../model/shotRepair";
import { normalizeAssets } from "../model/characterRepair";
import { useStudioStore } from "../studioStore";
import { OutlinePage } from "./OutlinePage";

const maker = fakeMakerForFile();
beforeEach(async () => {
  storyPage(maker(), {
    pendingSource: { type: "idea", text: "雨夜旧案" },
    proposal: { title: "雨夜", synopsis: "她回来了", conflict: "旧案", hooks: "反转" },
    setting: { genre: "悬疑", region: "中国香港" },
    projectConfig: { episodeCount: 3 },
  });
  await signIn(maker());
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const toast = () => useAppStore.getState().toast;
const idle = () => waitFor(() => expect(useStudioStore.getState().aiCall).toBeNull(), UNTIL);
const head = (key: string) => {
  const action = useStudioStore.getState().headActions.find((a) => a.key === key);
  if (!action) throw new Error(`no head action ${key}`);
  return action;
};
const pressHead = (key: string) => act(() => head(key).onClick());
const mirrorTitles = () =>
  canvas()
    .nodes.map((n) => n.title)
    .sort();

async function outlineDone() {
  render(<OutlinePage />);
  act(() => useStudioStore.getState().setPendingRun({ feature: "outline" }));
  await screen.findByText("整剧大纲", {}, UNTIL);
  await idle();
}

describe("the outline", () => {
  it("the pending run starts the outline; the reply fills the outline, the cast, the name and the mirror", async () => {
    useAppStore.getState().updateStudio((s) => ({
      assets: { ...s.assets, characters: [{ ...newCharacter("林夏"), id: "lin" }] },
    }));
    await outlineDone();
    expect(useStudioStore.getState().pendingRun).toBeNull();
    expect(featureCalls(maker(), "outline").map((c) => c.context)).toEqual([
      {
        原文: "雨夜旧案",
        已选提案: "剧名：雨夜\n简介：她回来了\n核心冲突：旧案\n爽点钩子：反转",
        故事设定卡: "题材：悬疑；地域：中国香港",
        创作类型: "drama",
        生成方式: "frame",
      },
    ]);
    const s = activeStudio();
    expect(s.outline.logline).toBe("她在雨夜回到旧城，揭开十年前的旧案");
    expect(s.outline.text).toContain("角色：\n林夏（女主角）：短发，风衣；视觉锚点：红围巾");
    // Only the new name is added; the library's 林夏 gets the empty description filled.
    expect(s.assets.characters.map((c) => [c.id === "lin", c.name, c.description])).toEqual([
      [true, "林夏", "女主角；短发，风衣；视觉锚点：红围巾"],
      [false, "周野", "男主角；高个，旧皮夹克；视觉锚点：左眉疤"],
    ]);
    expect(s.stepDone.outline).toBe(true);
    expect(useAppStore.getState().projects[0].name).toBe("雨夜来客");
    expect(toast()).toBe(
      "大纲已生成；2 个角色已同步到「资产 → 人物」，资料可点上方「补全角色资料」填写",
    );
    expect(mirrorTitles()).toEqual(["原文 / 想法", "大纲 · 雨夜来客"]);
    expect(screen.getByText("周野")).toBeInTheDocument();
  });

  it("a novel source is not started by the hand-over; its button starts it", async () => {
    useAppStore.getState().updateStudio(() => ({ pendingSource: { type: "novel", text: "长篇" } }));
    render(<OutlinePage />);
    act(() => useStudioStore.getState().setPendingRun({ feature: "outline" }));
    await waitFor(() => expect(useStudioStore.getState().pendingRun).toBeNull());
    expect(featureCalls(maker(), "outline")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "按原文生成大纲" }));
    await waitFor(() => expect(featureCalls(maker(), "outline")).toHaveLength(1), UNTIL);
  });

  it("regenerating asks first; a refusal makes no call", async () => {
    await outlineDone();
    act(() => useStudioStore.getState().setPendingRun({ feature: "outline" }));
    await screen.findByText(/重新生成会覆盖现有大纲/);
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(featureCalls(maker(), "outline")).toHaveLength(1);
  });

  it("an unreadable reply stores nothing and says so", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    studioFake(maker()).scripts.outline = [{ text: JSON.stringify({ title: "只有标题" }) }];
    render(<OutlinePage />);
    act(() => useStudioStore.getState().setPendingRun({ feature: "outline" }));
    await waitFor(() => expect(toast()).toBe("AI 返回的内容无法解析，请调整想法后重新生成"), UNTIL);
    expect(warn).toHaveBeenCalledWith(
      "[studio] 大纲解析失败：",
      "大纲结果为空",
      expect.any(String),
    );
    expect(activeStudio().outline.text).toBe("");
    expect(useAppStore.getState().projects[0].name).not.toBe("只有标题");
  });

  it("a card edit recomposes the text; the full text closes to its first synopsis paragraph", async () => {
    await outlineDone();
    fireEvent.change(screen.getByLabelText("剧情主线"), { target: { value: "新主线" } });
    expect(activeStudio().outline.text.startsWith("主线：新主线\n\n林夏回到旧城")).toBe(true);
    pressHead("editall");
    fireEvent.change(screen.getByLabelText("大纲全文（主线 + 剧情简介 + 角色名单）"), {
      target: { value: "主线：甲\n\n乙\n\n丙" },
    });
    expect(head("editall").label).toBe("收起全文");
    pressHead("editall");
    expect(activeStudio().outline.text).toBe(
      "主线：甲\n\n乙\n\n角色：\n林夏（女主角）：女主角；短发，风衣；视觉锚点：红围巾\n周野（男主角）：男主角；高个，旧皮夹克；视觉锚点：左眉疤",
    );
    expect(activeStudio().outline.characters).toHaveLength(2);
  });

  it.each([
    ["剧情主线", "新主线\n"],
    ["剧情主线", "新主线 "],
    ["剧情简介", "她推开门。\n\n"],
  ])("the %s card keeps %j as typed", async (card, typed) => {
    await outlineDone();
    fireEvent.change(screen.getByLabelText(card), { target: { value: typed } });
    expect(screen.getByLabelText(card)).toHaveValue(typed);
    fireEvent.change(screen.getByLabelText(card), { target: { value: `${typed}又一行` } });
    expect(screen.getByLabelText(card)).toHaveValue(`${typed}又一行`);
  });

  it("the canvas mirror of the outline follows a card edit", async () => {
    await outlineDone();
    fireEvent.change(screen.getByLabelText("剧情主线"), { target: { value: "新主线" } });
    const pair = activeStudio().pipelineNodes.outline as { outputId: string };
    const node = useAppStore
      .getState()
      .getActiveCanvas()!
      .nodes.find((n) => n.id === pair.outputId)!;
    expect(node.params.text).toBe(activeStudio().outline.text);
  });

  it("the character batch asks for the ticked names and merges the profiles", async () => {
    await outlineDone();
    pressHead("genchar");
    fireEvent.change(screen.getByLabelText("加一个新角色名"), { target: { value: "老陈" } });
    fireEvent.keyDown(screen.getByLabelText("加一个新角色名"), { key: "Enter" });
    fireEvent.click(screen.getByRole("button", { name: "生成 3 个角色资料" }));
    await idle();
    await waitFor(() => expect(toast()).toMatch(/^角色资料已填好/), UNTIL);
    expect(featureCalls(maker(), "characters")[0].context["角色名单"]).toBe("林夏、周野、老陈");
    expect(toast()).toBe("角色资料已填好（补 2 人、新增 1 人）——去「资产 → 人物」过目");
    const chen = activeStudio().assets.characters.find((c) => c.name === "老陈")!;
    expect([chen.age, chen.promptHistory.length]).toEqual(["30", 1]);
  });
});

describe("the episode plan", () => {
  it("plans as many episodes as asked, removes every shot, mirrors linked, then writes the first script", async () => {
    await outlineDone();
    useAppStore.getState().updateStudio((s) => {
      const old = newEpisode(1, "旧");
      const [scene] = normalizeAssets({ scenes: [{ name: "警局", description: "档案室" }] }).scenes;
      return {
        episodes: [],
        shots: [newShot({ episodeId: old.id })],
        assets: { ...s.assets, scenes: [scene] },
      };
    });
    pressHead("tostage");
    await screen.findByText("分集", {}, UNTIL);
    await idle();
    const plan = featureCalls(maker(), "episodes")[0].context;
    expect(plan["分集参数"]).toBe(
      "总集数 3 集，单集时长参考值 90 秒（中间参考值，各集围绕它自然浮动，不必每集相同）",
    );
    expect(plan["故事大纲"]).toBe(activeStudio().outline.text);
    expect(plan["原文"]).toBe("雨夜旧案");
    expect(plan["场景"]).toBe("警局：档案室");
    expect(plan["角色"]).toBe(
      "林夏：女主角；短发，风衣；视觉锚点：红围巾\n周野：男主角；高个，旧皮夹克；视觉锚点：左眉疤",
    );
    const s = activeStudio();
    expect(s.episodes.map((e) => [e.index, e.title, e.status])).toEqual([
      [1, "第1章", "draft"],
      [2, "第2章", "draft"],
      [3, "第3章", "draft"],
    ]);
    expect(s.shots).toEqual([]);
    expect(useStudioStore.getState().currentEpisodeId).toBe(s.episodes[0].id);
    expect(toast()).toBe("已规划 3 集，可直接修改；完成后点栏头「下一步 → 写剧本」");
    const pairs = s.pipelineNodes as Record<string, { inputId: string; outputId: string }>;
    expect(
      canvas().edges.some(
        (e) => e.source === pairs.outline.outputId && e.target === pairs.episodes.inputId,
      ),
    ).toBe(true);

    pressHead("next-script");
    await waitFor(() => expect(useStudioStore.getState().activeTab).toBe("script"), UNTIL);
    const first = activeStudio().episodes[0];
    expect(first.script).toBe(
      "【场景 1】旧城街口 夜\n雨很大，林夏撑伞走过。\n林夏：我回来了。\n\n【场景 2】警局 夜\n周野翻着旧卷宗。\n周野：十年了。",
    );
    expect(featureCalls(maker(), "script")[0].context["该集大纲"]).toBe(
      "第1集《第1章》\n第 1 集的梗概",
    );
    expect(mirrorTitles()).toContain("第 1 集 · 剧本");
    const scriptPair = (
      activeStudio().pipelineNodes.script as Record<string, { inputId: string; outputId: string }>
    )[first.id];
    expect(
      canvas().edges.some(
        (e) => e.source === pairs.episodes.outputId && e.target === scriptPair.inputId,
      ),
    ).toBe(true);

    // The episode now has a script: the same button only opens the script tab.
    act(() => useStudioStore.getState().setActiveTab("outline"));
    pressHead("next-script");
    expect(useStudioStore.getState().activeTab).toBe("script");
    expect(featureCalls(maker(), "script")).toHaveLength(1);
  });

  it("nine episodes page as 4, 4 and 1; an edit stores the title", async () => {
    useAppStore.getState().updateStudio(() => ({
      outline: { text: "主线：L", logline: "L", synopsis: "", characters: [] },
      episodes: Array.from({ length: 9 }, (_, i) => newEpisode(i + 1)),
    }));
    render(<OutlinePage />);
    pressHead("tostage");
    expect(screen.getByText("共 9 集 · 每页 4 集")).toBeInTheDocument();
    expect(document.querySelectorAll(".story-episode")).toHaveLength(4);
    fireEvent.click(screen.getByRole("button", { name: "3" }));
    expect(document.querySelectorAll(".story-episode")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "›" })).toBeDisabled();
    fireEvent.change(screen.getByLabelText("第 9 集标题"), { target: { value: "终章" } });
    expect(activeStudio().episodes[8].title).toBe("终章");
    expect(featureCalls(maker(), "episodes")).toEqual([]);
  });

  it("re-planning over written scripts asks, and a refusal keeps them", async () => {
    const written = { ...newEpisode(1), script: "【场景 1】街" };
    useAppStore.getState().updateStudio(() => ({
      outline: { text: "主线：L", logline: "L", synopsis: "", characters: [] },
      episodes: [written],
    }));
    render(<OutlinePage />);
    pressHead("tostage");
    fireEvent.click(screen.getByRole("button", { name: "重新规划分集" }));
    await screen.findByText("重新规划会覆盖现有分集（已写的剧本/分镜需重做），继续？");
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(featureCalls(maker(), "episodes")).toEqual([]);
    expect(activeStudio().episodes[0].script).toBe("【场景 1】街");
  });
});
