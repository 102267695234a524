import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useAppStore } from "../../canvas/model/appStore";
import { makeProject, type Project } from "../../canvas/model/records";
import { FLOW_CACHE_KEY } from "../ai/studioTexts";
import { resetStudioFlowForTests } from "../ai/studioFlow";
import { elapsedClock } from "../model/studioTabs";
import { normalizeStudio } from "../model/studioRecord";
import { defaultStudio } from "../model/studioMakers";
import type { Studio } from "../model/studioTypes";
import {
  DEBUG_LOG_KEY,
  initialFlowState,
  initialStudioState,
  useStudioStore,
  type DebugLogEntry,
} from "../studioStore";
import { EpisodeList } from "./EpisodeList";
import { StudioPage, resetStudioPageForTests } from "./StudioPage";
import { StudioStepper } from "./StudioStepper";
import { StudioPhoneTabs } from "./StudioPhoneTabs";
import { TaskPanel } from "./TaskPanel";

// The page asks the (unreachable) maker's server for its flow; every fetch fails at once here.
beforeEach(() => {
  localStorage.clear();
  resetStudioFlowForTests();
  resetStudioPageForTests();
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => Promise.reject(new TypeError("offline"))),
  );
  useStudioStore.setState(initialStudioState());
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function project(studio: unknown, id = "p1"): Project {
  return { ...makeProject("测试"), id, studio: studio as Studio };
}
function show(...projects: Project[]) {
  useAppStore.setState({ projects, activeProjectId: projects[0].id, studioView: true });
}
const steps = () => [...document.querySelectorAll<HTMLElement>(".studio-step")];
const marks = () =>
  steps().map(
    (s) =>
      `${s.dataset.tab}:${s.classList.contains("done") ? "done" : ""}${s.querySelector(".studio-dot") ? "•" : ""}`,
  );
const allDone = Object.fromEntries(Object.keys(defaultStudio().stepDone).map((k) => [k, true]));

describe("the head bar", () => {
  it("a pending source alone: creative done, the dot on outline only while the user is on creative", () => {
    show(project(normalizeStudio({ pendingSource: { type: "idea", text: "想法" } })));
    render(<StudioStepper />);
    expect(marks()).toEqual([
      "creative:done",
      "outline:•",
      "script:",
      "assets:",
      "storyboard:",
      "film:",
    ]);
    expect(screen.getByTitle("推荐做这一步")).toBeInTheDocument();
    fireEvent.click(screen.getByText("剧本"));
    expect(useStudioStore.getState().activeTab).toBe("script");
    expect(marks()[1]).toBe("outline:");
  });

  it("with every step done all steps show done, with no dot", () => {
    show(
      project(
        normalizeStudio({
          stepDone: allDone,
          assets: { characters: [{ name: "路人", role: "群演" }] },
        }),
      ),
    );
    render(<StudioStepper />);
    expect(marks().every((m) => m.endsWith(":done"))).toBe(true);
    expect(document.querySelector(".studio-link:not(.done)")).toBeNull();
  });

  it("the main button stays disabled without a flow, and without a model shows the key message", () => {
    show(project(defaultStudio()));
    const run = vi.fn();
    useStudioStore.setState({ activeTab: "outline", mainAction: { feature: "outline", run } });
    render(<StudioStepper />);
    expect(screen.getByRole("button", { name: "生成大纲" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "生成大纲" })).toHaveAttribute(
      "title",
      "流程配置还没取到——稍等片刻；一直不能点请检查网络后重新打开故事页",
    );
    localStorage.setItem(
      FLOW_CACHE_KEY,
      JSON.stringify({ data: { version: "v", steps: [] }, fetchedAt: 1 }),
    );
    act(() => useStudioStore.setState(initialFlowState()));
    fireEvent.click(screen.getByRole("button", { name: "生成大纲" }));
    expect(run).not.toHaveBeenCalled();
    expect(useAppStore.getState().toast).toBe("请先在「设置 → 文本模型」配置厂商 Key");
    act(() =>
      useStudioStore.setState({
        aiCall: {
          feature: "outline",
          stepIndex: 0,
          steps: [],
          status: "running",
          startedAt: 0,
          cloud: false,
          staged: false,
        },
      }),
    );
    expect(screen.getByRole("button", { name: "生成中…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "生成中…" })).toHaveAttribute(
      "title",
      "AI 正在生成——这一步完成后才能再点",
    );
  });

  it("a disabled head button says why: its page's reason, else that a call is under way", () => {
    show(project(defaultStudio()));
    const onClick = vi.fn();
    useStudioStore.setState({
      activeTab: "script",
      headActions: [
        { key: "a", label: "重新生成剧本", disabled: true, onClick },
        { key: "b", label: "导入", disabled: true, title: "先选一集", onClick },
        { key: "c", label: "下一步 → 资产", primary: true, onClick },
      ],
    });
    render(<StudioStepper />);
    const titles = ["重新生成剧本", "导入", "下一步 → 资产"].map((name) => {
      const button = screen.getByRole("button", { name });
      return [button.hasAttribute("disabled"), button.getAttribute("title")];
    });
    expect(titles).toEqual([
      [true, "AI 正在生成——这一步完成后才能再点"],
      [true, "先选一集"],
      [false, null],
    ]);
  });

  it("the assistant button folds the panel on every tab but creative", () => {
    show(project(defaultStudio()));
    render(<StudioStepper />);
    expect(screen.queryByText("助手")).toBeNull();
    act(() => useStudioStore.getState().setActiveTab("episodes"));
    expect(useStudioStore.getState().activeTab).toBe("outline");
    fireEvent.click(screen.getByTitle("收起 / 展开 AI 助手"));
    expect(useStudioStore.getState().assistantCollapsed).toBe(false);
  });
});

describe("the studio page", () => {
  it("restores the tab last shown in each project; a project shown first keeps the current tab", async () => {
    show(project(defaultStudio(), "p1"), project(defaultStudio(), "p2"));
    render(<StudioPage />);
    act(() => useStudioStore.getState().setActiveTab("script"));
    act(() => useAppStore.setState({ activeProjectId: "p2" }));
    expect(useStudioStore.getState().activeTab).toBe("script");
    act(() => useStudioStore.getState().setActiveTab("assets"));
    act(() => useAppStore.setState({ activeProjectId: "p1" }));
    expect(useStudioStore.getState().activeTab).toBe("script");
    act(() => useAppStore.setState({ activeProjectId: "p2" }));
    expect(useStudioStore.getState().activeTab).toBe("assets");
  });

  it("keeps each project's last tab and episode in its studio record, and a fresh page reopens there", () => {
    const episodes = [1, 2].map((index) => ({ id: `e${index}`, index, title: `第${index}集` }));
    show(project({ episodes }, "p1"), project({}, "p2"));
    const { unmount } = render(<StudioPage />);
    act(() => useStudioStore.getState().setActiveTab("storyboard"));
    act(() => useStudioStore.getState().setCurrentEpisode("e2"));
    const stored = () =>
      normalizeStudio(useAppStore.getState().projects.find((p) => p.id === "p1")!.studio);
    expect(stored().lastView).toEqual({ tab: "storyboard", episodeId: "e2" });
    // a restart: the studio store and the page start afresh on the stored projects
    unmount();
    resetStudioPageForTests();
    useStudioStore.setState(initialStudioState());
    useAppStore.setState((s) => ({ projects: s.projects.map((p) => ({ ...p })) }));
    render(<StudioPage />);
    expect(useStudioStore.getState()).toMatchObject({
      activeTab: "storyboard",
      currentEpisodeId: "e2",
    });
    expect(document.querySelector(".studio-step.active")?.getAttribute("data-tab")).toBe(
      "storyboard",
    );
    // a deleted episode is no longer the one to reopen
    act(() => useAppStore.getState().updateStudio((s) => ({ episodes: s.episodes.slice(0, 1) })));
    expect(stored().lastView).toEqual({ tab: "storyboard", episodeId: null });
  });

  it("shows the offline badge with the cache's time and seeds the default skills", async () => {
    const steps = [
      {
        key: "frame",
        skillGroups: [
          {
            code: "g",
            label: "l",
            selection: "multi",
            skills: [{ id: 3, name: "x", default: true }],
          },
        ],
      },
      { key: "video", skillGroups: [] },
    ];
    localStorage.setItem(
      FLOW_CACHE_KEY,
      JSON.stringify({ data: { version: "v7", steps }, fetchedAt: 1000 }),
    );
    useStudioStore.setState({ skillSel: { video: [] } });
    show(project(defaultStudio()));
    render(<StudioPage />);
    const badge = await screen.findByText("⚠ 离线缓存");
    expect(badge.title).toMatch(/^配置为离线缓存，最后更新 \S/);
    expect(useStudioStore.getState()).toMatchObject({
      flow: { version: "v7" },
      skillSel: { frame: ["3"] },
    });
  });

  it("lays out the episode list on script and storyboard and the task panel on every tab but creative", () => {
    show(project(defaultStudio()));
    render(<StudioPage />);
    const has = () => [
      !!document.querySelector(".studio-left"),
      !!document.querySelector(".studio-right"),
    ];
    expect(has()).toEqual([false, false]);
    for (const [tab, expected] of [
      ["script", [true, true]],
      ["assets", [false, true]],
    ] as const) {
      act(() => useStudioStore.getState().setActiveTab(tab));
      expect(has()).toEqual(expected);
    }
    act(() => useStudioStore.getState().setActiveTab("storyboard"));
    expect(screen.getByText("先在左侧选一集")).toBeInTheDocument();
    expect(screen.getByText("剧本与分镜按分集组织")).toBeInTheDocument();
  });
});

describe("the episode list and the task panel", () => {
  const running = (extra = {}) => ({
    feature: "script",
    stepIndex: 0,
    steps: [],
    status: "running" as const,
    startedAt: Date.now(),
    cloud: false,
    staged: false,
    ...extra,
  });

  it("新增分集 after three episodes adds 第 4 集 and selects it", () => {
    const episodes = [1, 2, 3].map((i) => ({
      id: `e${i}`,
      index: i,
      title: `第 ${i} 集`,
      synopsis: "s",
      script: "",
      status: "draft",
    }));
    show(project(normalizeStudio({ episodes })));
    render(<EpisodeList />);
    expect(screen.getByText("3")).toBeInTheDocument();
    fireEvent.click(screen.getByText("新增分集"));
    const added = useAppStore.getState().getActiveProject()!.studio.episodes[3];
    expect(added).toMatchObject({ index: 4, title: "第 4 集" });
    expect(useStudioStore.getState().currentEpisodeId).toBe(added.id);
    expect(screen.getByTitle("第 4 集 · 第 4 集")).toHaveClass("on");
  });

  it("renders junk studio data: null elements, objects for texts and a __proto__ key", () => {
    const junk = JSON.parse(
      '{"episodes":[null,{"id":"e1","title":{"x":1},"script":["a"],"index":"2"},7,{"id":"e2","synopsis":null}],' +
        '"shots":[null,{"id":"s1","episodeId":"e1","utterances":[null]}],"__proto__":{"polluted":1},' +
        '"assets":{"characters":[null,{"name":5}]}}',
    );
    show(project(junk));
    useStudioStore.setState({
      activeTab: "script",
      currentEpisodeId: "e1",
      assistantCollapsed: false,
    });
    render(
      <>
        <EpisodeList />
        <TaskPanel />
      </>,
    );
    expect(screen.getByTitle("第 2 集 · 第 2 集")).toBeInTheDocument();
    expect(screen.getByTitle("第 4 集 · 第 4 集")).toBeInTheDocument();
    expect(document.querySelector('[data-figure="shots"]')!.textContent).toBe("1");
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it("shows the episode's dots, working while its call runs", () => {
    show(
      project(
        normalizeStudio({
          episodes: [
            { id: "e1", index: 1, title: "一", synopsis: "有", script: "" },
            { id: "e2", index: 2, title: "二", synopsis: "", script: "x" },
          ],
          shots: [{ id: "s", episodeId: "e2" }],
        }),
      ),
    );
    useStudioStore.setState({ currentEpisodeId: "e1", aiCall: running() });
    render(<EpisodeList />);
    const dots = (title: string) =>
      [...within(screen.getByTitle(title)).getAllByTitle(/大纲|剧本|分镜/)].map(
        (d) => d.dataset.state,
      );
    expect(dots("第 1 集 · 一")).toEqual(["filled", "working", "empty"]);
    expect(dots("第 2 集 · 二")).toEqual(["empty", "filled", "filled"]);
  });

  it.each([
    ["storyboard_s1", "拆分镜头 · 第 3 集"],
    ["storyboard_s3", "拆分镜头 · 第 3 集"],
    ["characters", "补全角色资料"],
  ])("a running %s call is named after its step, with its episode", (feature, title) => {
    show(project(normalizeStudio({ episodes: [{ id: "e1", index: 3, title: "三" }] })));
    useStudioStore.setState({
      activeTab: "storyboard",
      currentEpisodeId: "e1",
      aiCall: running({ feature, staged: false, steps: [], stepIndex: 0, startedAt: Date.now() }),
    });
    render(<TaskPanel />);
    expect(screen.getByText(title)).toBeInTheDocument();
    expect(screen.queryByText(/AI 任务/)).toBeNull();
  });

  it("a staged run shows its percentage and steps, the waiting clock and the cancel of its kind", () => {
    vi.useFakeTimers({ toFake: ["setInterval", "Date"] });
    vi.setSystemTime(100_000);
    show(
      project(
        normalizeStudio({
          episodes: [{ id: "e1", index: 3, title: "三", script: "【场景1】【场景2】\n【场景3】" }],
        }),
      ),
    );
    useStudioStore.setState({
      activeTab: "storyboard",
      currentEpisodeId: "e1",
      aiCall: running({
        feature: "storyboard",
        staged: true,
        steps: ["一", "二", "三"],
        stepIndex: 1,
        cloud: true,
        startedAt: 100_000,
      }),
    });
    render(<TaskPanel />);
    expect(screen.getByText("拆分镜头 · 第 3 集")).toBeInTheDocument();
    expect(screen.getByText("67%")).toBeInTheDocument();
    expect(screen.getByText("一")).toHaveClass("done");
    expect(screen.getByText("二")).toHaveClass("current");
    expect(screen.getByText("进行中")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(754_000));
    expect(screen.getByText("已发送，等待返回 · 已等待 12:34")).toBeInTheDocument();
    expect(screen.getByTitle("放弃等待（任务可能仍在服务端执行，结果不落库）")).toHaveTextContent(
      "放弃等待",
    );
    expect(document.querySelector('[data-figure="scenes"]')!.textContent).toBe("3");
    act(() => useStudioStore.setState({ aiCall: null, assistantCollapsed: true }));
    expect(screen.getByTitle("展开任务面板")).toHaveTextContent("任务与技能");
    fireEvent.click(screen.getByTitle("展开任务面板"));
    expect(screen.getByText("暂无进行中任务")).toBeInTheDocument();
  });
});

describe("the phone tabs", () => {
  it("switch between the episodes, a tab with its actions and the task panel", () => {
    show(project(normalizeStudio({ pendingSource: { type: "idea", text: "想法" } })));
    const onClick = vi.fn();
    useStudioStore.setState({ headActions: [{ key: "k", label: "导入", onClick }] });
    render(<StudioPhoneTabs />);
    const tab = (label: string) => screen.getByRole("button", { name: label });
    expect(tab("大纲分集").querySelector(".studio-dot")).not.toBeNull();
    expect(screen.queryByText("导入")).toBeNull();
    fireEvent.click(tab("剧本"));
    expect(screen.getByText("先在「分集」页选一集")).toBeInTheDocument();
    fireEvent.click(tab("大纲分集"));
    expect(tab("大纲分集").querySelector(".studio-dot")).toBeNull();
    fireEvent.click(screen.getByText("导入"));
    expect(onClick).toHaveBeenCalled();
    fireEvent.click(tab("分集"));
    expect(screen.getByText("还没有分集")).toBeInTheDocument();
    fireEvent.click(tab("助手"));
    expect(screen.getByText("暂无进行中任务")).toBeInTheDocument();
    expect(screen.queryByTitle("收起")).toBeNull();
  });
});

describe("the studio store", () => {
  const entry = (n: number) => ({ ts: n }) as DebugLogEntry;
  it("keeps no debug log while its switch is off, and the last 200 entries once on", () => {
    localStorage.setItem(DEBUG_LOG_KEY, "0");
    useStudioStore.setState(initialStudioState());
    useStudioStore.getState().pushDebugLog(entry(0));
    expect(useStudioStore.getState().debugLog).toEqual([]);
    useStudioStore.getState().setDebugLogEnabled(true);
    expect(localStorage.getItem(DEBUG_LOG_KEY)).toBe("1");
    for (let i = 1; i <= 201; i++) useStudioStore.getState().pushDebugLog(entry(i));
    const log = useStudioStore.getState().debugLog;
    expect([log.length, log[0].ts, log[199].ts]).toEqual([200, 2, 201]);
  });

  it.each([
    [754, "12:34"],
    [3725, "62:05"],
    [-5, "0:00"],
  ])("elapsedClock of %i s reads %s", (seconds, text) => {
    expect(elapsedClock(0, seconds * 1000)).toBe(text);
  });
});
