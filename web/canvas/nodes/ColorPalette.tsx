// The node toolbar's colour: the palette's swatches, a custom colour, and back to the type's own.
import { useRef, useState } from "react";
import {
  customActive,
  customValue,
  NODE_PALETTE,
  swatchActive,
  swatchOverride,
} from "./NodeToolbarRules";
import { TOOLBAR_TEXTS as T } from "./toolTexts";
import { Btn, ToolbarMenu } from "./ToolbarButton";

export function ColorPalette({
  color,
  typeColor,
  override,
  setOverride,
}: {
  /** The colour the card is drawn in. */
  color: string;
  typeColor: string;
  override: string | null;
  setOverride: (value: string | null) => void;
}) {
  const [open, setOpen] = useState(false);
  const colorRef = useRef<HTMLInputElement>(null);
  return (
    <ToolbarMenu
      open={open}
      onClose={() => setOpen(false)}
      button={
        <Btn label={T.color} className="fb-color" onClick={() => setOpen((o) => !o)}>
          <span className="fb-dot" style={{ background: color }} />
        </Btn>
      }
    >
      <div className="fb-palette">
        {NODE_PALETTE.map((c) => (
          <button
            key={c}
            type="button"
            className={`fb-swatch${swatchActive(c, color, override) ? " active" : ""}`}
            style={{ background: c }}
            aria-label={c}
            onClick={() => setOverride(swatchOverride(c, typeColor))}
          />
        ))}
        <button
          type="button"
          className={`fb-swatch custom${customActive(override) ? " active" : ""}`}
          aria-label={T.colorCustom}
          title={T.colorCustom}
          onClick={() => colorRef.current?.click()}
        />
        <input
          ref={colorRef}
          type="color"
          hidden
          value={customValue(color, typeColor)}
          onChange={(e) => setOverride(e.target.value)}
        />
        <button
          type="button"
          className={`fb-auto${override ? "" : " active"}`}
          title={T.colorAutoTip}
          onClick={() => setOverride(null)}
        >
          {T.colorAuto}
        </button>
      </div>
    </ToolbarMenu>
  );
}
