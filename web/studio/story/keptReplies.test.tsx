// A story step's answer that lands while another page is shown, or another project is open: it
// is kept in the record of the project that asked, a close's 等待完成 writes it, and its page
// takes it, or offers it until the user answers it, when opened, also after the restart.
// Against the fake maker's server.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useAppStore } from "../../canvas/model/appStore";
import { createCloseFlow, setCloseAction } from "../../frame/closeFlow";
import { paidCallsInFlight, resetPaidCalls, whenNoPaidCalls } from "../../frame/paidCalls";
import {
  activeStudio,
  fakeMakerForFile,
  featureCalls,
  openSecondProject,
  signIn,
  storyPage,
} from "../../tests/support/storyRig";
import { UNTIL } from "../../tests/waits";
import { StudioTabBody } from "../frame/StudioTabBody";
import { registerStudioTab } from "../frame/tabRegistry";
import { newCharacter } from "../model/studioMakers";
import { normalizeStudio } from "../model/studioRecord";
import type { Studio } from "../model/studioTypes";
import { initialStudioState, useStudioStore } from "../studioStore";
import { requestEpisodePlan } from "./episodeActions";
import { CreativeWizard } from "./CreativeWizard";
import { ExtractCharactersBar } from "./ExtractCharacters";
import { OutlinePage } from "./OutlinePage";
import { outlineModel, requestCharacterProfiles, requestOutline } from "./outlineActions";
import { ScriptPage } from "./ScriptPage";
import { requestProposals } from "./wizardCommands";

const maker = fakeMakerForFile();
let unregister: () => void = () => {};

const STORY = {
  pendingSource: { type: "idea", text: "雨夜旧案" },
  projectConfig: { episodeCount: 2 },
  episodes: [
    { id: "e1", index: 1, title: "旧案", synopsis: "", script: "【场景 1】警局", status: "done" },
  ],
  assets: { characters: [{ ...newCharacter("周野"), id: "zhou", role: "男主角" }] },
};

beforeEach(async () => {
  storyPage(maker(), STORY);
  await signIn(maker());
  setCloseAction("exit");
  const offs = [
    registerStudioTab("outline", OutlinePage),
    registerStudioTab("script", ScriptPage),
    registerStudioTab("creative", CreativeWizard),
    registerStudioTab("assets", ExtractCharactersBar),
    // a page of its own, shown while the answers land
    registerStudioTab("film", () => <div>成片页</div>),
  ];
  unregister = () => offs.forEach((off) => off());
});
afterEach(() => {
  cleanup();
  unregister();
  resetPaidCalls();
  vi.restoreAllMocks();
});

const show = (tab: string) =>
  act(() => useStudioStore.setState({ activeTab: tab, currentEpisodeId: "e1" }));
const head = (key: string) => useStudioStore.getState().headActions.find((a) => a.key === key)!;

/**
 * The user closes the program while the call runs and answers 等待完成: what the close wrote,
 * read back the way the next start reads "project.json".
 */
async function closeAfterWaiting(): Promise<Studio> {
  const projectId = useAppStore.getState().activeProjectId;
  let written = "";
  let closed = false;
  const flow = createCloseFlow({
    flush: async () => {
      const p = useAppStore.getState().projects.find((x) => x.id === projectId);
      written = JSON.stringify(p?.studio);
    },
    writing: () => null,
    hide: async () => {},
    destroy: async () => void (closed = true),
    running: paidCallsInFlight,
    whenIdle: whenNoPaidCalls,
    confirm: async () => false,
  });
  expect(paidCallsInFlight()).toBe(1);
  await flow.onCloseRequested();
  await waitFor(() => expect(closed).toBe(true), UNTIL);
  return normalizeStudio(JSON.parse(written));
}

/** The program starts again on that record: nothing of the last page is in memory. */
function restart(record: Studio) {
  cleanup();
  act(() => {
    useAppStore.setState((s) => ({
      projects: s.projects.map((p) => (p.id === s.activeProjectId ? { ...p, studio: record } : p)),
    }));
    useStudioStore.setState(initialStudioState());
  });
}

const ask = async () => true;

interface Row {
  kind: string;
  /** Starts the call from its page. */
  start: () => void;
  /** The page it is asked on and shown on. */
  page: "outline" | "script";
  /** What the answer is, taken as the user would have it, in the record. */
  taken: (s: Studio) => unknown;
  want: unknown;
  /** What the page shows of it once opened. */
  shows: RegExp;
}

const ROWS: Row[] = [
  {
    kind: "the outline",
    page: "outline",
    start: () => void requestOutline(outlineModel()!, ask),
    taken: (s) => s.outline.logline,
    want: "她在雨夜回到旧城，揭开十年前的旧案",
    shows: /^整剧大纲$/,
  },
  {
    kind: "the episode plan",
    page: "outline",
    start: () =>
      requestEpisodePlan(
        { ...activeStudio(), outline: { ...activeStudio().outline, text: "主线：旧案" } },
        outlineModel()!,
      ),
    taken: (s) => s.episodes.map((e) => e.title),
    want: ["第1章", "第2章"],
    shows: /^分集/,
  },
  {
    kind: "the character profiles",
    page: "outline",
    start: () => requestCharacterProfiles(["周野"]),
    taken: (s) => s.assets.characters.map((c) => [c.name, c.personality]),
    want: [["周野", "周野的性格"]],
    shows: /周野的性格/,
  },
];

describe("an answer that lands while another page is shown", () => {
  it.each(ROWS)(
    "$kind is in the record 等待完成 wrote, and its page has it after the restart",
    async (row) => {
      show(row.page);
      render(<StudioTabBody />);
      act(() => {
        row.start();
        useStudioStore.setState({ activeTab: "film" });
      });
      const saved = await closeAfterWaiting();
      restart(saved);
      show(row.page);
      render(<StudioTabBody />);
      await waitFor(() => expect(row.taken(activeStudio())).toEqual(row.want), UNTIL);
      expect(screen.getAllByText(row.shows).length).toBeGreaterThan(0);
      // taken once: the kept answer is gone from the record
      expect(JSON.stringify(activeStudio())).not.toMatch(/keptReplies/);
    },
  );
});

interface Preview {
  kind: string;
  feature: string;
  page: "creative" | "script" | "assets";
  /** What the user opens on the page first. */
  open?: () => void;
  start: () => void;
  shows: string | RegExp;
  /** The user's answer on the page, and what it left in the record. */
  answer: () => void;
  answered: (s: Studio) => unknown;
  want: unknown;
}

const click = (name: string | RegExp) =>
  fireEvent.click(screen.getAllByRole("button", { name })[0]);
const PREVIEWS: Preview[] = [
  {
    kind: "the idea's proposals",
    feature: "idea",
    page: "creative",
    start: () => {
      useAppStore.getState().updateStudio(() => ({ creativeStep: 1 }));
      requestProposals();
    },
    shows: "雨夜旧案·方向甲",
    answer: () => click("选定这个方向"),
    answered: (s) => s.proposal?.title,
    want: "雨夜旧案·方向甲",
  },
  {
    kind: "the script's extraction",
    feature: "extract_scenes",
    page: "script",
    start: () => head("next-assets").onClick(),
    shows: "确认资产",
    answer: () => click("取消"),
    answered: (s) => s.assets.scenes.length,
    want: 0,
  },
  {
    kind: "the library's extraction",
    feature: "extract_characters",
    page: "assets",
    open: () => click("从剧本提取人物"),
    start: () => click("提取增量人物"),
    shows: /以下 1 个增量人物/,
    answer: () => fireEvent.click(screen.getByTitle("关闭")),
    answered: (s) => s.assets.characters.map((c) => c.name),
    want: ["周野"],
  },
];

describe("an answer the user still has to choose from, landing while another page is shown", () => {
  it.each(PREVIEWS)("$kind is on its page after the restart, until it is answered", async (row) => {
    show(row.page);
    render(<StudioTabBody />);
    row.open?.();
    act(() => {
      row.start();
      useStudioStore.setState({ activeTab: "film" });
    });
    restart(await closeAfterWaiting());
    show(row.page);
    render(<StudioTabBody />);
    expect(await screen.findByText(row.shows, {}, UNTIL)).toBeInTheDocument();
    // a restart with it on screen shows it again
    restart(normalizeStudio(JSON.parse(JSON.stringify(activeStudio()))));
    show(row.page);
    render(<StudioTabBody />);
    expect(await screen.findByText(row.shows, {}, UNTIL)).toBeInTheDocument();
    act(() => row.answer());
    expect(screen.queryByText(row.shows)).toBeNull();
    expect(row.answered(activeStudio())).toEqual(row.want);
    restart(normalizeStudio(JSON.parse(JSON.stringify(activeStudio()))));
    show(row.page);
    render(<StudioTabBody />);
    expect(screen.queryByText(row.shows)).toBeNull();
    expect(JSON.stringify(activeStudio())).not.toMatch(/keptReplies/);
    // paid for once
    expect(featureCalls(maker(), row.feature)).toHaveLength(1);
  });
});

describe("an answer for a project left meanwhile", () => {
  it("is kept in the project that asked, and shown there when it is opened again", async () => {
    const first = useAppStore.getState().activeProjectId!;
    show("outline");
    render(<StudioTabBody />);
    act(() => void requestOutline(outlineModel()!, ask));
    act(() => void openSecondProject({}));
    await waitFor(() => expect(paidCallsInFlight()).toBe(0), UNTIL);
    const other = useAppStore.getState().projects.find((p) => p.id !== first)!;
    expect((other.studio as Studio).outline.text).toBe("");
    act(() => {
      useAppStore.getState().openProject(first);
      useStudioStore.getState().resetForProject();
    });
    show("outline");
    await waitFor(
      () => expect(activeStudio().outline.logline).toBe("她在雨夜回到旧城，揭开十年前的旧案"),
      UNTIL,
    );
  });
});
