// @vitest-environment node
import { describe, expect, it } from "vitest";
import { parseAgreementInline, parseAgreementText, type Block, type Inline } from "./agreementText";

const t = (text: string): Inline => ({ kind: "text", text });
const p = (...inline: Inline[]): Block => ({ kind: "paragraph", inline });

describe("blocks", () => {
  it.each<[string, string, Block[]]>([
    [
      "heading levels, four signs give 3",
      "# A\n## B\n### C\n#### D",
      [
        { kind: "heading", level: 1, inline: [t("A")] },
        { kind: "heading", level: 2, inline: [t("B")] },
        { kind: "heading", level: 3, inline: [t("C")] },
        { kind: "heading", level: 3, inline: [t("D")] },
      ],
    ],
    ["five signs are a paragraph", "##### E", [p(t("##### E"))]],
    ["signs alone are a paragraph", "###", [p(t("###"))]],
    ["no blank after the signs is a paragraph", "#A", [p(t("#A"))]],
    [
      "CRLF breaks and trimmed lines",
      "  第一条  \r\n\r\n第二条\r\n",
      [p(t("第一条")), p(t("第二条"))],
    ],
    [
      "bullets of both signs share a list",
      "- a\n* b",
      [{ kind: "list", ordered: false, items: [[t("a")], [t("b")]] }],
    ],
    [
      "numbered items drop their digits",
      "3. a\n7、 b\n9) c",
      [{ kind: "list", ordered: true, items: [[t("a")], [t("b")], [t("c")]] }],
    ],
    [
      "a bullet after a numbered item starts a new list",
      "1. a\n- b",
      [
        { kind: "list", ordered: true, items: [[t("a")]] },
        { kind: "list", ordered: false, items: [[t("b")]] },
      ],
    ],
    [
      "an empty line ends the list",
      "- a\n\n- b",
      [
        { kind: "list", ordered: false, items: [[t("a")]] },
        { kind: "list", ordered: false, items: [[t("b")]] },
      ],
    ],
    [
      "a paragraph ends the list",
      "- a\ntext\n- b",
      [
        { kind: "list", ordered: false, items: [[t("a")]] },
        p(t("text")),
        { kind: "list", ordered: false, items: [[t("b")]] },
      ],
    ],
    [
      "a heading ends the list",
      "- a\n# H\n- b",
      [
        { kind: "list", ordered: false, items: [[t("a")]] },
        { kind: "heading", level: 1, inline: [t("H")] },
        { kind: "list", ordered: false, items: [[t("b")]] },
      ],
    ],
    ["digits without a blank are a paragraph", "1.a", [p(t("1.a"))]],
    ["a 、 without a blank is a paragraph", "1、a", [p(t("1、a"))]],
    [
      "bold at line start is not a bullet",
      "**重要** 条款",
      [p({ kind: "bold", text: "重要" }, t(" 条款"))],
    ],
    ["empty text", "", []],
  ])("%s", (_name, source, want) => {
    expect(parseAgreementText(source)).toEqual(want);
  });
});

describe("inline", () => {
  it.each<[string, string, Inline[]]>([
    ["bold", "a **b** c", [t("a "), { kind: "bold", text: "b" }, t(" c")]],
    ["bold holding an asterisk stays text", "**a*b**", [t("**a*b**")]],
    ["unclosed bold stays text", "**a", [t("**a")]],
    [
      "https link",
      "见[隐私政策](https://kelbo.example/p)。",
      [t("见"), { kind: "link", label: "隐私政策", href: "https://kelbo.example/p" }, t("。")],
    ],
    ["http link", "[x](http://a.b)", [{ kind: "link", label: "x", href: "http://a.b" }]],
    ["other scheme stays text", "[x](javascript:alert(1))", [t("[x](javascript:alert(1))")]],
    ["mailto stays text", "[x](mailto:a@b.c)", [t("[x](mailto:a@b.c)")]],
    ["address with a blank stays text", "[x](https://a b)", [t("[x](https://a b)")]],
    ["no other markdown", "_a_ `b` ~~c~~", [t("_a_ `b` ~~c~~")]],
    [
      "markup stays text",
      "<b>x</b><script>alert(1)</script>",
      [t("<b>x</b><script>alert(1)</script>")],
    ],
  ])("%s", (_name, source, want) => {
    expect(parseAgreementInline(source)).toEqual(want);
  });
});
