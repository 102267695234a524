// The video toolbar's frame capture: the current, first or last frame of the player.
import { useState } from "react";
import { Camera } from "lucide-react";
import type { CaptureMode } from "./mediaTools";
import { TOOLBAR_TEXTS as T } from "./toolTexts";
import { Btn, stop, ToolbarMenu } from "./ToolbarButton";

const MODES = [
  ["current", T.captureCurrent],
  ["first", T.captureFirst],
  ["last", T.captureLast],
] as const;

export function CaptureMenu({
  disabled,
  captureFrame,
}: {
  disabled: boolean;
  captureFrame?: (mode: CaptureMode) => void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <ToolbarMenu
      open={open}
      onClose={() => setOpen(false)}
      button={
        <Btn
          label={T.capture}
          icon={<Camera size={14} />}
          disabled={disabled}
          onClick={() => setOpen((o) => !o)}
        />
      }
    >
      <div className="fb-menu">
        {MODES.map(([mode, label]) => (
          <button
            key={mode}
            type="button"
            onClick={(e) => {
              stop(e);
              setOpen(false);
              captureFrame?.(mode);
            }}
          >
            {label}
          </button>
        ))}
      </div>
    </ToolbarMenu>
  );
}
