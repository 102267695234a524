// The extract-characters dialog against the fake maker's server, with the real stores.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useAppStore } from "../../canvas/model/appStore";
import {
  activeStudio,
  featureCalls,
  signIn,
  storyPage,
  studioFake,
  fakeMakerForFile,
} from "../../tests/support/storyRig";
import { UNTIL } from "../../tests/waits";
import { newCharacter } from "../model/studioMakers";
import { ExtractCharactersBar } from "./ExtractCharacters";

const maker = fakeMakerForFile();
beforeEach(async () => {
  storyPage(maker(), {
    episodes: [
      {
        id: "e1",
        index: 1,
        title: "归来",
        synopsis: "",
        script: "【场景 1】茶餐厅",
        status: "done",
      },
    ],
    assets: { characters: [{ ...newCharacter("林夏"), id: "lin" }] },
  });
  await signIn(maker());
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const toast = () => useAppStore.getState().toast;
const names = () => activeStudio().assets.characters.map((c) => c.name);

async function candidates() {
  render(<ExtractCharactersBar />);
  fireEvent.click(screen.getByRole("button", { name: "从剧本提取人物" }));
  fireEvent.click(screen.getByRole("button", { name: "提取增量人物" }));
  await screen.findByText(/以下 1 个增量人物/, {}, UNTIL);
}

describe("extracting characters", () => {
  it("says why 提取 cannot be pressed while its call is under way", async () => {
    render(<ExtractCharactersBar />);
    fireEvent.click(screen.getByRole("button", { name: "从剧本提取人物" }));
    fireEvent.click(screen.getByRole("button", { name: "提取增量人物" }));
    const busy = await screen.findByRole("button", { name: /提取中/ }, UNTIL);
    expect(busy).toBeDisabled();
    expect(busy).toHaveAttribute("title", "AI 正在生成——这一步完成后才能再点");
    await screen.findByText(/以下 1 个增量人物/, {}, UNTIL);
  });

  it("lists the new names and generates their profiles", async () => {
    await candidates();
    expect(featureCalls(maker(), "extract_characters")[0].context).toEqual(
      expect.objectContaining({
        本集剧本: "第1集《归来》\n【场景 1】茶餐厅",
        已有角色名单: "林夏",
      }),
    );
    expect(screen.getByText("男配 · 微胖，围裙")).toBeInTheDocument();
    // with nothing ticked the button is off and says why, beside it
    const tick = screen.getByRole("checkbox", { name: /老陈/ });
    fireEvent.click(tick);
    expect(screen.getByRole("button", { name: "生成 0 个角色资料" })).toBeDisabled();
    expect(screen.getByRole("note")).toHaveTextContent("至少勾选一个人物再生成");
    fireEvent.click(tick);
    expect(screen.queryByRole("note")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "生成 1 个角色资料" }));
    await waitFor(() => expect(toast()).toBe("人物资料已生成：新增 1 个、补全 0 个"), UNTIL);
    expect(names()).toEqual(["林夏", "老陈"]);
    expect(screen.queryByText("从剧集提取人物")).toBeNull();
  });

  it("a name taken meanwhile, refused as the same person, is sent as （新2）", async () => {
    await candidates();
    act(() =>
      useAppStore.getState().updateStudio((s) => ({
        assets: {
          ...s.assets,
          characters: [...s.assets.characters, newCharacter("老陈"), newCharacter("老陈（新）")],
        },
      })),
    );
    fireEvent.click(screen.getByRole("button", { name: "生成 1 个角色资料" }));
    await screen.findByText(/名单里 「老陈」 与已有角色同名/);
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    await waitFor(() => expect(featureCalls(maker(), "characters")).toHaveLength(1), UNTIL);
    expect(featureCalls(maker(), "characters")[0].context["角色名单"]).toBe("老陈（新2）");
  });

  it("a truncated increment reply shows the unreadable toast and lists nothing", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    studioFake(maker()).scripts.extract_characters = [{ text: '{"characters":[{"name":"老' }];
    render(<ExtractCharactersBar />);
    fireEvent.click(screen.getByRole("button", { name: "从剧本提取人物" }));
    fireEvent.click(screen.getByRole("button", { name: "提取增量人物" }));
    await waitFor(() => expect(toast()).toBe("AI 返回的内容无法解析，请重试"), UNTIL);
    expect(warn).toHaveBeenCalled();
    expect(screen.queryByText(/这一集没有增量人物/)).toBeNull();
    expect(names()).toEqual(["林夏"]);
  });

  it("an unreadable profile reply keeps the dialog and its candidates", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    studioFake(maker()).scripts.characters = [{ text: JSON.stringify({ name: "老陈" }) }];
    await candidates();
    fireEvent.click(screen.getByRole("button", { name: "生成 1 个角色资料" }));
    await waitFor(() => expect(toast()).toBe("AI 返回的内容无法解析，请重试"), UNTIL);
    expect(screen.getByText(/以下 1 个增量人物/)).toBeInTheDocument();
    expect(names()).toEqual(["林夏"]);
  });
});
