// The canvas view with the generation card on a canvas of 200 nodes. With "?mode=running", 20 of
// the image nodes on view run a cloud workflow on the ComfyUI fake given by "&comfy=": each run
// polls the machine's history and queue, each card asks it for its memory figure and redraws its
// elapsed time every second. With "?mode=idle" the same canvas stands still. The card is
// counted, render by render, behind a copy of its memo wrapper.
import "../canvas-view/shell";
import "../../web/frame/frame.css";
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { useAppStore } from "../../web/canvas/model/appStore";
import { makeNode, type NodeType } from "../../web/canvas/model/records";
import { CanvasZone } from "../../web/canvas/view/CanvasZone";
import { installCatalogue } from "../../web/ai/boot/installCatalogue";
import { installRun } from "../../web/ai/run/install";
import { installNodeActions } from "../../web/ai/run/history/install";
import { BUILTIN_PROVIDERS } from "../../web/ai/catalogue/builtinProviders";
import { applyBundle, getBundle } from "../../web/ai/catalogue/configLoader";
import { writePool } from "../../web/ai/catalogue/instancePool";
import { WORKFLOW_CACHE_PREFIX } from "../../web/ai/catalogue/workflows";
import { ksamplerChain } from "../../web/tests/fakes/comfyWorkflows";
import { countCardRenders } from "../canvas-view/countedCard";
import { pairEdges, seedCanvas } from "../canvas-view/seedCanvas";
import { drawnViewport, installProbe, readyWhenShown } from "../canvas-view/probe";
import { COLS, NODE_COUNT, RUNNING, VIEWPORT, nodeId, positionOf } from "./layout";

const query = new URLSearchParams(location.search);
const running = query.get("mode") === "running";
const comfy = query.get("comfy") ?? "";
const MODEL = "bench-cloud-workflow";

// The catalogue holds the cloud workflow, its API form already cached under its hash, so a run
// asks the maker for nothing. The run and the node actions are put in as the page's boot does
// (web/app/seams.ts); the card is the counting one below.
installCatalogue();
installRun();
installNodeActions();
const base = getBundle();
applyBundle({
  ...base,
  registry: {
    ...base.registry,
    providers: [...BUILTIN_PROVIDERS],
    models: [{ id: MODEL, provider: "xinggongyun", alias: "基准云流", mediaType: "image", direct: true, workflowHash: "h1" }],
  },
});
localStorage.setItem(WORKFLOW_CACHE_PREFIX + MODEL, JSON.stringify({ hash: "h1", api: ksamplerChain() }));
if (comfy) writePool([{ providerId: "xinggongyun", instanceId: "bench1", name: "基准机", baseUrl: comfy }]);

const TYPES: NodeType[] = ["image", "image", "text", "video", "image", "audio"];
function seed() {
  const nodes = Array.from({ length: NODE_COUNT }, (_, i) => {
    const type = RUNNING.includes(i) ? "image" : TYPES[i % TYPES.length];
    const n = { ...makeNode(type, positionOf(i)), id: nodeId(i), title: `${type} ${i + 1}` };
    if (type === "text") n.params = { text: `第 ${i + 1} 段：镜头从远处推近，街道上的灯一盏盏亮起。` };
    else n.params = { model: MODEL };
    n.prompt = `第 ${i + 1} 个镜头，海边的灯塔`;
    return n;
  });
  seedCanvas(nodes, pairEdges(NODE_COUNT, COLS, nodeId), VIEWPORT);
  useAppStore.getState().selectNode(null);
  useAppStore.setState({ hist: { past: [], future: [] }, toast: null });
}
seed();

const renders = countCardRenders();

// Changes of the canvas's node list (a run's reports, a landed result): what asks the cards to draw.
let nodeChanges = 0;
const changedFields = new Map<string, number>();
useAppStore.subscribe((s, prev) => {
  const now = s.projects[0]?.canvases[0]?.nodes;
  const before = prev.projects[0]?.canvases[0]?.nodes;
  if (!now || now === before) return;
  nodeChanges += 1;
  now.forEach((n, i) => {
    const old = before?.[i];
    if (!old || old === n) return;
    const [a, b] = [old, n] as unknown as Array<Record<string, unknown>>;
    for (const key of Object.keys({ ...a, ...b }))
      if (a[key] !== b[key])
        changedFields.set(key, (changedFields.get(key) ?? 0) + 1);
  });
});

const nodeOf = (id: string) => useAppStore.getState().getActiveCanvas()?.nodes.find((n) => n.id === id);
installProbe({
  mode: running ? "running" : "idle",
  viewport: drawnViewport,
  unselect: () => useAppStore.getState().selectNodesByIds([]),
  countStart: () => {
    renders.clear();
    changedFields.clear();
    nodeChanges = 0;
  },
  /** Since `countStart`: card renders in all, how many cards drew, and the node list's changes. */
  counted: () => ({
    renders: [...renders.values()].reduce((a, b) => a + b, 0),
    cards: renders.size,
    nodeChanges,
    fields: Object.fromEntries(changedFields),
  }),
  /** How many of the running nodes have their prompt on the machine. */
  submitted: () =>
    RUNNING.filter((i) => {
      const n = nodeOf(nodeId(i));
      return n?.status === "running" && n.runInfo?.phase === "running";
    }).length,
  failed: () => RUNNING.map((i) => nodeOf(nodeId(i))).find((n) => n?.status === "failed")?.error ?? null,
  start: () => {
    for (const i of RUNNING) void useAppStore.getState().runNode(nodeId(i));
  },
  stop: () => {
    for (const i of RUNNING) useAppStore.getState().stopNode(nodeId(i));
  },
});

const root = document.getElementById("root");
if (root) createRoot(root).render(createElement(CanvasZone));
readyWhenShown(nodeId(0));
