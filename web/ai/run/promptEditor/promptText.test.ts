import { describe, expect, it } from "vitest";
import { renderPromptHtml } from "../../../tests/support/promptHtml";
import { renderPromptNodes, serializePrompt } from "./chips";
import { refDisplayName, type PanelRef } from "./refKinds";
import { extractSkillTokens, matchSkillAt, skillTokenList } from "./skillTokens";
import type { SkillCard } from "../../catalogue/plugins/matching";

const HOSTILE = "<img src=x onerror=alert(1)>";
const refs: PanelRef[] = [
  { kind: "image", n: 1, perType: 1, src: "assets/a.png", name: "猫" },
  { kind: "image", n: 2, perType: 2, src: "assets/b.png", name: HOSTILE },
];
const card = (pluginId: string, name: string, keywords: string[] = []): SkillCard => ({
  pluginId,
  name,
  description: "",
  keywords,
  appliesTo: [],
});

function rendered(text: string, r: PanelRef[], skills: string[]) {
  const box = document.createElement("div");
  box.appendChild(renderPromptNodes(document, text, r, skills));
  return box;
}

describe("render and serialise", () => {
  it.each([
    { text: "看@1和@3", back: "看@1和@3", chips: ["@1", "@3"], miss: ["@3"] },
    { text: "@123", back: "@123", chips: ["@12"], miss: ["@12"] },
    { text: "/ 分镜 规则", back: "/分镜 规则", chips: ["/分镜"], miss: [] },
    { text: "／分镜", back: "/分镜", chips: ["/分镜"], miss: [] },
    { text: "第一行\n第二行", back: "第一行\n第二行", chips: [], miss: [] },
    { text: "邮件a@b和/其他", back: "邮件a@b和/其他", chips: [], miss: [] },
    { text: "", back: "", chips: [], miss: [] },
  ])("$text", ({ text, back, chips, miss }) => {
    const box = rendered(text, refs.slice(0, 2), ["分镜", " "]);
    const tokens = [...box.querySelectorAll(".gs-chip")].map((c) => c.getAttribute("data-token"));
    expect(tokens).toEqual(chips);
    expect([...box.querySelectorAll(".miss")].map((c) => c.textContent)).toEqual(miss);
    expect(serializePrompt(box)).toBe(back);
  });

  it("titles a missing reference with the count, and a line break is a BR", () => {
    const box = rendered("看@1和@3\n好", refs, []);
    expect(box.querySelector(".miss")?.getAttribute("title")).toBe(
      "引用 @3 不存在：当前参考只有 2 个",
    );
    expect(box.querySelectorAll("br")).toHaveLength(1);
    expect(renderPromptHtml("", refs, [])).toBe("");
  });

  it("a hostile reference name and skill name show as text and make no element", () => {
    const box = rendered(`@2 /${HOSTILE}`, refs, [HOSTILE]);
    const chips = box.querySelectorAll(".gs-chip");
    expect(chips).toHaveLength(2);
    expect(chips[0].getAttribute("title")).toBe(HOSTILE);
    expect(chips[0].querySelector(".gs-chip-name")?.textContent).toBe(HOSTILE);
    expect(chips[1].querySelector(".gs-chip-name")?.textContent).toBe(HOSTILE);
    // The only picture is the reference thumbnail; nothing carries an event attribute.
    expect(box.querySelectorAll("img")).toHaveLength(1);
    expect(box.querySelector("[onerror]")).toBeNull();
    expect(serializePrompt(box)).toBe(`@2 /${HOSTILE}`);
    const html = renderPromptHtml(`@2 /${HOSTILE}`, refs, [HOSTILE]);
    expect(html).not.toContain("<img src=x");
    expect(html).toContain("&lt;img src=x onerror=alert(1)&gt;");
  });

  it("a hostile plain text and raw source stay text", () => {
    const r: PanelRef[] = [
      { kind: "video", n: 1, perType: 1, src: `x" onerror="alert(1)`, name: "" },
    ];
    const box = rendered(`${HOSTILE}@1`, r, []);
    expect(box.querySelector("img")).toBeNull();
    expect(box.querySelector("video")?.getAttribute("data-raw")).toBe(`x" onerror="alert(1)`);
    expect(box.querySelector("video")?.hasAttribute("onerror")).toBe(false);
    expect(box.querySelector(".gs-chip-name")?.textContent).toBe("视频 1");
    expect(serializePrompt(box)).toBe(`${HOSTILE}@1`);
  });

  it("web-view blocks serialise with one line feed between them", () => {
    const box = document.createElement("div");
    box.append("一");
    const a = document.createElement("div");
    a.textContent = "二";
    const b = document.createElement("p");
    b.append("三", document.createElement("br"));
    const c = document.createElement("div");
    c.textContent = "四";
    box.append(a, b, c);
    expect(serializePrompt(box)).toBe("一\n二\n三\n四");
  });
});

describe("skill tokens", () => {
  const cards = [card("p-a", "风格A"), card("p-b", "风格B", ["赛博"]), card("p-c", "风格")];

  it("lists names and keywords longest first, equal lengths in order", () => {
    expect(
      skillTokenList([card("x", " ab ", ["", "c"]), card("y", "de")]).map((t) => t.token),
    ).toEqual(["ab", "de", "c"]);
  });

  it.each([
    { text: "/风格A", i: 0, hit: "风格A", end: 4 },
    { text: "x/ \t风格b", i: 1, hit: "风格B", end: 7 },
    { text: "/风格C", i: 0, hit: "风格", end: 3 },
    { text: "/赛博朋克", i: 0, hit: "赛博", end: 3 },
    { text: "/其他", i: 0, hit: null, end: 0 },
  ])("matchSkillAt $text", ({ text, i, hit, end }) => {
    const m = matchSkillAt(text, i, skillTokenList(cards));
    expect(m?.hit.token ?? null).toBe(hit);
    if (m) expect(m.end).toBe(end);
  });

  it.each([
    { text: "画一只猫 /风格A  /风格B", out: "画一只猫", ids: ["p-a", "p-b"] },
    { text: "/风格B 画 ／ 赛博 猫 /风格B", out: "画 猫", ids: ["p-b"] },
    { text: "a/b  c", out: "a/b c", ids: [] },
  ])("extractSkillTokens $text", ({ text, out, ids }) => {
    expect(extractSkillTokens(text, cards)).toEqual({ text: out, skillIds: ids });
  });
});

describe("refDisplayName", () => {
  it.each([
    ["https://h.example/x/%E5%9B%BE.png?sig=1", "图"],
    ["assets/c1/images/shot.final.webp#t", "shot.final"],
    ["data:image/png;base64,AAAA", ""],
    ["blob:http://127.0.0.1/abc", ""],
    ["https://h.example/bad%E5%", ""],
    ["folder/", ""],
    ["名字", "名字"],
  ])("%s", (input, expected) => {
    expect(refDisplayName(input)).toBe(expected);
  });
});
