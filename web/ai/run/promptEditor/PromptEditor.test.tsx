import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createRef } from "react";
import { useAppStore } from "../../../canvas/model/appStore";
import type { SkillCard } from "../../catalogue/plugins/matching";
import { PromptEditor, type PromptEditorHandle, type PromptEditorProps } from "./PromptEditor";
import type { PanelRef } from "./refKinds";
import { RefThumb } from "./RefThumb";
import { makeRefChip, resolveChipThumbs } from "./chips";

const HOSTILE = "<img src=x onerror=alert(1)>";
const refs: PanelRef[] = [
  { kind: "image", n: 1, perType: 1, src: "assets/a.png", name: "猫" },
  { kind: "image", n: 2, perType: 2, src: "assets/b.png", name: HOSTILE },
];
const skills: SkillCard[] = [
  { pluginId: "p-fj", name: "分镜", description: "拆镜头", keywords: ["镜头"], appliesTo: [] },
];
const dialect = { image: "图{n}" };

let writes: string[];
beforeEach(() => {
  writes = [];
  useAppStore.setState({
    updateNode: (_id: string, patch: { prompt?: string }) => void writes.push(patch.prompt ?? ""),
  } as never);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function mount(extra: Partial<PromptEditorProps> = {}) {
  const handle = createRef<PromptEditorHandle>();
  const onPreview = vi.fn();
  const view = render(
    <PromptEditor
      nodeId="n1"
      prompt=""
      refs={refs}
      skills={skills}
      skillNames={skills.map((s) => s.name)}
      dialect={dialect}
      onPreview={onPreview}
      ref={handle}
      {...extra}
    />,
  );
  const el = view.container.querySelector<HTMLDivElement>(".gs-prompt-ce")!;
  return { el, handle, onPreview, view };
}

/** Types text the way the web view would: into a text node at the end, caret after it. */
function type(el: HTMLElement, text: string) {
  el.focus();
  let last = el.lastChild;
  if (!last || last.nodeType !== 3) last = el.appendChild(document.createTextNode(""));
  (last as Text).appendData(text);
  const r = document.createRange();
  r.setStart(last, (last as Text).length);
  r.collapse(true);
  document.getSelection()!.removeAllRanges();
  document.getSelection()!.addRange(r);
  fireEvent.input(el);
}

const tokens = (el: HTMLElement) =>
  [...el.querySelectorAll(".gs-chip")].map((c) => c.getAttribute("data-token"));

describe("PromptEditor", () => {
  it("draws the stored prompt with chips; a hostile name is text only", () => {
    const { el } = mount({ prompt: `看@1和@2 /分镜\n@9` });
    expect(tokens(el)).toEqual(["@1", "@2", "/分镜", "@9"]);
    expect(screen.getByText(HOSTILE)).toHaveClass("gs-chip-name");
    expect(el.querySelectorAll("img")).toHaveLength(2);
    expect(el.querySelector("[onerror]")).toBeNull();
    expect(el).not.toHaveClass("is-empty");
    expect(el.getAttribute("data-placeholder")).toBe("输入提示词，描述你想生成的内容…");
  });

  it("an empty prompt is marked empty, with the audio placeholder for an audio node", () => {
    const { el } = mount({ isAudio: true });
    expect(el).toHaveClass("is-empty");
    expect(el.getAttribute("data-placeholder")).toBe("输入台词，要合成的文本…");
  });

  it("@ and a choice make a chip and write the prompt", () => {
    const { el } = mount();
    type(el, "看@");
    expect(writes.at(-1)).toBe("看@");
    const items = screen.getAllByRole("button", { name: /@\d · |引用第/ });
    expect(items.map((b) => b.getAttribute("title"))).toEqual(["@1 · 猫", `@2 · ${HOSTILE}`]);
    fireEvent.click(items[1]);
    expect(document.querySelector(".gs-at-pick")).toBeNull();
    expect(tokens(el)).toEqual(["@2"]);
    expect(writes.at(-1)).toBe("看@2 ");
  });

  it.each([
    { name: "without a dialect", props: { dialect: null } },
    { name: "without references", props: { refs: [] } },
  ])("@ opens no picker $name", ({ props }) => {
    const { el } = mount(props);
    type(el, "@");
    expect(document.querySelector(".gs-at-pick")).toBeNull();
  });

  it.each([
    { text: "a/", opens: false },
    { text: "1/", opens: false },
    { text: "a /", opens: true },
    { text: "/", opens: true },
    { text: "好／", opens: true },
  ])("typing $text opens the skill picker: $opens", ({ text, opens }) => {
    const { el } = mount();
    type(el, text);
    expect(!!document.querySelector(".gs-skill-pick")).toBe(opens);
  });

  it("a skill chosen after a slash replaces the slash by the chip", () => {
    const { el } = mount();
    type(el, "画 /");
    fireEvent.click(screen.getByTitle("拆镜头"));
    expect(document.querySelector(".gs-skill-pick")).toBeNull();
    expect(tokens(el)).toEqual(["/分镜"]);
    expect(writes.at(-1)).toBe("画 /分镜 ");
  });

  it("the skill search filters by keyword, shows the empty text, and Enter takes the first", () => {
    const { el } = mount();
    type(el, "/");
    const search = screen.getByPlaceholderText("搜索技能…");
    fireEvent.change(search, { target: { value: "没有" } });
    expect(screen.getByText("没有匹配的技能卡")).toBeInTheDocument();
    fireEvent.change(search, { target: { value: "镜头" } });
    fireEvent.keyDown(search, { key: "Enter" });
    expect(writes.at(-1)).toBe("/分镜 ");
  });

  it("the skill button puts the chip at the end of the prompt", () => {
    const { el, handle } = mount({ prompt: "@1 猫" });
    const button = document.createElement("button");
    act(() => handle.current!.openSkillPickerFrom(button));
    fireEvent.click(screen.getByTitle("拆镜头"));
    expect(tokens(el)).toEqual(["@1", "/分镜"]);
    expect(writes.at(-1)).toBe("@1 猫/分镜 ");
  });

  it("Enter inserts a line break, never a block", () => {
    const { el } = mount();
    type(el, "一");
    fireEvent.keyDown(el, { key: "Enter" });
    expect(el.querySelector("div,p")).toBeNull();
    expect(writes.at(-1)).toBe("一\n");
    type(el, "二");
    expect(writes.at(-1)).toBe("一\n二");
  });

  it("nothing is written during a composition; its end commits", () => {
    const { el } = mount();
    fireEvent.compositionStart(el);
    type(el, "ni");
    type(el, "@");
    expect(writes).toEqual([]);
    expect(document.querySelector(".gs-at-pick")).toBeNull();
    fireEvent.compositionEnd(el);
    expect(writes).toEqual(["ni@"]);
  });

  it("removing a chip commits and a reference chip opens the preview", () => {
    const { el, onPreview } = mount({ prompt: "前@2后@1" });
    fireEvent.click(el.querySelectorAll(".gs-chip")[1]);
    expect(onPreview).toHaveBeenCalledWith({ src: "assets/a.png", title: "猫", kind: "image" });
    fireEvent.click(el.querySelector(".gs-chip .gs-chip-x")!);
    expect(writes.at(-1)).toBe("前后@1");
    const sel = document.getSelection()!;
    expect(sel.anchorNode).toBe(el);
    expect(el.childNodes[sel.anchorOffset - 1]?.nodeValue).toBe("前");
  });

  it("pasted dialect markers become @ tokens; an unmatched one shows the hint for 6 s", () => {
    vi.useFakeTimers();
    const { el } = mount({ prompt: "" });
    el.focus();
    fireEvent.paste(el, { clipboardData: { getData: () => "看图2和图5" } });
    expect(writes.at(-1)).toBe("看@2和图5");
    expect(tokens(el)).toEqual([]);
    const hint = "引用 图5 无法对应参考素材，已保留原文";
    expect(screen.getByText(hint)).toHaveClass("gs-at-hint");
    act(() => void vi.advanceTimersByTime(5900));
    expect(screen.queryByText(hint)).not.toBeNull();
    act(() => void vi.advanceTimersByTime(200));
    expect(screen.queryByText(hint)).toBeNull();
  });

  it("a paste the web view carries out keeps the hint it raised until the next input", () => {
    const { el } = mount();
    el.focus();
    const paste = new Event("paste", { bubbles: true, cancelable: true });
    Object.assign(paste, { clipboardData: { getData: () => "图9" } });
    el.dispatchEvent(paste);
    expect(paste.defaultPrevented).toBe(false);
    // the web view inserts the text itself and reports it as an input
    el.appendChild(document.createTextNode("图9"));
    fireEvent(el, new InputEvent("input", { bubbles: true, inputType: "insertFromPaste" }));
    const hint = "引用 图9 无法对应参考素材，已保留原文";
    expect(screen.getByText(hint)).toHaveClass("gs-at-hint");
    expect(writes.at(-1)).toBe("图9");
    type(el, "x");
    expect(screen.queryByText(hint)).toBeNull();
  });

  it("closing the skill picker gives the editor back the caret after the slash", () => {
    const { el } = mount({ prompt: "画" });
    type(el, "/");
    const text = el.lastChild as Text;
    // the search field took the focus, and with it the web view's selection
    const sel = document.getSelection()!;
    sel.removeAllRanges();
    fireEvent.keyDown(screen.getByPlaceholderText("搜索技能…"), { key: "Escape" });
    expect(document.querySelector(".gs-skill-pick")).toBeNull();
    expect(document.activeElement).toBe(el);
    expect([sel.anchorNode, sel.anchorOffset]).toEqual([text, text.length]);
  });

  it("a paste without a dialect is left to the web view", () => {
    const { el } = mount({ dialect: null });
    const event = new Event("paste", { bubbles: true, cancelable: true });
    Object.assign(event, { clipboardData: { getData: () => "图1" } });
    el.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(writes).toEqual([]);
  });

  it("leaving the editor turns a typed skill name into a chip", () => {
    const { el } = mount({ prompt: "@1" });
    type(el, " 用 / 分镜");
    fireEvent.keyDown(document.querySelector(".gs-skill-search") ?? el, { key: "Escape" });
    fireEvent.blur(el);
    expect(tokens(el)).toEqual(["@1", "/分镜"]);
  });

  it("the polish flow's adopted text is drawn and committed", () => {
    const { el, handle } = mount({ prompt: "旧" });
    act(() => handle.current!.setText("新@1"));
    expect(tokens(el)).toEqual(["@1"]);
    expect(writes.at(-1)).toBe("新@1");
  });
});

describe("RefThumb", () => {
  it.each([
    { kind: "text", src: "a.txt", sel: ".gs-ref-wave" },
    { kind: "audio", src: "a.mp3", sel: ".gs-ref-wave" },
    { kind: "video", src: "", sel: ".gs-ref-wave" },
    { kind: "image", src: "", sel: null },
  ] as const)("$kind with source '$src'", ({ kind, src, sel }) => {
    const { container } = render(<RefThumb kind={kind} src={src} />);
    expect(sel ? container.querySelector(sel) : container.firstChild).toBe(
      sel ? container.firstChild : null,
    );
  });

  it("a picture shows undraggable; a video that fails falls back to its icon", async () => {
    const { container, rerender } = render(<RefThumb kind="image" src="https://h.example/a.png" />);
    const img = await screen.findByAltText("参考图");
    expect(img).toHaveAttribute("draggable", "false");
    rerender(<RefThumb kind="video" src="https://h.example/a.mp4" />);
    const video = await waitFor(() => {
      const v = container.querySelector("video");
      expect(v).toHaveAttribute("src", "https://h.example/a.mp4");
      return v!;
    });
    expect(video).toHaveAttribute("preload", "metadata");
    fireEvent.error(video);
    expect(container.querySelector(".gs-ref-wave")).not.toBeNull();
  });
});

it("chip thumbnails mark a load failure and clear it once resolved", async () => {
  const box = document.createElement("div");
  box.appendChild(makeRefChip(document, refs[0]));
  const img = box.querySelector("img")!;
  resolveChipThumbs(box, null);
  resolveChipThumbs(box, null);
  fireEvent.error(img);
  expect(img).toHaveClass("is-broken");
  expect(img.dataset.errBound).toBe("1");
  await waitFor(() => expect(img).not.toHaveClass("is-broken"));
  img.classList.add("x");
  fireEvent.error(img);
  expect(img).toHaveClass("is-broken");
  expect(img.getAttribute("src")).toBe("assets/a.png");
});
