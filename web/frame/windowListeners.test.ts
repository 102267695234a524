import { describe, expect, it } from "vitest";
import { listenOnWindow } from "./windowListeners";

describe("listenOnWindow", () => {
  // A capture listener stays on unless removed as one; each options form must come off.
  it.each([
    ["no options", undefined],
    ["capture flag", true],
    ["options object", { capture: true, passive: false }],
  ] as const)("hears each event until stopped, then none (%s)", (_, options) => {
    const heard: string[] = [];
    const stop = listenOnWindow(
      {
        pointerdown: (e) => heard.push(e.type),
        keydown: (e) => heard.push(`${e.type}:${e.key}`),
        resize: () => heard.push("resize"),
      },
      options,
    );
    window.dispatchEvent(new Event("pointerdown"));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    window.dispatchEvent(new Event("resize"));
    expect(heard).toEqual(["pointerdown", "keydown:a", "resize"]);
    stop();
    window.dispatchEvent(new Event("pointerdown"));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "b" }));
    window.dispatchEvent(new Event("resize"));
    expect(heard).toHaveLength(3);
  });

  it("lets one handler serve two events, and a second stop is harmless", () => {
    let ends = 0;
    const onEnd = () => void ends++;
    const stop = listenOnWindow({ pointerup: onEnd, pointercancel: onEnd }, true);
    window.dispatchEvent(new Event("pointerup"));
    window.dispatchEvent(new Event("pointercancel"));
    stop();
    stop();
    window.dispatchEvent(new Event("pointerup"));
    expect(ends).toBe(2);
  });
});
