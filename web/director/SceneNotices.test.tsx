// The desk's notices: the undo's word on objects it left as the other side moved them shows
// until dismissed, beside the scene files' own notices.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { initialDirectorState, setSceneWriter, snapshotOf, useDirectorStore } from "./store";
import { SceneNotices } from "./SceneNotices";

const store = () => useDirectorStore.getState();

beforeEach(() => {
  localStorage.clear();
  useDirectorStore.setState(initialDirectorState());
  setSceneWriter(null);
});
afterEach(cleanup);

describe("the undo's line on the desk", () => {
  it("tells of an object the other side moved since, until dismissed", () => {
    store().updateObjectTransform("char_default_a", { position: [2, 0, 0] });
    const project = store().project;
    const moved = project.objects.map((o) =>
      o.id === "char_default_a"
        ? { ...o, transform: { ...o.transform, position: [9, 0, 0] as [number, number, number] } }
        : o,
    );
    store().applyFromFile({ ...snapshotOf(store()), project: { ...project, objects: moved } });
    render(<SceneNotices />);
    expect(screen.queryByRole("status")).toBeNull();
    act(() => store().undo());
    expect(
      store().project.objects.find((o) => o.id === "char_default_a")!.transform.position,
    ).toEqual([9, 0, 0]);
    expect(screen.getByRole("status")).toHaveTextContent(
      "1 处已在别处改过（另一端或工作室），撤销时保留了现在的内容",
    );
    fireEvent.click(screen.getByRole("button", { name: "知道了" }));
    expect(screen.queryByRole("status")).toBeNull();
  });
});
