// A test page for the canvas view: the real frame in browser mode showing a seeded project on
// the canvas (four canvases: nodes with and without history and stored viewports, one empty,
// one far apart without a stored viewport). The store is on the window for the test to read and to drive.
import "../../../app/pageStart";
import "../../../frame/frame.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createAppState, useAppStore } from "../../../canvas/model/appStore";
import { makeNode, makeProject, type CanvasNode } from "../../../canvas/model/records";
import { AppFrame } from "../../../app/AppFrame";
import { fillPageSeams } from "../../support/bootSeams";
import { registerStudioTabs } from "../../support/studioTabs";

// The seams the page's boot fills (app/seams.ts), as the page has them.
fillPageSeams();
registerStudioTabs();

declare global {
  interface Window {
    __store: typeof useAppStore;
    __reseed: () => void;
    __seeds: number;
  }
}
window.__store = useAppStore;

function node(type: string, id: string, x: number, y: number, artifacts = 0): CanvasNode {
  return {
    ...makeNode(type, { x, y }),
    id,
    title: id,
    artifacts: Array.from({ length: artifacts }, (_, i) => ({ p: `out/${id}-${i}.png`, t: i + 1 })),
  };
}

function seed() {
  const p = makeProject("画布测试");
  const first = {
    ...p.canvases[0],
    id: "c1",
    name: "一",
    nodes: [
      { ...node("image", "A", 0, 0, 3), output: "out/A-2.png" },
      node("video", "B", 400, 0, 2),
      node("text", "C", 0, 400),
      node("image", "D", 400, 400),
    ],
    edges: [
      { id: "eAB", source: "A", sourceHandle: "out", target: "B", targetHandle: "in" },
      { id: "eCB", source: "C", sourceHandle: "out", target: "B", targetHandle: "in" },
      { id: "eCD", source: "C", sourceHandle: "out", target: "D", targetHandle: "in" },
    ],
    viewport: { x: 100, y: 80, zoom: 1 },
    viewportSet: true,
  };
  const second = {
    ...p.canvases[0],
    id: "c2",
    name: "二",
    nodes: [node("image", "E", 100, 100)],
    edges: [],
    viewport: { x: -40, y: 30, zoom: 0.7 },
    viewportSet: true,
  };
  const third = { ...p.canvases[0], id: "c3", name: "三", nodes: [], edges: [] };
  const fourth = {
    ...p.canvases[0],
    id: "c4",
    name: "四",
    nodes: [node("image", "F", 3000, 2000), node("image", "G", 6000, 2500)],
    edges: [],
  };
  // "?first=c3": the project opens on that canvas instead (the empty one, for a first show)
  const opened = new URL(location.href).searchParams.get("first") ?? "c1";
  useAppStore.setState({
    ...createAppState(),
    projects: [
      { ...p, id: "p1", canvases: [first, second, third, fourth], activeCanvasId: opened },
    ],
    activeProjectId: "p1",
    view: "canvas",
  });
}
seed();

// A fresh start without a page load: the canvas goes away (the workbench shows for a frame) and
// comes back on the seeded project, taking its first-show viewport anew.
window.__seeds = 1;
window.__reseed = () => {
  useAppStore.setState({ view: "workbench" });
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      seed();
      window.__seeds++;
    }),
  );
};

// "?card=1": the nodes are drawn with the generation card, as in the booted program.
async function draw() {
  if (new URL(location.href).searchParams.get("card") === "1") {
    const { installCard } = await import("../../../ai/run/card/install");
    installCard();
  }
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <AppFrame />
    </StrictMode>,
  );
}
void draw();
