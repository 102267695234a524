// The speed tool's choice: a slider, a typed value kept as typed until the field is left, and
// steps up and down, within the speeds the tool takes.
import type { Dispatch, SetStateAction } from "react";
import { ChevronDown, ChevronUp } from "lucide-react";
import { clampSpeed, SPEED_MAX, SPEED_MIN, SPEED_STEP, stepSpeed, typedSpeed } from "./mediaTools";
import { MEDIA_TOOL_TEXTS as T } from "./toolTexts";

export function SpeedChoice({
  speed,
  text,
  busy,
  onSpeed,
  onText,
}: {
  speed: number;
  /** What the user is typing, or null to show the speed itself. */
  text: string | null;
  busy: boolean;
  onSpeed: Dispatch<SetStateAction<number>>;
  onText: (text: string | null) => void;
}) {
  return (
    <div className="media-tool-speed">
      <p className="media-tool-hint">{T.hints.speed}</p>
      <div className="speed-row">
        <span>{T.speedLabel}</span>
        <input
          type="range"
          min={SPEED_MIN}
          max={SPEED_MAX}
          step={SPEED_STEP}
          value={speed}
          disabled={busy}
          aria-label={T.speedLabel}
          onChange={(e) => {
            onSpeed(clampSpeed(Number(e.target.value)));
            onText(null);
          }}
        />
        <input
          type="text"
          className="speed-field"
          disabled={busy}
          aria-label={`${T.speedLabel}数值`}
          value={text ?? speed.toFixed(1)}
          onChange={(e) => {
            onText(e.target.value);
            onSpeed((v) => typedSpeed(e.target.value, v));
          }}
          onBlur={() => {
            onSpeed((v) => clampSpeed(v));
            onText(null);
          }}
        />
        <span>x</span>
        <span className="speed-steps" role="group" aria-label={T.speedGroup}>
          <button
            type="button"
            aria-label={T.speedUp}
            disabled={busy || speed >= SPEED_MAX}
            onClick={() => (onSpeed((v) => stepSpeed(v, 1)), onText(null))}
          >
            <ChevronUp size={12} />
          </button>
          <button
            type="button"
            aria-label={T.speedDown}
            disabled={busy || speed <= SPEED_MIN}
            onClick={() => (onSpeed((v) => stepSpeed(v, -1)), onText(null))}
          >
            <ChevronDown size={12} />
          </button>
        </span>
      </div>
      <p className="media-tool-note">{T.speedRange(SPEED_MIN, SPEED_MAX)}</p>
    </div>
  );
}
