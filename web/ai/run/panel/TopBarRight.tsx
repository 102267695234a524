// The right end of the panel's top bar: the model's prompt help and the enlarge toggle.
import { useState } from "react";
import { CircleHelp, Maximize2, Minimize2 } from "lucide-react";
import type { CanvasNode } from "../../../canvas/model/records";
import { promptPlaceholder } from "../../catalogue/paramSchema";
import { modelOf } from "./panelModel";
import { PANEL_TEXTS as T } from "./texts";

export function TopBarRight(props: {
  node: CanvasNode;
  expanded: boolean;
  onToggleExpand: () => void;
}) {
  const [help, setHelp] = useState(false);
  return (
    <div className="gs-topbar-right">
      <button
        type="button"
        className="gs-icon-btn nodrag"
        title={T.help}
        onClick={() => setHelp((v) => !v)}
      >
        <CircleHelp size={14} />
      </button>
      {help ? (
        <>
          <div className="gs-pop-backdrop" onClick={() => setHelp(false)} />
          <div className="gs-help-pop nodrag">
            {promptPlaceholder(modelOf(props.node), props.node.type)}
          </div>
        </>
      ) : null}
      <button
        type="button"
        className="gs-icon-btn nodrag"
        title={props.expanded ? T.collapse : T.expand}
        onClick={props.onToggleExpand}
      >
        {props.expanded ? <Minimize2 size={14} /> : <Maximize2 size={14} />}
      </button>
    </div>
  );
}
