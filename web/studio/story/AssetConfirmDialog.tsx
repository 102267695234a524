// The pick among what the extraction found: characters, scenes and props in three columns, each
// row ticked or not, before anything is added to the assets.
import { useState } from "react";
import { CancelStartDialog } from "../gen/CancelStartDialog";
import type { ConfirmData } from "./extractionRules";
import { SCRIPT_PAGE_TEXTS as T } from "./storyTexts";

type Column = "chars" | "scenes" | "props";

export function AssetConfirmDialog(props: {
  data: ConfirmData;
  onCancel: () => void;
  onConfirm: (data: ConfirmData) => void;
}) {
  const [data, setData] = useState(props.data);
  const ticked = [...data.chars, ...data.scenes, ...data.props].filter((r) => r.checked).length;
  const toggle = (col: Column, key: string) =>
    setData({
      ...data,
      [col]: (data[col] as { key: string; checked: boolean }[]).map((r) =>
        r.key === key ? { ...r, checked: !r.checked } : r,
      ),
    });
  return (
    <CancelStartDialog
      width={880}
      title={T.confirmTitle}
      cancelLabel={T.cancel}
      startLabel={T.confirm(ticked)}
      onCancel={props.onCancel}
      onStart={() => props.onConfirm(data)}
    >
      <p className="wiz-hint">{T.confirmHint}</p>
      <div className="story-confirm">
        {(["chars", "scenes", "props"] as const).map((col) => (
          <div className="story-confirm-col" key={col} data-column={col}>
            <h4>
              {T.columns[col]} · {data[col].length}
            </h4>
            {data[col].length === 0 ? <div className="wiz-hint">{T.emptyColumn}</div> : null}
            {data[col].map((r) => (
              <label key={r.key} className="story-confirm-row">
                <input
                  type="checkbox"
                  aria-label={r.name}
                  checked={r.checked}
                  onChange={() => toggle(col, r.key)}
                />
                <span className="story-confirm-name">{r.name}</span>
                <small>{r.sub || "—"}</small>
              </label>
            ))}
          </div>
        ))}
      </div>
    </CancelStartDialog>
  );
}
