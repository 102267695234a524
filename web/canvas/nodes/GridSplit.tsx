// The image toolbar's grid split: the button and its panel of presets, row and column fields, a
// preview of the cells over the picture, and the run with its progress.
import { useState } from "react";
import { Grid3x3 } from "lucide-react";
import {
  GRID_MAX,
  GRID_MIN,
  GRID_PRESETS,
  gridField,
  gridRunnable,
  gridTooSmall,
  gridValid,
} from "./NodeToolbarRules";
import { TOOLBAR_TEXTS as T } from "./toolTexts";
import { Btn, stop, ToolbarMenu } from "./ToolbarButton";
import { useGridSplit } from "./useGridSplit";

type Split = ReturnType<typeof useGridSplit>;
type Size = { w: number; h: number };

export function GridSplit({
  nodeId,
  outputSrc,
  disabled,
}: {
  nodeId: string;
  outputSrc: string;
  disabled: boolean;
}) {
  const [open, setOpen] = useState(false);
  const [picture, setPicture] = useState<Size>({ w: 0, h: 0 });
  const split = useGridSplit(nodeId, () => setOpen(false));
  return (
    <ToolbarMenu
      open={open}
      onClose={() => {
        if (!split.splitting) setOpen(false);
      }}
      button={
        <Btn
          label={T.grid}
          icon={<Grid3x3 size={14} />}
          disabled={disabled}
          onClick={() => setOpen((o) => !o)}
        />
      }
    >
      <GridPanel split={split} outputSrc={outputSrc} picture={picture} onPicture={setPicture} />
    </ToolbarMenu>
  );
}

function GridPanel({
  split,
  outputSrc,
  picture,
  onPicture,
}: {
  split: Split;
  outputSrc: string;
  picture: Size;
  onPicture: (size: Size) => void;
}) {
  const { rows, cols, splitting, done } = split;
  const total = rows * cols;
  const valid = gridValid(rows, cols);
  return (
    <div className="fb-grid-panel" onClick={stop}>
      <div className="fb-grid-head">
        <span>{T.grid}</span>
        <span className="fb-grid-note">{T.gridKeep}</span>
      </div>
      <GridPresets split={split} />
      <div className="fb-grid-fields">
        <GridField label={T.gridRows} value={rows} disabled={splitting} onValue={split.setRows} />
        <span>{T.gridTimes}</span>
        <GridField label={T.gridCols} value={cols} disabled={splitting} onValue={split.setCols} />
      </div>
      <div className="fb-grid-preview">
        {outputSrc ? (
          <img
            src={outputSrc}
            alt=""
            onLoad={(e) =>
              onPicture({ w: e.currentTarget.naturalWidth, h: e.currentTarget.naturalHeight })
            }
          />
        ) : null}
        <div
          className="fb-grid-cells"
          style={{
            gridTemplateColumns: `repeat(${cols}, 1fr)`,
            gridTemplateRows: `repeat(${rows}, 1fr)`,
          }}
        >
          {valid ? Array.from({ length: total }, (_, i) => <span key={i}>{i + 1}</span>) : null}
        </div>
      </div>
      <div className="fb-grid-summary">
        <span>{valid ? T.gridCount(total) : T.gridInvalid}</span>
        <span>{T.gridOrder}</span>
      </div>
      {gridTooSmall(picture.w, picture.h, rows, cols) ? (
        <div className="fb-grid-warn">{T.gridTooSmall(picture.w, picture.h)}</div>
      ) : null}
      <div className="fb-grid-actions">
        {splitting ? (
          <button type="button" onClick={split.cancel}>
            {T.cancel}
          </button>
        ) : null}
        <button
          type="button"
          className="primary"
          disabled={!gridRunnable(rows, cols, picture.w, picture.h, splitting)}
          onClick={() => void split.run()}
        >
          {splitting ? T.gridRunning(done, total) : T.gridRun}
        </button>
      </div>
    </div>
  );
}

function GridPresets({ split }: { split: Split }) {
  return (
    <div className="fb-grid-presets">
      {GRID_PRESETS.map((n) => (
        <button
          key={n}
          type="button"
          className={`fb-grid-preset${split.rows === n && split.cols === n ? " active" : ""}`}
          disabled={split.splitting}
          onClick={() => (split.setRows(n), split.setCols(n))}
        >
          <span className="fb-grid-mini" style={{ gridTemplateColumns: `repeat(${n}, 1fr)` }}>
            {Array.from({ length: n * n }, (_, i) => (
              <i key={i} />
            ))}
          </span>
          {T.gridCells(n)}
        </button>
      ))}
    </div>
  );
}

function GridField({
  label,
  value,
  disabled,
  onValue,
}: {
  label: string;
  value: number;
  disabled: boolean;
  onValue: (n: number) => void;
}) {
  return (
    <label>
      {label}
      <input
        type="number"
        min={GRID_MIN}
        max={GRID_MAX}
        value={value}
        disabled={disabled}
        aria-label={label}
        onChange={(e) => onValue(gridField(e.target.value))}
      />
    </label>
  );
}
