import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import { useStudioStore } from "../studioStore";
import { useHeadCommands, type StudioCommand } from "./studioCommands";

afterEach(() => {
  cleanup();
  useStudioStore.setState({ headActions: [] });
});

interface Ctx {
  running: boolean;
  count: number;
}

describe("a page's head buttons from its rows", () => {
  const pressed = vi.fn();
  const rows: StudioCommand<Ctx>[] = [
    {
      id: "write",
      label: (c) => `写 ${c.count}`,
      when: (c) => !c.running,
      changes: true,
      run: (c) => pressed("write", c.count),
    },
    {
      id: "next",
      label: () => "下一步",
      primary: true,
      shown: (c) => c.count > 0,
      run: (c) => pressed("next", c.count),
    },
  ];
  const head = () => useStudioStore.getState().headActions;
  const press = (key: string) =>
    act(() =>
      head()
        .find((a) => a.key === key)!
        .onClick(),
    );

  it("are drawn from the rows, run with the page as it is when pressed, and go with the page", () => {
    type Props = { ctx: Ctx | null; deps: unknown[] };
    const first: Props = { ctx: { running: false, count: 1 }, deps: [false] };
    const { rerender, unmount } = renderHook(
      ({ ctx, deps }: Props) => useHeadCommands(rows, ctx, deps),
      { initialProps: first },
    );
    expect(head().map((a) => [a.key, a.label, !!a.primary, !!a.disabled, !!a.changes])).toEqual([
      ["write", "写 1", false, false, true],
      ["next", "下一步", true, false, false],
    ]);
    // a change the page does not redraw for still reaches the press
    rerender({ ctx: { running: false, count: 3 }, deps: [false] });
    press("write");
    expect(pressed).toHaveBeenLastCalledWith("write", 3);
    // an off command stays refused when pressed by other means than its button
    rerender({ ctx: { running: true, count: 0 }, deps: [true] });
    expect(head().map((a) => [a.key, !!a.disabled])).toEqual([["write", true]]);
    pressed.mockClear();
    press("write");
    expect(pressed).not.toHaveBeenCalled();
    rerender({ ctx: null, deps: [null] });
    expect(head()).toEqual([]);
    rerender({ ctx: { running: false, count: 1 }, deps: [false] });
    expect(head().map((a) => a.key)).toEqual(["write", "next"]);
    unmount();
    expect(head()).toEqual([]);
  });
});
