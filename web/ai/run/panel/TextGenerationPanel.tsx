// The text panel under a focused text node: the prompt as plain text, the model, the cost, the
// polish button and send.
import { useEffect, useRef, useState } from "react";
import { VIEW_ONLY_TEXTS } from "../../../canvas/model/actionTexts";
import { useAppStore } from "../../../canvas/model/appStore";
import { viewingOnly } from "../../../canvas/model/canvasChange";
import { ModelPicker } from "../../picker/ModelPicker";
import { PromptPolish } from "../polish";
import { CostElement } from "./CostElement";
import { SendButton } from "./SendButton";
import { PANEL_TEXTS as T } from "./texts";
import { TopBarRight } from "./TopBarRight";
import type { GenerationPanelProps } from "./types";
import "./panel.css";

export function TextGenerationPanel({ node, expanded, onToggleExpand }: GenerationPanelProps) {
  const [copy, setCopy] = useState(node.prompt ?? "");
  const composing = useRef(false);
  const write = (prompt: string) => useAppStore.getState().updateNode(node.id, { prompt });
  const viewOnly = useAppStore(viewingOnly);

  // The copy follows the node (an undo, an adopted optimisation) unless a composition is open.
  useEffect(() => {
    if (!composing.current) setCopy(node.prompt ?? "");
  }, [node.prompt]);

  return (
    <div className="gs-panel gs-panel-text">
      <div className="gs-topbar">
        <TopBarRight node={node} expanded={expanded} onToggleExpand={onToggleExpand} />
      </div>
      <textarea
        className="gs-prompt nowheel nodrag"
        rows={3}
        readOnly={viewOnly}
        title={viewOnly ? VIEW_ONLY_TEXTS.reason : undefined}
        placeholder={T.textPlaceholder}
        value={copy}
        onChange={(e) => {
          setCopy(e.target.value);
          if (!composing.current) write(e.target.value);
        }}
        onCompositionStart={() => void (composing.current = true)}
        onCompositionEnd={(e) => {
          composing.current = false;
          write(e.currentTarget.value);
        }}
        onKeyDown={(e) => {
          if (e.key === "Escape") e.currentTarget.blur();
        }}
      />
      <div className="gs-row">
        <ModelPicker
          node={node}
          nodeDef={{ mediaType: "text" }}
          updateNode={useAppStore.getState().updateNode}
        />
        <CostElement node={node} />
        <span className="gs-row-spacer" />
        <PromptPolish node={node} panelRefs={[]} onAdopted={(prompt) => setCopy(prompt)} />
        <SendButton node={node} text />
      </div>
    </div>
  );
}
