// A 7 x 7 field for a custom storyboard grid: hovering marks the cells up to the pointer, a
// click picks that many columns and rows.
import { useState } from "react";
import { GROUP_LAYER_TEXTS as T } from "./texts";

const PICKER_SIZE = 7;

export function GridSizePicker({ onPick }: { onPick: (cols: number, rows: number) => void }) {
  const [hover, setHover] = useState<{ c: number; r: number } | null>(null);
  const cells = [];
  for (let r = 1; r <= PICKER_SIZE; r++) {
    for (let c = 1; c <= PICKER_SIZE; c++) {
      const on = !!hover && c <= hover.c && r <= hover.r;
      cells.push(
        <div
          key={`${c}-${r}`}
          className={`grid-picker-cell${on ? " on" : ""}`}
          data-col={c}
          data-row={r}
          onMouseEnter={() => setHover({ c, r })}
          onClick={(e) => {
            e.stopPropagation();
            if (hover) onPick(hover.c, hover.r);
          }}
        />,
      );
    }
  }
  return (
    <div className="grid-picker">
      <div
        className="grid-picker-field"
        style={{ gridTemplateColumns: `repeat(${PICKER_SIZE}, 1fr)` }}
        onMouseLeave={() => setHover(null)}
      >
        {cells}
      </div>
      <div className="grid-picker-caption">
        {hover ? T.pickerSize(hover.c, hover.r) : T.pickerHint}
      </div>
    </div>
  );
}
