import { renderPromptNodes } from "../../ai/run/promptEditor/chips";
import type { PanelRef } from "../../ai/run/promptEditor/refKinds";

/**
 * A prompt drawn with its chips, as markup. It is the browser's own serialisation of the nodes
 * the editor draws, so every text and attribute value in it is escaped.
 */
export function renderPromptHtml(
  text: string,
  refs: readonly PanelRef[],
  skillNames: readonly string[],
  doc: Document = document,
): string {
  const box = doc.createElement("div");
  box.appendChild(renderPromptNodes(doc, text, refs, skillNames));
  return box.innerHTML;
}
