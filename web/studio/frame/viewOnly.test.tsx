// A version opened only to look at shows the studio as it is and takes no input anywhere in it:
// the pages' fields, the dialogs they open and the buttons that write or ask the AI.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { VIEW_ONLY_TEXTS } from "../../canvas/model/actionTexts";
import { useAppStore } from "../../canvas/model/appStore";
import { registerStudioTabs } from "../../tests/support/studioTabs";
import { fakeMakerForFile, signIn, storyPage } from "../../tests/support/storyRig";
import { UNTIL } from "../../tests/waits";
import { newCharacter } from "../model/studioMakers";
import { useStudioStore } from "../studioStore";
import { StudioPage } from "./StudioPage";
import { TaskPanel } from "./TaskPanel";

const maker = fakeMakerForFile();
const reason = VIEW_ONLY_TEXTS.reason;

beforeAll(() => registerStudioTabs());
beforeEach(async () => {
  storyPage(maker(), {
    outline: { text: "主线：旧案", logline: "旧案", synopsis: "她回来了", characters: [] },
    episodes: [
      {
        id: "e1",
        index: 1,
        title: "归来",
        synopsis: "她回来了",
        script: "【场景 1】警局",
        status: "draft",
      },
    ],
    assets: { characters: [{ ...newCharacter("林夏"), id: "lin", role: "女主角" }] },
  });
  await signIn(maker());
});
afterEach(() => cleanup());

function open(viewOnly: boolean, tab: string) {
  const id = useAppStore.getState().activeProjectId!;
  useAppStore.setState({ viewOnlyProjects: viewOnly ? { [id]: "real" } : {} });
  render(<StudioPage />);
  act(() => {
    useStudioStore.getState().setActiveTab(tab);
    useStudioStore.getState().setCurrentEpisode("e1");
  });
}
const fields = (root: ParentNode) => [
  ...root.querySelectorAll<HTMLElement>("input, textarea, select"),
];
const bodyFields = () => fields(document.querySelector(".studio-body")!);

describe("a version opened only to look at", () => {
  it.each([
    [true, "只读查看：这里不会开始任务"],
    [false, "在上方点「生成」开始"],
  ])("the task panel's empty text fits the page (view only: %s)", (viewOnly, text) => {
    const id = useAppStore.getState().activeProjectId!;
    useAppStore.setState({ viewOnlyProjects: viewOnly ? { [id]: "real" } : {} });
    render(<TaskPanel forceExpanded />);
    expect(document.body.textContent).toContain(text);
  });

  it.each(["outline", "script", "assets", "storyboard"])(
    "locks every field and button of the %s page, with the reason as tooltip",
    (tab) => {
      open(true, tab);
      const lock = document.querySelector(".studio-body fieldset")!;
      expect([lock.matches(":disabled"), lock.getAttribute("title")]).toEqual([true, reason]);
      const controls = [...bodyFields(), ...document.querySelectorAll(".studio-body button")];
      expect(controls.length).toBeGreaterThan(0);
      for (const el of controls) expect(el).toBeDisabled();
    },
  );

  it.each([false, true])(
    "the script page's generate button and the new episode follow the lock (view only: %s)",
    async (viewOnly) => {
      open(viewOnly, "script");
      const regen = (await screen.findByRole(
        "button",
        { name: "重新生成剧本" },
        UNTIL,
      )) as HTMLButtonElement;
      const add = document.querySelector<HTMLButtonElement>(".studio-ep-add")!;
      expect([regen.disabled, add.disabled]).toEqual([viewOnly, viewOnly]);
      if (viewOnly) expect([regen.title, add.title]).toEqual([reason, reason]);
      // moving between steps and episodes only looks, and stays on
      expect(document.querySelector<HTMLButtonElement>(".studio-step")!.disabled).toBe(false);
      expect(document.querySelector<HTMLButtonElement>(".studio-ep")!.disabled).toBe(false);
      if (!viewOnly) for (const el of bodyFields()) expect(el).not.toBeDisabled();
    },
  );

  it.each([false, true])(
    "a dialog opened from a page, drawn outside it, is locked the same way (view only: %s)",
    async (viewOnly) => {
      open(viewOnly, "assets");
      fireEvent.click(document.querySelector(".lib-card[data-character='lin']")!);
      const dialog = await screen.findByRole("dialog", {}, UNTIL);
      expect(dialog.closest(".studio-body")).toBeNull();
      const inside = fields(dialog);
      expect(inside.length).toBeGreaterThan(0);
      for (const el of inside)
        if (viewOnly) expect(el).toBeDisabled();
        else expect(el).not.toBeDisabled();
      // closing the dialog still works
      const close = dialog.querySelector<HTMLButtonElement>(".ui-modal-close")!;
      expect(close.disabled).toBe(false);
      fireEvent.click(close);
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull(), UNTIL);
    },
  );
});
