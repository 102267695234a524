// The nodes of the benchmark's canvas, the same for every page that draws cards: the four node
// types in turn, a text on every text node, a picture on every eighth image node, a prompt on
// every thirteenth node.
import { makeNode, NODE_TYPE_IDS, type CanvasNode } from "../../web/canvas/model/records";
import { NODE_COUNT, nodeId, positionOf } from "./layout";

const PICTURE =
  "data:image/svg+xml;utf8," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64" fill="#4c6ef5"/><circle cx="32" cy="32" r="18" fill="#ffd43b"/></svg>',
  );

export function benchNodes(): CanvasNode[] {
  return Array.from({ length: NODE_COUNT }, (_, i) => {
    const type = NODE_TYPE_IDS[i % NODE_TYPE_IDS.length];
    const n = { ...makeNode(type, positionOf(i)), id: nodeId(i), title: `${type} ${i + 1}` };
    if (type === "text") n.params = { text: `第 ${i + 1} 段文字：镜头从远处推近，街道上的灯一盏盏亮起。` };
    if (type === "image" && i % 8 === 1) {
      n.output = PICTURE;
      n.status = "succeeded";
    }
    if (i % 13 === 0) n.prompt = `提示词 ${i}`;
    return n;
  });
}
