// The estimated price of the next run: shown as is when the catalogue knows it exactly, else a
// "价格" button whose pop explains the pricing.
import { useState } from "react";
import { createPortal } from "react-dom";
import type { CanvasNode } from "../../../canvas/model/records";
import { estimateCost } from "../../catalogue/cost";
import { modelOf } from "./panelModel";
import { PANEL_TEXTS as T } from "./texts";

const POP_WIDTH = 268;

export function CostElement({ node }: { node: CanvasNode }) {
  const [pop, setPop] = useState<{ left: number; bottom: number } | null>(null);
  const cost = estimateCost(modelOf(node), node.params, node.type);
  if (!cost) return null;
  if (cost.exact)
    return (
      <span className="gs-cost exact" title={cost.tip || T.costExactTip}>
        {cost.text}
      </span>
    );
  const tip = cost.tip || cost.text;
  return (
    <>
      <button
        type="button"
        className="gs-cost nodrag"
        title={tip}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          setPop({
            left: Math.max(8, Math.min(r.left, window.innerWidth - POP_WIDTH)),
            bottom: Math.max(8, window.innerHeight - r.top + 8),
          });
        }}
      >
        {T.costPrice}
      </button>
      {pop
        ? createPortal(
            <>
              <div className="gs-pop-backdrop" onClick={() => setPop(null)} />
              <div
                className="gs-cost-pop"
                style={{ position: "fixed", left: pop.left, bottom: pop.bottom }}
              >
                {tip}
              </div>
            </>,
            document.body,
          )
        : null}
    </>
  );
}
