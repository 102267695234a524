// The node actions until the generation issues bring theirs: copy, delete (a node with a
// generation history asks first, since its history goes with it) and properties.
import { useAppStore } from "../model/appStore";
import type { NodeActionItemsProps } from "./nodeCardProps";
import { NODE_TEXTS } from "./nodeTexts";

const cls = (...parts: (string | undefined)[]) => parts.filter(Boolean).join(" ");

export function MinimalNodeActions({ node, onDone, itemClass }: NodeActionItemsProps) {
  const run = (action: () => void) => () => {
    action();
    onDone();
  };
  const s = () => useAppStore.getState();
  const remove = () => {
    const count = Array.isArray(node.artifacts) ? node.artifacts.length : 0;
    if (count > 0) s().setNodeDelReq({ nodeIds: [node.id], count });
    else s().deleteNode(node.id);
  };
  return (
    <>
      <button type="button" className={cls(itemClass)} onClick={run(() => s().copyNode(node.id))}>
        {NODE_TEXTS.copy}
      </button>
      <button type="button" className={cls(itemClass, "danger")} onClick={run(remove)}>
        {NODE_TEXTS.remove}
      </button>
      <button
        type="button"
        className={cls(itemClass)}
        onClick={run(() => s().setPropsNode(node.id))}
      >
        {NODE_TEXTS.props}
      </button>
    </>
  );
}
