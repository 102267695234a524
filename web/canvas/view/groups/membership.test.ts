import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { canvas, loadCanvas, node, nodeOf, store } from "../../../tests/support/canvasFixture";
import { membershipOnDragStop } from "./membership";
import {
  longPressEnd,
  longPressMove,
  longPressStart,
  noteDragStart,
  useLongPress,
} from "./longPress";

const at = (x: number, y: number) => ({
  position: { x, y },
  measured: { width: 100, height: 100 },
});
const press = (x = 0, y = 0, target: Element = document.body) =>
  ({ button: 0, clientX: x, clientY: y, target }) as unknown as PointerEvent;
const moveTo = (id: string, x: number, y: number) => {
  store().setNodes(canvas().nodes.map((n) => (n.id === id ? { ...n, position: { x, y } } : n)));
  return nodeOf(id)!;
};

beforeEach(() => {
  vi.useFakeTimers();
  useLongPress.setState({ nodeId: null, dragged: false });
});
afterEach(() => vi.useRealTimers());

function normalGroup() {
  loadCanvas({
    nodes: [
      node("text", "M", { ...at(0, 0), groupId: "G" }),
      node("text", "L", { ...at(50, 0), groupId: "G" }),
      node("image", "I", { ...at(0, 500), groupId: "S" }),
      node("text", "free", at(900, 900)),
    ],
    groups: [
      { id: "G", name: "G", kind: "normal", color: null },
      { id: "S", name: "S", kind: "storyboard", color: null },
    ],
  });
}

describe("long press", () => {
  it("lifts a normal group's member after 500 ms; a storyboard image or a free node never", () => {
    normalGroup();
    for (const id of ["I", "free"]) {
      longPressStart(press(), { id });
      vi.advanceTimersByTime(600);
      expect(useLongPress.getState().nodeId).toBe(null);
    }
    longPressStart(press(), { id: "L" });
    vi.advanceTimersByTime(499);
    expect(useLongPress.getState().nodeId).toBe(null);
    vi.advanceTimersByTime(1);
    expect(useLongPress.getState()).toEqual({ nodeId: "L", dragged: false });
    longPressEnd();
    expect(useLongPress.getState().nodeId).toBe(null);
  });

  it("moving more than 8 px first, or pressing a reference slot, cancels it", () => {
    normalGroup();
    longPressStart(press(0, 0), { id: "L" });
    longPressMove(press(8, -8));
    longPressMove(press(0, 9));
    vi.advanceTimersByTime(600);
    expect(useLongPress.getState().nodeId).toBe(null);
    const slot = document.createElement("div");
    slot.className = "gs-ref-slot";
    document.body.append(slot);
    longPressStart(press(0, 0, slot), { id: "L" });
    vi.advanceTimersByTime(600);
    expect(useLongPress.getState().nodeId).toBe(null);
  });

  it("a drag of the lifted node keeps it past the release; another node's drag ends it", () => {
    normalGroup();
    longPressStart(press(), { id: "L" });
    vi.advanceTimersByTime(500);
    noteDragStart("L");
    longPressEnd();
    expect(useLongPress.getState()).toEqual({ nodeId: "L", dragged: true });
    noteDragStart("M");
    expect(useLongPress.getState().nodeId).toBe(null);
  });
});

describe("membership on drag stop", () => {
  it("a long-pressed member dropped 21 units out leaves; the last one leaving removes the group", () => {
    normalGroup();
    useLongPress.setState({ nodeId: "L", dragged: true });
    const l = moveTo("L", 87, 0);
    membershipOnDragStop(l, { x: 50, y: 0 }, [l]);
    expect(nodeOf("L")!.groupId).toBe(null);
    expect(useLongPress.getState().nodeId).toBe(null);
    useLongPress.setState({ nodeId: "M", dragged: true });
    const m = moveTo("M", 2000, 0);
    membershipOnDragStop(m, { x: 0, y: 0 }, [m]);
    expect(canvas().groups.map((g) => g.id)).toEqual(["S"]);
  });

  it("a free node dropped over the group joins it", () => {
    normalGroup();
    const f = moveTo("free", 10, 10);
    membershipOnDragStop(f, { x: 900, y: 900 }, []);
    expect(nodeOf("free")!.groupId).toBe("G");
  });

  it("a storyboard image goes back to its cell inside the grid and leaves outside it", () => {
    loadCanvas({
      nodes: ["a", "b", "c"].map((id, i) =>
        node("image", id, { position: { x: i * 202, y: 0 }, groupId: "S" }),
      ),
      groups: [{ id: "S", name: "S", kind: "storyboard", color: null }],
    });
    let b = moveTo("b", 300, 150);
    membershipOnDragStop(b, { x: 202, y: 0 }, [b]);
    expect(nodeOf("b")!.position).toEqual({ x: 202, y: 0 });
    b = moveTo("b", 1000, 0);
    membershipOnDragStop(b, { x: 202, y: 0 }, [b]);
    expect(nodeOf("b")!.groupId).toBe(null);
    // The others close the gap.
    expect(nodeOf("c")!.position).toEqual({ x: 202, y: 0 });
  });
});
