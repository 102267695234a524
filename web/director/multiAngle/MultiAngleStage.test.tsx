import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { DEFAULT_ANGLE_SETTINGS } from "./angles";
import { MultiAngleStage } from "./MultiAngleStage";

afterEach(() => cleanup());

describe("the stage without WebGL", () => {
  it("shows its fallback and no handle when the renderer cannot be made", () => {
    // jsdom has no WebGL: three's renderer throws as it does on a machine without one.
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      render(
        <MultiAngleStage
          src=""
          settings={{ ...DEFAULT_ANGLE_SETTINGS }}
          disabled={false}
          onChange={() => {}}
        />,
      );
    } finally {
      quiet.mockRestore();
    }
    expect(screen.getByRole("status")).toHaveTextContent("3D 预览不可用，请用下方滑杆调整角度");
    expect(screen.queryByTitle(/拖动调整相机角度/)).toBeNull();
    expect(screen.getByText("拖动相机改变角度 · 拖动空白旋转总览")).toBeInTheDocument();
  });
});
