import { describe, expect, it, vi } from "vitest";
import { commandView, shownCommands, type CommandRow } from "./commandRow";

interface Ctx {
  busy: boolean;
  count: number;
}

describe("a command row as a control draws it", () => {
  const run = vi.fn();
  const row: CommandRow<Ctx> = {
    id: "batch",
    label: (c) => `生成 ${c.count}`,
    title: () => "为所选镜头生成",
    when: (c) => !c.busy && c.count > 0,
    reason: (c) => (c.busy ? undefined : "没有可生成的镜头"),
    run,
  };

  it.each([
    ["it can run: its own title", { busy: false, count: 2 }, false, "为所选镜头生成", 1],
    ["off with a reason: the reason", { busy: false, count: 0 }, true, "没有可生成的镜头", 0],
    ["off without one: its own title", { busy: true, count: 2 }, true, "为所选镜头生成", 0],
  ])("%s", (_, ctx, disabled, title, runs) => {
    run.mockClear();
    const view = commandView(row, ctx);
    expect([view.label, view.disabled, view.title]).toEqual([`生成 ${ctx.count}`, disabled, title]);
    // a key or a menu that reaches an off command is refused as the button is
    view.run();
    expect(run).toHaveBeenCalledTimes(runs);
    if (runs) expect(run).toHaveBeenCalledWith(ctx);
  });

  it("the surfaces offer the shown rows in table order", () => {
    const rows: CommandRow<Ctx>[] = [
      { id: "a", label: () => "甲", run },
      { id: "b", label: () => "乙", shown: (c) => c.count > 0, run },
      { id: "c", label: () => "丙", run },
    ];
    const ids = (count: number) => shownCommands(rows, { busy: false, count }).map((v) => v.id);
    expect([ids(0), ids(1)]).toEqual([
      ["a", "c"],
      ["a", "b", "c"],
    ]);
  });
});
