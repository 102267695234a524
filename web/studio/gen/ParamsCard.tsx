// The parameter card of a generation dialog: what will be sent, and the node card's grid of
// the model's parameters working on a stand-in node.
import { useEffect, useRef } from "react";
import { visibleParams } from "../../ai/catalogue/paramSchema";
import { ParamsPopover } from "../../ai/picker/ParamsPopover";
import { GEN_TEXTS as T } from "./genTexts";
import { paramsSummary } from "./paramsSummary";
import "./gen.css";

export interface ParamsCardProps {
  model: string;
  params: Record<string, unknown>;
  onChange: (params: Record<string, unknown>) => void;
  type?: "image" | "video" | "audio";
}

const CARD_NODE_ID = "studio-gen-params";

export function ParamsCard({ model, params, onChange, type = "image" }: ParamsCardProps) {
  // Keys the model does not show are dropped when the model changes, not on every edit.
  const latest = useRef({ params, onChange });
  useEffect(() => {
    latest.current = { params, onChange };
  });
  useEffect(() => {
    if (!model) return;
    const { params: current, onChange: report } = latest.current;
    const shown = new Set(visibleParams(model, type).map((d) => String(d.key)));
    const kept = Object.fromEntries(Object.entries(current ?? {}).filter(([k]) => shown.has(k)));
    if (Object.keys(kept).length !== Object.keys(current ?? {}).length) report(kept);
  }, [model, type]);

  if (!model)
    return (
      <div className="studio-params-card empty">
        {type === "audio" ? T.pickAudioModel : T.pickImageModel}
      </div>
    );
  const summary = paramsSummary(model, params, type);
  const hasParams = visibleParams(model, type).some((d) => !/^ref_/i.test(String(d.key)));
  return (
    <div className="studio-params-card">
      <div className="studio-params-sends">
        {T.sendsPrefix}
        {summary || (hasParams ? T.modelDefaults : T.noParams)}
      </div>
      <ParamsPopover
        node={{ id: CARD_NODE_ID, type, params: { ...params, model } }}
        update={(_, patch) => onChange(patch.params)}
      />
    </div>
  );
}
