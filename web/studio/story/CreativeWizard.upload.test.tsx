// The idea read from a file on the desktop lands in the project that asked for it, even when
// another project is opened while the file is still being read.
import { afterEach, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { desktopPage } from "../../tests/support/storageModes";
import { UNTIL } from "../../tests/waits";

afterEach(() => cleanup());

it("a file still being read when another project is opened becomes the asking project's draft", async () => {
  const shell = desktopPage();
  shell.disk.put("/home/user/docs/想法.txt", "雨夜，旧城来信。");
  const { useAppStore } = await import("../../canvas/model/appStore");
  const { useAccountStore } = await import("../../frame/account/useAccountStore");
  const { normalizeStudio } = await import("../model/studioRecord");
  const { loadCanvas } = await import("../../tests/support/canvasFixture");
  const { CreativeWizard } = await import("./CreativeWizard");
  const { projectId } = loadCanvas();
  const other = {
    ...useAppStore.getState().getActiveProject()!,
    id: "p-other",
    studio: normalizeStudio({}),
  };
  useAppStore.setState((s) => ({ projects: [...s.projects, other] }));
  useAccountStore.setState({ loggedIn: true });

  render(<CreativeWizard />);
  const read = shell.gate("read_file", "想法.txt");
  shell.answerDialogs("/home/user/docs/想法.txt");
  fireEvent.click(screen.getByTitle(/^上传剧本文件/));
  await read.reached;
  useAppStore.setState({ activeProjectId: "p-other" });
  read.release();

  const draftOf = (id: string) =>
    useAppStore.getState().projects.find((p) => p.id === id)!.studio.creativeDraft;
  await waitFor(() => expect(draftOf(projectId)).toBe("雨夜，旧城来信。"), UNTIL);
  expect(draftOf("p-other")).toBe("");
});
