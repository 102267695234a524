// The creative tab against the fake maker's server, with the real stores and a user signed in
// through the fake.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useAppStore } from "../../canvas/model/appStore";
import { useAccountStore } from "../../frame/account/useAccountStore";
import {
  activeStudio,
  featureCalls,
  signIn,
  storyPage,
  studioFake,
  fakeMakerForFile,
} from "../../tests/support/storyRig";
import { UNTIL } from "../../tests/waits";
import { normalizeStudio } from "../model/studioRecord";
import { newCharacter } from "../model/studioMakers";
import { useStudioStore } from "../studioStore";
import { CreativeWizard } from "./CreativeWizard";

const maker = fakeMakerForFile();
beforeEach(async () => {
  storyPage(maker());
  await signIn(maker());
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const box = () => screen.getByLabelText("输入想法、粘贴整份剧本，或点 + 上传文件…");
const toast = () => useAppStore.getState().toast;
const next = () => fireEvent.click(screen.getByRole("button", { name: "下一步" }));

describe("step 1, the idea", () => {
  it("199 characters are an idea: stored, and proposals asked for at once with the context", async () => {
    render(<CreativeWizard />);
    fireEvent.change(box(), { target: { value: "雨".repeat(199) } });
    expect(activeStudio().creativeDraft).toBe("雨".repeat(199));
    next();
    expect(activeStudio().pendingSource).toEqual({ type: "idea", text: "雨".repeat(199) });
    expect(activeStudio().stepDone.creative).toBe(true);
    await screen.findByText("雨雨雨雨雨雨雨雨雨雨雨雨·方向甲", {}, UNTIL);
    expect(featureCalls(maker(), "idea").map((c) => c.context)).toEqual([
      {
        想法: "雨".repeat(199),
        创作类型: "drama",
        单集时长: "90秒",
        总集数: "未填",
        画幅比例: "9:16",
        生成方式: "frame",
      },
    ]);
  });

  it("200 characters are a full text: the hint, and no request until asked", async () => {
    render(<CreativeWizard />);
    fireEvent.change(box(), { target: { value: "雨".repeat(200) } });
    next();
    expect(activeStudio().pendingSource?.type).toBe("paste");
    expect(screen.getByText(/已是整份剧本文本/)).toBeInTheDocument();
    expect(featureCalls(maker(), "idea")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "仍要生成提案" }));
    await waitFor(() => expect(featureCalls(maker(), "idea")).toHaveLength(1), UNTIL);
  });

  it("60,000 characters are cut to 50,000 with the message", () => {
    render(<CreativeWizard />);
    fireEvent.change(box(), { target: { value: "字".repeat(60_000) } });
    next();
    expect(activeStudio().pendingSource?.text).toHaveLength(50_000);
    expect(toast()).toBe("文本超长，超出 5 万字的部分未读入");
  });

  it("refuses a signed-out user and a blank idea, keeping the step", async () => {
    render(<CreativeWizard />);
    fireEvent.change(box(), { target: { value: "想法" } });
    await act(() => useAccountStore.getState().signOut());
    next();
    expect(toast()).toBe("登录后才能使用 AI 成片");
    expect(useAccountStore.getState().dialogOpen).toBe(true);
    expect(activeStudio().pendingSource).toBeNull();
    fireEvent.change(box(), { target: { value: "  " } });
    expect(screen.getByRole("button", { name: "下一步" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "下一步" })).toHaveAttribute(
      "title",
      "先写一句想法，或点 + 上传剧本文件",
    );
  });

  it("clamps the episode count and the custom duration", () => {
    render(<CreativeWizard />);
    const settings = within(document.querySelector<HTMLElement>(".wiz-settings")!);
    const count = screen.getByLabelText("总集数");
    fireEvent.change(count, { target: { value: "75" } });
    expect(activeStudio().projectConfig.episodeCount).toBe(60);
    expect(settings.getByRole("button", { name: "+" })).toBeDisabled();
    fireEvent.change(count, { target: { value: "1" } });
    expect(settings.getByRole("button", { name: "−" })).toBeDisabled();
    fireEvent.change(count, { target: { value: "" } });
    expect(activeStudio().projectConfig.episodeCount).toBe(0);
    expect((count as HTMLInputElement).value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "自定义" }));
    const custom = screen.getByLabelText("自定义");
    for (const [typed, stored] of [
      ["7", 15],
      ["900", 600],
    ] as const) {
      fireEvent.change(custom, { target: { value: typed } });
      fireEvent.blur(custom);
      expect(activeStudio().projectConfig.episodeDuration).toBe(stored);
    }
  });
});

describe("step 2, the proposals", () => {
  const atProposals = async (reply: unknown) => {
    studioFake(maker()).scripts.idea = [{ text: JSON.stringify(reply) }];
    render(<CreativeWizard />);
    fireEvent.change(box(), { target: { value: "一个想法" } });
    next();
    await waitFor(() => expect(useStudioStore.getState().aiCall).toBeNull(), UNTIL);
  };

  it("four proposals show three; a pick without a setting clears the typed one", async () => {
    useAppStore.getState().updateStudio(() => ({
      setting: { genre: "手填", region: "", era: "", people: "", language: "", visual: "" },
    }));
    await atProposals([{ title: "一" }, { title: "二" }, { title: "三" }, { title: "四" }]);
    expect(screen.getAllByRole("button", { name: "选定这个方向" })).toHaveLength(3);
    expect(screen.queryByText("四")).toBeNull();
    expect(screen.getAllByText("待大纲生成后 AI 分析")).toHaveLength(3);
    fireEvent.click(screen.getAllByRole("button", { name: "选定这个方向" })[1]);
    expect(activeStudio().proposal?.title).toBe("二");
    expect(activeStudio().setting).toBeNull();
    expect(activeStudio().creativeStep).toBe(2);
    expect(screen.getByText("故事设定（决定角色人种与地域，可修改）")).toBeInTheDocument();
  });

  it("untitled proposals give the parse message and an empty list", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await atProposals([{ synopsis: "无题" }]);
    await waitFor(() => expect(toast()).toBe("AI 返回的内容无法解析，请点「换一批」重试"), UNTIL);
    expect(warn).toHaveBeenCalledWith(
      "[studio] 提案解析失败：",
      "提案结果为空",
      expect.any(String),
    );
    expect(screen.queryByRole("button", { name: "选定这个方向" })).toBeNull();
    expect(screen.getByText("点右上「换一版」生成三个故事方向")).toBeInTheDocument();
  });
});

describe("steps 3 to 5", () => {
  it("the setting card, the type, the mode, and the start hands over to the outline", () => {
    useAppStore.getState().updateStudio((s) => ({
      creativeStep: 2,
      pendingSource: { type: "idea", text: "想法" },
      projectConfig: { ...s.projectConfig, episodeCount: 3 },
    }));
    render(<CreativeWizard />);
    fireEvent.change(screen.getByLabelText("地域"), { target: { value: "中国香港" } });
    expect(activeStudio().setting).toEqual({
      genre: "",
      region: "中国香港",
      era: "",
      people: "",
      language: "",
      visual: "",
    });
    fireEvent.click(screen.getByText("广告短片"));
    expect(activeStudio().projectConfig.creative_type).toBe("ad");
    next();
    fireEvent.click(screen.getByText("参考图模式"));
    expect(activeStudio().projectConfig.gen_mode).toBe("ref");
    expect(screen.getByText("生成方式在大纲生成后锁定，如要更改需重新跑大纲")).toBeInTheDocument();
    next();
    fireEvent.click(screen.getByRole("button", { name: "开始创作 →" }));
    expect(useStudioStore.getState().activeTab).toBe("outline");
    expect(useStudioStore.getState().pendingRun).toEqual({ feature: "outline" });
  });

  it("with no episode count the start is disabled with the tip", () => {
    useAppStore.getState().updateStudio((s) => ({
      creativeStep: 4,
      projectConfig: { ...s.projectConfig, episodeCount: 0 },
    }));
    render(<CreativeWizard />);
    expect(screen.getByRole("button", { name: "开始创作 →" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "开始创作 →" })).toHaveAttribute(
      "title",
      "先填总集数（第 ① 步配置区）",
    );
    expect(screen.getByText("先填总集数（第 ① 步配置区）")).toBeInTheDocument();
  });

  it("a proposal named after a preset lists it first with a star", () => {
    useAppStore.getState().updateStudio(() => ({
      creativeStep: 4,
      proposal: { ...normalizeStudio({}).proposal!, title: "3D玄幻：剑来", synopsis: "" },
    }));
    render(<CreativeWizard />);
    const first = document.querySelector(".wiz-styles .wiz-style .wiz-name");
    expect(first?.textContent).toBe("★3D玄幻");
  });
});

describe("the style rebuild", () => {
  const characters = () => [
    { ...newCharacter("甲"), id: "a", imagePrompt: "甲旧" },
    {
      ...newCharacter("乙"),
      id: "b",
      imagePrompt: "乙手写",
      promptHistory: [{ id: "h", text: "乙手写", source: "manual" as const, at: 1 }],
    },
    { ...newCharacter("丙"), id: "c", imagePrompt: "丙旧" },
  ];
  const pick = async (choice: string) => {
    render(<CreativeWizard />);
    fireEvent.click(screen.getAllByTitle(/./).find((b) => b.textContent?.endsWith("3D玄幻"))!);
    fireEvent.click(screen.getByRole("button", { name: choice }));
  };

  it("“keep” rebuilds the two without a manual prompt and reports the one skipped", async () => {
    useAppStore.getState().updateStudio((s) => ({
      creativeStep: 4,
      assets: { ...s.assets, characters: characters() },
    }));
    await pick("仅重建未手改过的（推荐）");
    await waitFor(
      () => expect(toast()).toBe("已切换画风，重建 2 个角色提示词，跳过 1 个手改过的"),
      UNTIL,
    );
    const byId = Object.fromEntries(activeStudio().assets.characters.map((c) => [c.id, c]));
    expect(activeStudio().projectConfig.visualStyleId).toBe("3d_xuanhuan");
    expect(byId.a.imagePrompt).toBe("组装：assets_character");
    expect(byId.a.promptHistory.map((h) => h.source)).toEqual(["ai"]);
    expect(byId.b.imagePrompt).toBe("乙手写");
  });

  it("an edit made during the rebuild survives, and a character added meanwhile stays", async () => {
    useAppStore.getState().updateStudio((s) => ({
      creativeStep: 4,
      assets: { ...s.assets, characters: characters() },
    }));
    // The first character's prompt is slow to come back; the user edits the third meanwhile.
    studioFake(maker()).scripts.assets_character = [{ text: "甲新", delay: 400 }];
    await pick("全部重建（会覆盖手改内容）");
    await waitFor(() => expect(screen.getByText("正在重建角色提示词…")).toBeInTheDocument());
    useAppStore.getState().updateStudio((s) => ({
      assets: {
        ...s.assets,
        characters: [
          ...s.assets.characters.map((c) => (c.id === "c" ? { ...c, imagePrompt: "丙手改" } : c)),
          { ...newCharacter("丁"), id: "d" },
        ],
      },
    }));
    await waitFor(
      () => expect(toast()).toBe("已切换画风，重建 2 个角色提示词，跳过 1 个手改过的"),
      UNTIL,
    );
    const prompts = activeStudio().assets.characters.map((c) => [c.id, c.imagePrompt]);
    expect(prompts).toEqual([
      ["a", "甲新"],
      ["b", "组装：assets_character"],
      ["c", "丙手改"],
      ["d", ""],
    ]);
  });

  it("a rebuild still running when another project is opened ends in its own project", async () => {
    useAppStore.getState().updateStudio((s) => ({
      creativeStep: 4,
      assets: { ...s.assets, characters: characters() },
    }));
    const asked = useAppStore.getState().getActiveProject()!;
    const other = { ...asked, id: "p-other", studio: normalizeStudio({}) };
    useAppStore.setState((s) => ({ projects: [...s.projects, other] }));
    studioFake(maker()).scripts.assets_character = [{ text: "甲新", delay: 400 }];
    await pick("全部重建（会覆盖手改内容）");
    await waitFor(() => expect(screen.getByText("正在重建角色提示词…")).toBeInTheDocument());
    act(() => useAppStore.setState({ activeProjectId: "p-other" }));
    await waitFor(() => expect(toast()).toMatch(/^已切换画风，重建 3 个角色提示词/), UNTIL);
    const studioOf = (id: string) =>
      useAppStore.getState().projects.find((p) => p.id === id)!.studio;
    expect(studioOf(asked.id).assets.characters.map((c) => c.imagePrompt)).toEqual([
      "甲新",
      "组装：assets_character",
      "组装：assets_character",
    ]);
    expect(studioOf("p-other").assets.characters).toEqual([]);
  });

  it("without characters the style is written at once; picking it again clears it", () => {
    useAppStore.getState().updateStudio(() => ({ creativeStep: 4 }));
    render(<CreativeWizard />);
    const card = () => screen.getAllByTitle(/./).find((b) => b.textContent?.endsWith("3D玄幻"))!;
    fireEvent.click(card());
    expect(activeStudio().projectConfig.visualStyleId).toBe("3d_xuanhuan");
    fireEvent.click(card());
    expect(activeStudio().projectConfig.visualStyleId).toBeNull();
  });
});
