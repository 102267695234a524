// The film page on the real stores: its head, rows, review drawer and the copied shot list.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useAppStore } from "../../canvas/model/appStore";
import { loadCanvas } from "../../tests/support/canvasFixture";
import { UNTIL } from "../../tests/waits";
import { normalizeStudio } from "../model/studioRecord";
import { initialStudioState, useStudioStore } from "../studioStore";
import { FilmPage } from "./FilmPage";

let clipboard: string[] = [];
let refuse = false;
beforeEach(() => {
  clipboard = [];
  refuse = false;
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: {
      writeText: async (text: string) => {
        if (refuse) throw new Error("denied");
        clipboard.push(text);
      },
    },
  });
  document.execCommand = () => false;
  const { projectId } = loadCanvas();
  useAppStore.setState((s) => ({
    projects: s.projects.map((p) =>
      p.id === projectId
        ? {
            ...p,
            studio: normalizeStudio({
              episodes: [
                { id: "e1", index: 1, title: "开端", script: "写好了", status: "done" },
                { id: "e2", index: 2, title: "空白", script: " ", status: "done" },
              ],
              shots: [
                { id: "b", episodeId: "e1", index: 2, description: "远景" },
                {
                  id: "a",
                  episodeId: "e1",
                  index: 1,
                  duration: 2.25,
                  shotType: "特写",
                  utterances: [{ text: "来了" }],
                  refs: ["f.png"],
                },
              ],
            }),
          }
        : p,
    ),
  }));
  useStudioStore.setState({ ...initialStudioState(), activeTab: "film", currentEpisodeId: "e1" });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("film page", () => {
  it("shows the episode's shots in order with their tags", () => {
    const { container } = render(<FilmPage />);
    expect(screen.getByText("第 1 集 · 成片")).toBeInTheDocument();
    expect(
      screen.getByText("2 个镜头 · 总时长 2.3s · 已出图 1/2 · 已成片 0/2 · 有配音 0/2"),
    ).toBeInTheDocument();
    const rows = [...container.querySelectorAll(".film-row")];
    expect(rows.map((r) => r.getAttribute("data-shot"))).toEqual(["S01", "S02"]);
    expect(rows[0].textContent).toContain("来了");
    expect(rows[0].textContent).toContain("特写已出图缺成片");
    expect(rows[1].textContent).toContain("远景");
    expect(rows[1].textContent).toContain("镜头缺首帧缺成片");
    expect(screen.getAllByText("未出片")).toHaveLength(2);
  });

  it("copies the shot list, and says so when the clipboard refuses", async () => {
    render(<FilmPage />);
    fireEvent.click(screen.getByRole("button", { name: "复制镜头清单" }));
    await waitFor(() => expect(clipboard).toHaveLength(1), UNTIL);
    expect(clipboard[0].split("\n").slice(0, 5)).toEqual([
      "第 1 集 开端",
      "镜头 2 个 · 总时长 2.3s",
      "",
      "S01  2.25s",
      "  画面：",
    ]);
    expect(useAppStore.getState().toast).toBe("镜头清单已复制，可直接粘给剪映/剪辑");
    refuse = true;
    fireEvent.click(screen.getByRole("button", { name: "复制镜头清单" }));
    await waitFor(() => expect(useAppStore.getState().toast).toBe("复制失败，请手动选择"), UNTIL);
  });

  it("the review drawer marks a done episode with a blank script as not final", () => {
    const { container } = render(<FilmPage />);
    fireEvent.click(screen.getByRole("button", { name: "复盘" }));
    const rows = [...container.querySelectorAll(".film-progress")].map((r) => r.textContent);
    expect(rows).toEqual([
      "第 1 集 开端2 镜 · 图 1 · 片 0 · 音 0已定稿",
      "第 2 集 空白0 镜 · 图 0 · 片 0 · 音 0未定稿",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "收起复盘" }));
    expect(container.querySelector(".film-review")).toBeNull();
  });

  it.each<[string, Record<string, unknown>, string, Record<string, unknown>, string]>([
    [
      "a frame",
      { refs: ["https://img.example/f.png"] },
      "首帧未存入项目",
      { refs: ["f.png"] },
      "已出图",
    ],
    [
      "a clip",
      { refs: ["f.png"], versions: [{ p: "https://clips.example/v.mp4", t: 1 }] },
      "未存入项目",
      { versions: [{ p: "assets/v.mp4", t: 1 }] },
      "已成片",
    ],
    [
      "a line reading",
      { refs: ["f.png"], audioPath: "https://voice.example/a.mp3" },
      "配音未存入项目",
      { audioPath: "assets/a.mp3" },
      "配音",
    ],
  ])(
    "%s still on the provider's address is tagged 未存入项目 until it is stored",
    (_, on, tag, stored, done) => {
      const put = (fields: Record<string, unknown>) =>
        act(() =>
          useAppStore.getState().updateStudio((s) => ({
            shots: s.shots.map((x) => (x.id === "b" ? { ...x, ...fields } : x)),
          })),
        );
      put(on);
      const { container } = render(<FilmPage />);
      const tags = () =>
        [...container.querySelectorAll('[data-shot="S02"] .lib-tag')].map((t) => [
          t.textContent,
          t.classList.contains("ok"),
        ]);
      expect(tags()).toContainEqual([tag, false]);
      expect(tags().map(([text]) => text)).not.toContain(done);
      put(stored);
      expect(tags()).toContainEqual([done, true]);
      expect(
        tags()
          .map(([text]) => text)
          .filter((t) => String(t).includes("未存入项目")),
      ).toEqual([]);
    },
  );

  it("without a current episode asks for one", () => {
    useStudioStore.setState({ currentEpisodeId: null });
    render(<FilmPage />);
    expect(screen.getByText("先选一集")).toBeInTheDocument();
  });
});
