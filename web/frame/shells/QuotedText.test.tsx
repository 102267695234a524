import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { QuotedText, quotedParts } from "./QuotedText";

afterEach(cleanup);

describe("quoted control names in a line", () => {
  it.each([
    ["no quote", "已保存", [["已保存", false]]],
    [
      "a name inside",
      "再点「开始出图」即可",
      [
        ["再点", false],
        ["「开始出图」", true],
        ["即可", false],
      ],
    ],
    [
      "two names, one at each end",
      "「添加当前视角」或「一键镜头」",
      [
        ["「添加当前视角」", true],
        ["或", false],
        ["「一键镜头」", true],
      ],
    ],
    ["an unclosed bracket stays plain", "点「开始", [["点「开始", false]]],
  ])("%s", (_, text, parts) => {
    expect(quotedParts(text).map((p) => [p.text, p.quoted])).toEqual(parts);
  });

  it("keeps each name on one line and the text as it was", () => {
    const text = "提示词只有 3 字：请补写画面，再点「开始出图」";
    const { container } = render(<QuotedText text={text} />);
    expect(container.textContent).toBe(text);
    const names = [...container.querySelectorAll(".quoted-name")];
    expect(names.map((n) => n.textContent)).toEqual(["「开始出图」"]);
  });
});
