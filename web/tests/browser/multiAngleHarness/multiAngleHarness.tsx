// A test page for the multi-angle dialog: the real store on the fake desktop shell with an image
// node whose picture the page draws itself, that node's floating toolbar with the dialog
// registered as at boot, and the stage watched: every drawing is counted and every renderer
// kept, so a test can read its memory figures after the dialog has gone.
import { useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import type { WebGLRenderer } from "three";
import { stageHooks } from "../../../director/multiAngle/stageView";
import "../../../frame/frame.css";
import { installFakeShell } from "../../support/fakeShell";
import { MemoryDisk } from "../../support/memoryDisk";

declare global {
  interface Window {
    __angles?: MultiAngleHandle;
  }
}

/** What the page hands its test on `window.__angles`. */
export type MultiAngleHandle = Awaited<ReturnType<typeof boot>>;

const watch = { frames: 0, renderers: [] as WebGLRenderer[] };
stageHooks.onFrame = (renderer) => {
  watch.frames++;
  if (!watch.renderers.includes(renderer)) watch.renderers.push(renderer);
};

/** A picture with a distinct left half, as a PNG data URL. */
function picture(width = 300, height = 200): string {
  const c = document.createElement("canvas");
  c.width = width;
  c.height = height;
  const g = c.getContext("2d")!;
  g.fillStyle = "#2563eb";
  g.fillRect(0, 0, width, height);
  g.fillStyle = "#f97316";
  g.fillRect(0, 0, width / 2, height);
  return c.toDataURL("image/png");
}

async function boot() {
  installFakeShell({ disk: new MemoryDisk() });
  const { useAppStore } = await import("../../../canvas/model/appStore");
  // The seams the page's boot fills (app/seams.ts), as the page has them.
  (await import("../../support/bootSeams")).fillPageSeams();
  const { NODE_TYPES } = await import("../../../canvas/model/records");
  const { NodeToolbar } = await import("../../../canvas/nodes/NodeToolbar");
  const { installMultiAngle } = await import("../../../director/multiAngle/install");
  installMultiAngle();

  await useAppStore.getState().createProject("多角度", "/home/user/Kelbo");
  useAppStore.getState().addNode("image", { x: 0, y: 0 });
  const nodeId = useAppStore.getState().selectedNodeId!;
  useAppStore.getState().updateNode(nodeId, { title: "积木", output: picture() });

  const subscribe = (l: () => void) => useAppStore.subscribe(l);
  function Page() {
    const node = useSyncExternalStore(subscribe, () =>
      useAppStore
        .getState()
        .getActiveCanvas()
        ?.nodes.find((n) => n.id === nodeId),
    );
    if (!node) return null;
    const def = NODE_TYPES[node.type];
    return (
      <div id="toolbar" style={{ margin: 20 }}>
        <NodeToolbar
          data={node}
          def={def}
          color={def.color}
          updateNode={useAppStore.getState().updateNode}
          outputSrc=""
        />
      </div>
    );
  }
  createRoot(document.getElementById("root")!).render(<Page />);
  const handle = {
    store: useAppStore,
    nodeId,
    watch,
    /** Gives the node a new picture of that size. */
    repaint: (width: number, height: number) =>
      useAppStore.getState().updateNode(nodeId, { output: picture(width, height) }),
    /** Resolves after the given number of animation frames. */
    frames: (n: number) =>
      new Promise<void>((resolve) => {
        const step = (left: number) =>
          left <= 0 ? resolve() : requestAnimationFrame(() => step(left - 1));
        step(n);
      }),
    ready: true,
  };
  window.__angles = handle;
  return handle;
}

void boot();
