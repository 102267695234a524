// The script tab against the fake maker's server: writing with the ratio dialog, preview,
// apply, finalize, edits back to draft, and the extraction into the library.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useAppStore } from "../../canvas/model/appStore";
import {
  activeStudio,
  featureCalls,
  signIn,
  storyPage,
  studioFake,
  fakeMakerForFile,
  pressHead,
} from "../../tests/support/storyRig";
import { UNTIL } from "../../tests/waits";
import { installFieldHistory } from "../../frame/fieldHistory";
import { newCharacter } from "../model/studioMakers";
import { useStudioStore } from "../studioStore";
import { ScriptPage } from "./ScriptPage";

const maker = fakeMakerForFile();

const complete = {
  ...newCharacter("林夏"),
  id: "lin",
  role: "女主角",
  gender: "女",
  appearance: "短发",
  personality: "倔",
};
const partial = { ...newCharacter("周野"), id: "zhou", role: "男主角" };

beforeEach(async () => {
  storyPage(maker(), {
    outline: { text: "主线：旧案", logline: "旧案", synopsis: "", characters: [] },
    projectConfig: { aspectRatio: "16:9" },
    episodes: [
      { id: "e1", index: 1, title: "归来", synopsis: "她回来了", script: "", status: "draft" },
      { id: "e2", index: 2, title: "旧案", synopsis: "", script: "【场景 1】警局", status: "done" },
    ],
    assets: { characters: [complete, partial], scenes: [{ name: "警局", description: "" }] },
  });
  await signIn(maker());
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const toast = () => useAppStore.getState().toast;
const idle = () => waitFor(() => expect(useStudioStore.getState().aiCall).toBeNull(), UNTIL);
const episode = (id: string) => activeStudio().episodes.find((e) => e.id === id)!;

describe("writing a script", () => {
  it("the ratio goes only into the context; preview, apply keeps the status, finalize", async () => {
    render(<ScriptPage episodeId="e1" />);
    pressHead("regen");
    fireEvent.click(await screen.findByRole("button", { name: "确定" }));
    await idle();
    const ctx = featureCalls(maker(), "script")[0].context;
    expect(ctx["该集大纲"]).toBe("第1集《归来》\n她回来了");
    expect(ctx["项目设定"]).toBe("故事大纲：主线：旧案；画面比例 16:9");
    expect(ctx["角色设定"]).toMatch(
      /^- 林夏（.+）\n- 周野（.+）\n（台词\/行为必须符合上述人设，角色名不要改名）$/,
    );
    expect(ctx["场景设定"]).toBe("- 警局");
    expect(ctx["现有剧本"]).toBeUndefined();
    expect(await screen.findByText("场景 1 旧城街口 夜")).toBeInTheDocument();
    expect(episode("e1").script).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "应用剧本" }));
    expect(toast()).toBe("剧本已应用");
    expect(episode("e1").script).toMatch(/^【场景 1】旧城街口 夜/);
    expect(episode("e1").status).toBe("draft");
    expect(activeStudio().projectConfig.aspectRatio).toBe("16:9");
    fireEvent.click(screen.getByRole("button", { name: "确认定稿" }));
    expect(episode("e1").status).toBe("done");
    expect(screen.getByText("本集已定稿")).toBeInTheDocument();
  });

  it("a written script waits in the episode's record: a new page (a restart) shows it, 放弃 drops it", async () => {
    const first = render(<ScriptPage episodeId="e1" />);
    pressHead("regen");
    fireEvent.click(await screen.findByRole("button", { name: "确定" }));
    await idle();
    expect(episode("e1").scriptReply).toMatch(/旧城街口/);
    first.unmount();
    // the page's copy is gone with the page: the record's still shows as the preview
    act(() => useStudioStore.getState().setAiResult(null));
    render(<ScriptPage episodeId="e1" />);
    expect(await screen.findByText("场景 1 旧城街口 夜")).toBeInTheDocument();
    expect(episode("e1").script).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "放弃" }));
    expect(episode("e1").scriptReply).toBeUndefined();
    expect(screen.queryByText("场景 1 旧城街口 夜")).toBeNull();
  });

  it("the script model is told what the outline and the profile say of each character", async () => {
    act(() =>
      useAppStore.getState().updateStudio((s) => ({
        outline: {
          ...s.outline,
          characters: [
            { name: "周野", role: "男主角", look: "高个，旧皮夹克", anchor: "左眉疤" },
            { name: "阿岚", role: "女配", look: "长发", anchor: "" },
          ],
        },
        assets: {
          ...s.assets,
          characters: [
            ...s.assets.characters,
            { ...newCharacter("阿岚", "女配；长发"), id: "lan" },
          ],
        },
      })),
    );
    render(<ScriptPage episodeId="e1" />);
    pressHead("regen");
    fireEvent.click(await screen.findByRole("button", { name: "确定" }));
    await idle();
    const lines = String(featureCalls(maker(), "script")[0].context["角色设定"]).split("\n");
    expect(lines.slice(0, 3)).toEqual([
      "- 林夏（女性，女主角，外形：短发，性格与背景：倔）",
      "- 周野（男主角；高个，旧皮夹克；视觉锚点：左眉疤）",
      "- 阿岚（女配；长发）",
    ]);
  });

  it("the canvas mirror of the script follows the user's edits", async () => {
    render(<ScriptPage episodeId="e1" />);
    pressHead("regen");
    fireEvent.click(await screen.findByRole("button", { name: "确定" }));
    fireEvent.click(await screen.findByRole("button", { name: "应用剧本" }, UNTIL));
    const mirror = () => {
      const pair = (activeStudio().pipelineNodes.script as Record<string, { outputId: string }>).e1;
      return useAppStore
        .getState()
        .getActiveCanvas()!
        .nodes.find((n) => n.id === pair.outputId)!.params.text;
    };
    expect(mirror()).toBe(episode("e1").script);
    const edited = `${episode("e1").script}\n林夏转身离开。`;
    fireEvent.change(screen.getByLabelText("场景"), { target: { value: edited } });
    expect(episode("e1").script).toBe(edited);
    expect(mirror()).toBe(edited);
  });

  it("an unreadable reply shows the notice in place of the text; nothing changes", async () => {
    studioFake(maker()).scripts.script = [{ text: JSON.stringify({ no: 1, heading: "半截" }) }];
    render(<ScriptPage episodeId="e1" />);
    pressHead("regen");
    fireEvent.click(await screen.findByRole("button", { name: "确定" }));
    await screen.findByText("AI 返回的内容无法解析，请点上方「生成剧本」重试", {}, UNTIL);
    expect(screen.queryByRole("button", { name: "应用剧本" })).toBeNull();
    expect(episode("e1").script).toBe("");
  });

  it("a cut-off reply to 重新生成剧本 keeps the final script shown and editable, and names that button", async () => {
    studioFake(maker()).scripts.script = [{ text: '{"scenes":[{"no":1,"heading":"半' }];
    render(<ScriptPage episodeId="e2" />);
    expect(useStudioStore.getState().headActions[0].label).toBe("重新生成剧本");
    pressHead("regen");
    fireEvent.click(await screen.findByRole("button", { name: "确定" }));
    const notice = await screen.findByRole("alert", {}, UNTIL);
    expect(notice).toHaveTextContent("下方仍是你原来的剧本；可点上方「重新生成剧本」再试");
    expect(screen.getByLabelText("场景")).toHaveValue("【场景 1】警局");
    expect(episode("e2")).toMatchObject({ script: "【场景 1】警局", status: "done" });
    fireEvent.click(within(notice).getByRole("button", { name: "知道了" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByLabelText("场景")).toHaveValue("【场景 1】警局");
  });

  it("an edit returns a final episode to draft and out of the extraction", async () => {
    render(<ScriptPage episodeId="e2" />);
    fireEvent.change(screen.getByLabelText("场景"), { target: { value: "【场景 1】警局 夜" } });
    expect(episode("e2").status).toBe("draft");
    pressHead("next-assets");
    expect(toast()).toBe("剧本确认定稿后才能推进资产——点正文下方的「确认定稿」");
    expect(featureCalls(maker(), "extract_scenes")).toEqual([]);
  });
});

describe("the script's typing history", () => {
  /** Types at the end as the web view does: beforeinput, the new value, input. */
  const typeAtEnd = (field: HTMLTextAreaElement, text: string) => {
    const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    field.focus();
    for (const ch of text) {
      const init = { bubbles: true, inputType: "insertText", data: ch };
      field.dispatchEvent(new InputEvent("beforeinput", { ...init, cancelable: true }));
      act(() => {
        set.call(field, field.value + ch);
        field.dispatchEvent(new InputEvent("input", init));
      });
    }
  };
  const undo = (field: HTMLElement) => {
    field.focus();
    act(() => {
      field.dispatchEvent(
        new KeyboardEvent("keydown", { key: "z", code: "KeyZ", ctrlKey: true, bubbles: true }),
      );
    });
  };

  it("is the episode's: Ctrl+Z in the next episode's script never writes the last one's", () => {
    const editing = installFieldHistory();
    try {
      const view = render(<ScriptPage episodeId="e1" />);
      const field = screen.getByLabelText("场景") as HTMLTextAreaElement;
      typeAtEnd(field, "第一集");
      expect(episode("e1").script).toBe("第一集");
      view.rerender(<ScriptPage episodeId="e2" />);
      expect(screen.getByLabelText("场景")).toBe(field);
      undo(field);
      expect([episode("e1").script, episode("e2").script]).toEqual(["第一集", "【场景 1】警局"]);
      view.rerender(<ScriptPage episodeId="e1" />);
      undo(field);
      expect([episode("e1").script, episode("e2").script]).toEqual(["", "【场景 1】警局"]);
    } finally {
      editing.stop();
    }
  });
});

describe("extraction", () => {
  it("the confirm dialog lists complete characters unticked; the profiles fill the ticked ones", async () => {
    useAppStore
      .getState()
      .updateStudio(() => ({ setting: { genre: "悬疑", era: "当代" } as never }));
    render(<ScriptPage episodeId="e2" />);
    pressHead("next-assets");
    await screen.findByText("确认资产", {}, UNTIL);
    const ctx = featureCalls(maker(), "extract_scenes")[0].context;
    expect(ctx["剧本"]).toBe("第2集《旧案》\n【场景 1】警局");
    expect(ctx["已有场景名单"]).toBe("警局");
    expect(ctx["已有人物名单"]).toBe("林夏、周野");
    expect(ctx["已有道具名单"]).toBeUndefined();
    expect((screen.getByLabelText("林夏") as HTMLInputElement).checked).toBe(false);
    expect(screen.getByText("档案已全")).toBeInTheDocument();
    expect((screen.getByLabelText("周野") as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "确认入库（4）" }));
    await waitFor(() => expect(toast()).toBe("角色档案已补全（2 人），资产就绪"), UNTIL);
    expect(featureCalls(maker(), "characters")[0].context).toEqual({
      故事大纲: "主线：旧案",
      角色名单: "周野、老陈",
      故事设定卡: "题材：悬疑；年代：当代",
      创作类型: "drama",
      生成方式: "frame",
    });
    const s = activeStudio();
    expect(s.assets.scenes.map((x) => x.name)).toEqual(["警局", "旧城街口"]);
    expect(s.assets.props.map((x) => x.name)).toEqual(["红伞"]);
    const zhou = s.assets.characters.find((c) => c.id === "zhou")!;
    expect([zhou.role, zhou.gender, zhou.personality]).toEqual(["男主角", "男", "周野的性格"]);
    expect(s.assets.characters.find((c) => c.id === "lin")).toEqual(
      expect.objectContaining({ personality: "倔", imagePrompt: "" }),
    );
    expect(useStudioStore.getState().activeTab).toBe("assets");
  });

  it("scenes alone are added without a profile call", async () => {
    render(<ScriptPage episodeId="e2" />);
    pressHead("next-assets");
    await screen.findByText("确认资产", {}, UNTIL);
    for (const name of ["周野", "老陈", "红伞"]) fireEvent.click(screen.getByLabelText(name));
    fireEvent.click(screen.getByRole("button", { name: "确认入库（1）" }));
    expect(toast()).toBe("资产已就绪：新增场景 1、道具 0、人物 0");
    expect(featureCalls(maker(), "characters")).toEqual([]);
    expect(activeStudio().assets.scenes.map((x) => x.name)).toEqual(["警局", "旧城街口"]);
  });

  it("a truncated extraction reply shows the unreadable toast and leaves the library", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const before = JSON.stringify(activeStudio().assets);
    studioFake(maker()).scripts.extract_scenes = [
      { text: '{"scenes":[{"name":"旧城街口","desc":"雨夜"}],"props":[{"name":"红' },
    ];
    render(<ScriptPage episodeId="e2" />);
    pressHead("next-assets");
    await waitFor(() => expect(toast()).toBe("AI 返回的内容无法解析，请重试"), UNTIL);
    expect(warn).toHaveBeenCalled();
    expect(screen.queryByText("确认资产")).toBeNull();
    expect(JSON.stringify(activeStudio().assets)).toBe(before);
  });
});
