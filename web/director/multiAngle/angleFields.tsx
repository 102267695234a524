// The multi-angle dialog's controls: the quick steps, the sliders and the lens of the angle, and
// the route fields (a tool workflow and its provider, or an image model) the view is made on.
import { useState } from "react";
import type { ModelDef, ToolWorkflowDef, ToolWorkflowProvider } from "../../ai/catalogue/types";
import {
  AZIMUTH_RANGE,
  DISTANCE_RANGE,
  distanceBand,
  ELEVATION_RANGE,
  MULTI_ANGLE_QUICK_STEPS,
  quickStepSelected,
  type AngleSettings,
} from "./angles";
import { MULTI_ANGLE_TEXTS as T } from "./texts";

interface AngleProps {
  settings: AngleSettings;
  disabled: boolean;
  onChange: (patch: Partial<AngleSettings>) => void;
}

/** How the angle is seen (around the subject or through the camera), and its name. */
export function StageHead({ label, settings, disabled, onChange }: AngleProps & { label: string }) {
  return (
    <div className="ma-stage-head">
      <span className="ma-relative">{T.relative(label)}</span>
      <div className="ma-segmented" role="group">
        {(["orbit", "camera"] as const).map((mode) => (
          <button
            key={mode}
            type="button"
            className={settings.viewMode === mode ? "active" : ""}
            aria-pressed={settings.viewMode === mode}
            disabled={disabled}
            onClick={() => onChange({ viewMode: mode })}
          >
            {mode === "orbit" ? T.viewOrbit : T.viewCamera}
          </button>
        ))}
      </div>
    </div>
  );
}

/** The angle's prompt, shown on demand, or why this route takes none. */
export function PromptPeek({
  shown,
  prompt,
  disabled,
}: {
  shown: boolean;
  prompt: string;
  disabled: boolean;
}) {
  const [showPrompt, setShowPrompt] = useState(false);
  return (
    <div className="ma-prompt">
      {shown ? (
        <>
          <button
            type="button"
            className="ma-link"
            disabled={disabled}
            aria-expanded={showPrompt}
            onClick={() => setShowPrompt((v) => !v)}
          >
            {showPrompt ? T.hidePrompt : T.showPrompt}
          </button>
          {showPrompt ? <pre className="ma-prompt-text">{prompt}</pre> : null}
        </>
      ) : (
        <span className="ma-note">{T.promptHidden}</span>
      )}
    </div>
  );
}

/** The rows of one-click steps of each of the angle's parts. */
export function QuickSteps({ settings, disabled, onChange }: AngleProps) {
  return (
    <div className="ma-quick">
      {MULTI_ANGLE_QUICK_STEPS.map((row) => (
        <div key={row.key} className="ma-quick-row" role="group" aria-label={row.label}>
          <span className="ma-field-label">{row.label}</span>
          {row.buttons.map((b) => {
            const on = quickStepSelected(row.key, b.value, settings);
            return (
              <button
                key={b.label}
                type="button"
                className={on ? "active" : ""}
                aria-pressed={on}
                disabled={disabled}
                onClick={() => onChange({ [row.key]: b.value })}
              >
                {b.label}
              </button>
            );
          })}
        </div>
      ))}
      <span className="ma-note">{T.quickHint}</span>
    </div>
  );
}

/** The angle's sliders, each with its readout. */
export function AngleSliders({ settings, disabled, onChange }: AngleProps) {
  const slider = (
    name: string,
    key: "azimuth" | "elevation" | "distance",
    [min, max]: readonly [number, number],
    step: number,
    readout: string,
  ) => (
    <label className="ma-slider">
      <span className="ma-field-label">{name}</span>
      <input
        type="range"
        aria-label={name}
        min={min}
        max={max}
        step={step}
        value={settings[key]}
        disabled={disabled}
        onChange={(e) => onChange({ [key]: Number(e.target.value) })}
      />
      <span className="ma-readout">{readout}</span>
    </label>
  );
  return (
    <div className="ma-sliders">
      {slider(T.sliderAzimuth, "azimuth", AZIMUTH_RANGE, 1, T.degrees(settings.azimuth))}
      {slider(T.sliderElevation, "elevation", ELEVATION_RANGE, 1, T.degrees(settings.elevation))}
      {slider(
        T.sliderDistance,
        "distance",
        DISTANCE_RANGE,
        0.1,
        T.distanceReadout(settings.distance, distanceBand(settings.distance)),
      )}
    </div>
  );
}

/** The lens choice and the summary of the angle. */
export function LensChoice({ settings, disabled, onChange }: AngleProps) {
  return (
    <div className="ma-lens">
      <span className="ma-field-label">{T.lens}</span>
      <div className="ma-segmented" role="group" aria-label={T.lens}>
        {(["standard", "wide"] as const).map((lens) => (
          <button
            key={lens}
            type="button"
            className={settings.lens === lens ? "active" : ""}
            aria-pressed={settings.lens === lens}
            disabled={disabled}
            onClick={() => onChange({ lens })}
          >
            {lens === "standard" ? T.lensStandard : T.lensWide}
          </button>
        ))}
      </div>
      <span className="ma-summary">
        {T.summary(settings.azimuth, settings.elevation, distanceBand(settings.distance))}
      </span>
    </div>
  );
}

/** The tool workflow and its provider, with whether the workflow takes the prompt. */
export function WorkflowFields({
  routes,
  workflow,
  provider,
  promptSlot,
  disabled,
  onWorkflow,
  onProvider,
}: {
  routes: { workflows: ToolWorkflowDef[] };
  workflow: ToolWorkflowDef | null;
  provider: ToolWorkflowProvider | null;
  promptSlot: boolean;
  disabled: boolean;
  onWorkflow: (id: string) => void;
  onProvider: (id: string) => void;
}) {
  return (
    <>
      <label className="ma-field">
        <span className="ma-field-label">{T.workflow}</span>
        <select
          aria-label={T.workflow}
          value={String(workflow?.id ?? "")}
          disabled={disabled}
          onChange={(e) => onWorkflow(e.target.value)}
        >
          {routes.workflows.map((w) => (
            <option key={String(w.id)} value={String(w.id)}>
              {w.name}
            </option>
          ))}
        </select>
        <span className="ma-note">{T.workflowNote}</span>
      </label>
      <label className="ma-field">
        <span className="ma-field-label">{T.provider}</span>
        {workflow && workflow.providers.length > 0 ? (
          <select
            aria-label={T.provider}
            value={String(provider?.providerId ?? "")}
            disabled={disabled}
            onChange={(e) => onProvider(e.target.value)}
          >
            {workflow.providers.map((p) => (
              <option key={String(p.providerId)} value={String(p.providerId)}>
                {p.providerId}
              </option>
            ))}
          </select>
        ) : (
          <span className="ma-note">{T.noProvider}</span>
        )}
        <span className="ma-note">{promptSlot ? T.promptSlotNote : T.noPromptSlotNote}</span>
      </label>
    </>
  );
}

/** The image model the view is made with, or why there is none. */
export function ModelField({
  routes,
  model,
  disabled,
  onModel,
}: {
  routes: { models: ModelDef[] };
  model: string;
  disabled: boolean;
  onModel: (id: string) => void;
}) {
  return (
    <label className="ma-field">
      <span className="ma-field-label">{T.model}</span>
      {routes.models.length > 0 ? (
        <select
          aria-label={T.model}
          value={model}
          disabled={disabled}
          onChange={(e) => onModel(e.target.value)}
        >
          {routes.models.map((m) => (
            <option key={m.id} value={m.id}>
              {m.alias || m.id}
            </option>
          ))}
        </select>
      ) : (
        <span className="ma-note">{T.noModels}</span>
      )}
      <span className="ma-note">{routes.models.length > 0 ? T.modelRouteNote : T.noModelNote}</span>
    </label>
  );
}
