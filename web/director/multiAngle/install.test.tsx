import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { useMultiAngleDialog } from "../../canvas/nodes/MultiAngleSeam";
import type { CanvasNode } from "../../canvas/model/records";

// The dialog's module stands in for the real one, which arrives only when first opened.
const loaded = vi.hoisted(() => {
  let release = () => {};
  const gate = new Promise<void>((resolve) => (release = resolve));
  return { gate, release: () => release() };
});
vi.mock("./MultiAngleDialog", async () => {
  await loaded.gate;
  return { MultiAngleDialog: ({ data }: { data: CanvasNode }) => <p>视角 {data.title}</p> };
});

const { installMultiAngle } = await import("./install");
const { LazyMultiAngleDialog } = await import("./LazyMultiAngleDialog");

afterEach(() => cleanup());

describe("the multi-angle seam", () => {
  it("registers the lazy dialog, which shows its frame until the module is there", async () => {
    const restore = installMultiAngle();
    try {
      const Dialog = useMultiAngleDialog.getState().Dialog!;
      expect(Dialog).toBe(LazyMultiAngleDialog);
      render(<Dialog data={{ title: "猫" } as CanvasNode} onClose={() => {}} />);
      expect(screen.getByRole("status")).toHaveTextContent("正在载入多角度…");
      expect(screen.getByRole("dialog")).toHaveTextContent("多角度");
      loaded.release();
      expect(await screen.findByText("视角 猫")).toBeInTheDocument();
    } finally {
      restore();
    }
    expect(useMultiAngleDialog.getState().Dialog).toBeNull();
  });
});
