// Making the new view: a connected image node to the right of the source, with the source's
// parameters for the chosen route, the angle's prompt, and its run started.
import { useAppStore } from "../../canvas/model/appStore";
import { NODE_TYPES, type CanvasNode } from "../../canvas/model/records";
import type { ToolWorkflowDef, ToolWorkflowProvider } from "../../ai/catalogue/types";
import { angleSlots, type AngleSettings } from "./angles";
import { findFreeSpotRight, stripRefParams } from "./newNode";
import { MULTI_ANGLE_TOOL, takesReferencePicture } from "./routes";
import { MULTI_ANGLE_TEXTS as T } from "./texts";

type Source = Pick<CanvasNode, "output">;

/** The node's picture: the first of a list output, else the output itself. */
export function pictureOf(node: Partial<Source> | null | undefined): string {
  const out = node?.output;
  const v = Array.isArray(out) ? out[0] : out;
  return typeof v === "string" ? v : "";
}

interface StoreView {
  projects: {
    id: string;
    activeCanvasId: string;
    canvases: { id: string; nodes: CanvasNode[] }[];
  }[];
  activeProjectId: string | null;
}

function activeNodes(s: StoreView): CanvasNode[] | null {
  const project = s.projects.find((p) => p.id === s.activeProjectId);
  return project?.canvases.find((c) => c.id === project.activeCanvasId)?.nodes ?? null;
}

const firstOutputHandle = (n: CanvasNode): string =>
  n.outputs?.[0]?.id || NODE_TYPES[n.type]?.outputs[0]?.id || "out";

/** The route the new view is made on: a tool workflow of the server, or an image model. */
type AngleRoute =
  | {
      workflow: ToolWorkflowDef | null;
      provider: ToolWorkflowProvider | null;
      promptSlot: boolean;
    }
  | { model: string };

/** Adds the new view's node and starts its run; answers what went wrong, or null. */
export function addAngleNode({
  sourceId,
  route,
  settings,
  prompt,
  label,
}: {
  sourceId: string;
  route: AngleRoute;
  settings: AngleSettings;
  prompt: string;
  label: string;
}): string | null {
  const state = useAppStore.getState();
  const nodes = activeNodes(state);
  const source = nodes?.find((n) => n.id === sourceId);
  if (!nodes || !source) return T.sourceGone;
  if (!pictureOf(source)) return T.noPicture;
  if ("model" in route) {
    if (!route.model) return T.noModel;
    if (!takesReferencePicture(route.model)) return T.modelNoRef;
  }
  try {
    const before = new Set(nodes.map((n) => n.id));
    state.addNodeConnect("image", findFreeSpotRight(source, nodes), {
      direction: "source",
      nodeId: source.id,
      handleId: firstOutputHandle(source),
    });
    // Only a node that was not there before is the new one: a store that added nothing
    // leaves the source selected, and the source must not be overwritten.
    const id = useAppStore.getState().selectedNodeId;
    if (!id || before.has(id)) throw new Error(T.createFailed);
    const params = stripRefParams(source.params);
    if ("model" in route) {
      params.model = route.model;
    } else {
      delete params.model;
      params.toolWorkflow = {
        tool: MULTI_ANGLE_TOOL,
        toolWorkflowId: route.workflow?.id ?? "",
        providerId: route.provider?.providerId ?? "",
        slots: { ...angleSlots(settings), ...(route.promptSlot ? { prompt } : {}) },
      };
    }
    useAppStore.getState().updateNode(id, {
      title: `${source.title || T.untitledSource} · ${label}`,
      prompt: "model" in route || route.promptSlot ? prompt : "",
      params,
    });
    // The run's outcome shows on the new node, not here.
    void Promise.resolve(useAppStore.getState().runNode(id)).catch(() => {});
    return null;
  } catch (e) {
    return e instanceof Error && e.message ? e.message : T.failed;
  }
}
