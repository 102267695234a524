// The node actions of the card's "more" menu and the canvas context menu of a node.
import { useAppStore } from "../../../canvas/model/appStore";
import { activeCanvas, activeProjectDir } from "../../../canvas/model/canvasChange";
import type { NodeActionItemsProps } from "../../../canvas/nodes/nodeComponents";
import { isDesktopShell } from "../../../canvas/storage/modeFlags";
import { isLocalOutput, liveNode, openInFolder } from "./historyModel";
import { HISTORY_TEXTS as T } from "./texts";

const cls = (...parts: (string | false | undefined)[]) =>
  parts.filter(Boolean).join(" ") || undefined;

export function NodeActions({ node: given, onDone, itemClass }: NodeActionItemsProps) {
  // The menu may outlive an edit of the node: act on the canvas's copy.
  const node = useAppStore((s) => liveNode(activeCanvas(s)?.nodes, given.id)) ?? given;
  const projectDir = useAppStore(activeProjectDir);
  const s = () => useAppStore.getState();
  const local = isLocalOutput(node.output, isDesktopShell, projectDir);
  const isText = node.type === "text";

  const run = (action: () => void) => () => {
    action();
    onDone();
  };
  const remove = () => {
    const count = Array.isArray(node.artifacts) ? node.artifacts.length : 0;
    // The history goes with the node, so its loss is confirmed first.
    if (count > 0) s().setNodeDelReq({ nodeIds: [node.id], count });
    else s().deleteNode(node.id);
  };
  const openDir = () => {
    if (local && projectDir) void openInFolder(projectDir, node.output as string);
  };

  return (
    <>
      <button type="button" className={cls(itemClass)} onClick={run(() => s().copyNode(node.id))}>
        {T.copy}
      </button>
      <button type="button" className={cls(itemClass, "danger")} onClick={run(remove)}>
        {T.remove}
      </button>
      <button
        type="button"
        className={cls(itemClass, !local && "disabled")}
        aria-disabled={!local || undefined}
        title={local ? undefined : T.openDirOnlyLocal}
        onClick={local ? run(openDir) : undefined}
      >
        {T.openDir}
      </button>
      <button
        type="button"
        className={cls(itemClass, isText && "disabled")}
        aria-disabled={isText || undefined}
        title={isText ? T.historyTextNode : undefined}
        onClick={isText ? undefined : run(() => s().setHistoryNode(node.id))}
      >
        {T.history}
      </button>
      <button
        type="button"
        className={cls(itemClass)}
        onClick={run(() => s().setPropsNode(node.id))}
      >
        {T.props}
      </button>
    </>
  );
}
