import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useAppStore } from "../model/appStore";
import type { ConflictNotice } from "../model/projectOps";
import { ConflictToasts } from "./ConflictToasts";

afterEach(() => {
  cleanup();
  useAppStore.setState({ conflictCopies: [], viewOnlyProjects: {} });
  vi.restoreAllMocks();
});

const notice = (extra: Partial<ConflictNotice> = {}): ConflictNotice => ({
  id: "k1",
  projectId: "p1",
  file: "canvases/c1.conflict-20260102-030405.json",
  canvasId: "c1",
  canvasName: "画布 1",
  text: "画布「画布 1」在另一端也有修改，对方的版本已另存为 canvases/c1.conflict-20260102-030405.json",
  ...extra,
});

describe("the notices of the other side's kept versions", () => {
  it("shows each until dismissed; a canvas copy offers to open as a canvas, a project-file copy does not", () => {
    useAppStore.setState({
      conflictCopies: [
        notice(),
        notice({ id: "k2", canvasId: null, canvasName: null, text: "项目" }),
      ],
    });
    render(<ConflictToasts />);
    expect(screen.getAllByRole("alert")).toHaveLength(2);
    expect(screen.getAllByText("打开为画布")).toHaveLength(1);
    fireEvent.click(screen.getAllByText("知道了")[0]);
    expect(useAppStore.getState().conflictCopies.map((n) => n.id)).toEqual(["k2"]);
  });

  it("a project-file copy opens to look at, and is restored only after a confirm", async () => {
    const look = vi.fn().mockResolvedValue(undefined);
    const restore = vi.fn().mockResolvedValue(undefined);
    useAppStore.setState({
      conflictCopies: [
        notice({
          id: "k2",
          file: "project.conflict-20260102-030405.json",
          canvasId: null,
          canvasName: null,
          text: "项目",
        }),
      ],
      openConflictCopy: look,
      restoreConflictCopy: restore,
    });
    render(<ConflictToasts />);
    fireEvent.click(screen.getByText("打开查看"));
    expect(look).toHaveBeenCalledWith("k2");
    await waitFor(() => expect(screen.getByText("恢复此版本")).not.toBeDisabled());
    fireEvent.click(screen.getByText("恢复此版本"));
    expect(screen.getByRole("alertdialog")).toBeInTheDocument();
    expect(restore).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("恢复"));
    await waitFor(() => expect(restore).toHaveBeenCalledWith("k2"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("another saver's copy offers neither a canvas nor a project to open", () => {
    useAppStore.setState({
      conflictCopies: [
        notice({ file: "director/scene.conflict-20260102-030405.json", canvasId: null }),
      ],
    });
    render(<ConflictToasts />);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["×", "知道了"]);
  });

  it("says when the project shown is a kept version, and closes it", () => {
    const close = vi.fn();
    useAppStore.setState({
      activeProjectId: "copy1",
      viewOnlyProjects: { copy1: "p1" },
      closeViewOnlyProject: close,
    });
    render(<ConflictToasts />);
    expect(screen.getByRole("status").textContent).toContain("只读");
    fireEvent.click(screen.getByText("关闭"));
    expect(close).toHaveBeenCalledWith("copy1");
  });

  it.each([
    ["its reason", new Error("无法打开另一端的版本：读取失败"), "无法打开另一端的版本：读取失败"],
    ["a word to try again for a failure with no words", new Error(""), "原因不明，请重试"],
  ])("opens the copy through the store, and shows %s when it cannot", async (_, failure, line) => {
    const open = vi.fn().mockRejectedValueOnce(failure);
    useAppStore.setState({ conflictCopies: [notice()], openConflictCopy: open });
    render(<ConflictToasts />);
    fireEvent.click(screen.getByText("打开为画布"));
    expect(open).toHaveBeenCalledWith("k1");
    await waitFor(() => expect(screen.getByText(line)).toBeInTheDocument());
    expect(screen.getByText("打开为画布")).not.toBeDisabled();
  });
});
