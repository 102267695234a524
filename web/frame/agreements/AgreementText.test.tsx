import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render } from "@testing-library/react";
import { renderAgreementText } from "./AgreementText";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("rendered agreement text", () => {
  it.each([
    ["<script>window.__pwned = 1</script>"],
    ['<img src=x onerror="window.__pwned=1">'],
    ["# <b>标题</b>"],
    ['- <a href="javascript:alert(1)">x</a>'],
    ["**<i>粗</i>**"],
    ["[<svg onload=alert(1)>](https://kelbo.example/a)"],
  ])("markup in %j comes out as its own characters", (source) => {
    const { container } = render(<>{renderAgreementText(source)}</>);
    expect(
      container.querySelectorAll("script, img, b, i, svg, a[href^='javascript']"),
    ).toHaveLength(0);
    const shown = container.textContent ?? "";
    for (const piece of source.match(/<[^>]+>/g) ?? []) expect(shown).toContain(piece);
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it("renders headings, lists, bold and links in one container", () => {
    const { container } = render(
      <>
        {renderAgreementText(
          "# 总则\n1. 第一\n2、 第二\n- 甲\n见 **重要** [官网](https://kelbo.example)",
        )}
      </>,
    );
    const root = container.querySelector(".agreement-text");
    expect([...(root?.children ?? [])].map((e) => e.tagName)).toEqual(["H1", "OL", "UL", "P"]);
    expect(container.querySelectorAll("ol li")).toHaveLength(2);
    expect(container.querySelector("strong")?.textContent).toBe("重要");
    expect(container.querySelector("a")?.getAttribute("href")).toBe("https://kelbo.example");
  });

  it("a link opens outside and never navigates the page", () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const { container } = render(<>{renderAgreementText("[官网](https://kelbo.example/x)")}</>);
    const link = container.querySelector("a")!;
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    fireEvent(link, click);
    expect(click.defaultPrevented).toBe(true);
    expect(open).toHaveBeenCalledWith("https://kelbo.example/x", "_blank", "noopener,noreferrer");
  });
});
