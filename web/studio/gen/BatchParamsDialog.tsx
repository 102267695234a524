// The ratio of one batch of generation, chosen just before it starts.
import { useState } from "react";
import { DialogBox } from "../../frame/shells/DialogBox";
import { DialogLayer } from "../../frame/shells/DialogLayer";
import { LAYERS } from "../../frame/shells/layers";
import { GEN_TEXTS as T } from "./genTexts";
import { BATCH_RATIOS } from "./StepDefaults";
import "./gen.css";

export interface BatchParamsDialogProps {
  open: boolean;
  title: string;
  note?: string;
  ratio?: string;
  onCancel: () => void;
  onConfirm: (choice: { ratio: string }) => void;
}

export function BatchParamsDialog({ open, ...rest }: BatchParamsDialogProps) {
  // Mounted afresh at every opening, so the selection starts from the given ratio each time.
  return open ? <BatchCard {...rest} /> : null;
}

function BatchCard({
  title,
  note,
  ratio,
  onCancel,
  onConfirm,
}: Omit<BatchParamsDialogProps, "open">) {
  const [selected, setSelected] = useState(ratio || BATCH_RATIOS[0]);
  return (
    <DialogLayer
      className="studio-pick-mask"
      level={LAYERS.raisedDialog}
      portal={false}
      onBackdropPointerDown={onCancel}
    >
      <DialogBox className="studio-pick-card" label={title}>
        <div className="studio-pick-title">{title}</div>
        {note ? <div className="studio-pick-note">{note}</div> : null}
        <div className="studio-pick-section">{T.ratioSection}</div>
        <div className="studio-pick-chips">
          {BATCH_RATIOS.map((r) => (
            <button
              key={r}
              type="button"
              className={`studio-pick-chip${r === selected ? " on" : ""}`}
              aria-pressed={r === selected}
              onClick={() => setSelected(r)}
            >
              {r}
            </button>
          ))}
        </div>
        <div className="studio-pick-actions">
          <button type="button" onClick={onCancel}>
            {T.cancel}
          </button>
          <button
            type="button"
            className="studio-primary-btn"
            onClick={() => onConfirm({ ratio: selected })}
          >
            {T.confirm}
          </button>
        </div>
      </DialogBox>
    </DialogLayer>
  );
}
