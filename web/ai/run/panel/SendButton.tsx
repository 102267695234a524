// The panel's send button: run, stop, or cancel the remote task; on the phone the desktop runs
// the node.
import { Send, Square } from "lucide-react";
import { VIEW_ONLY_TEXTS } from "../../../canvas/model/actionTexts";
import { nodeTaskOf, useAppStore } from "../../../canvas/model/appStore";
import { activeCanvas, viewingOnly } from "../../../canvas/model/canvasChange";
import type { CanvasNode } from "../../../canvas/model/records";
import { isRemoteRunMode, runRemoteNode, stopRemoteNode } from "../../../canvas/remoteRun";
import { audioRefCount, modelOf, sendAction, textSendAction, type SendAction } from "./panelModel";
import { PANEL_TEXTS as T } from "./texts";

function act(action: SendAction, nodeId: string): void {
  const s = useAppStore.getState();
  switch (action) {
    case "remoteStop":
      return stopRemoteNode(nodeId);
    case "remoteRun":
      return void runRemoteNode(nodeId);
    case "cancelTask":
      return s.cancelNodeTask(nodeId);
    case "stop":
      return s.stopNode(nodeId);
    case "refuse":
      return s.updateNode(nodeId, { status: "failed", error: T.needVoiceRef });
    case "run":
      return void s.runNode(nodeId);
  }
}

export function SendButton({ node, text = false }: { node: CanvasNode; text?: boolean }) {
  const hasTask = useAppStore((s) => (text ? false : !!nodeTaskOf(s, node.id)));
  const viewOnly = useAppStore(viewingOnly);
  const running = node.status === "running";
  const busy = running || hasTask;
  const title = viewOnly
    ? VIEW_ONLY_TEXTS.reason
    : hasTask
      ? T.sendCancelTask
      : running
        ? T.sendStop
        : T.sendRun;
  const onClick = () => {
    const phone = isRemoteRunMode();
    if (text) return act(textSendAction({ phone, running }), node.id);
    const s = useAppStore.getState();
    const canvas = activeCanvas(s);
    const current = canvas?.nodes.find((n) => n.id === node.id) ?? node;
    const action = sendAction({
      phone,
      running,
      hasTask: !!nodeTaskOf(s, node.id),
      nodeType: current.type,
      model: modelOf(current),
      audioRefs: canvas ? audioRefCount(canvas, current) : 0,
    });
    act(action, node.id);
  };
  return (
    <button
      type="button"
      className={`gs-send nodrag${running ? " stop" : ""}`}
      title={title}
      disabled={viewOnly}
      onClick={onClick}
    >
      {busy ? <Square size={12} /> : <Send size={14} />}
    </button>
  );
}
