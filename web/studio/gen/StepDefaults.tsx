// The project's default model and parameters of each generation step, edited in one dialog.
import { useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { Modal } from "../../frame/shells/Modal";
import { selectFlow } from "../ai/studioFlow";
import { openStudioValue } from "../model/openStudio";
import { isRecord } from "../model/recordValues";
import { STEP_KEYS, type Studio } from "../model/studioTypes";
import { useStudioStore } from "../studioStore";
import { GEN_TEXTS as T } from "./genTexts";
import { stepModelOptions } from "./modelChoice";
import { ParamsCard } from "./ParamsCard";
import { LAYERS } from "../../frame/shells/layers";

export interface StepEntry {
  key: string;
  label: string;
}

export const BATCH_RATIOS = ["9:16", "16:9", "1:1", "3:4", "4:3"];

const stepMediaType = (stepKey: string): "image" | "video" | "audio" =>
  stepKey === "assets_voice" ? "audio" : stepKey === "video" ? "video" : "image";

export const STEP_MEDIA_TYPES: Record<string, "image" | "video" | "audio"> = Object.fromEntries(
  STEP_KEYS.map((key) => [key, stepMediaType(key)]),
);

export function StepModelPicker({
  step,
  studio,
}: {
  step: StepEntry;
  studio: Studio | null | undefined;
}) {
  // Subscribed so that the options follow a new flow configuration.
  const flow = useStudioStore(selectFlow);
  const mediaType = stepMediaType(step.key);
  const options = stepModelOptions(step.key, mediaType, undefined, flow);
  const stored = studio?.projectConfig?.stepDefaults?.[step.key];
  const model = typeof stored?.model === "string" ? stored.model : "";
  const params = isRecord(stored?.params) ? stored.params : {};
  const write = (change: { model?: string; params?: Record<string, unknown> }) =>
    useAppStore.getState().updateStudio((s) => {
      const config = s.projectConfig;
      const current = config.stepDefaults?.[step.key];
      const entry = {
        model: typeof current?.model === "string" ? current.model : "",
        params: isRecord(current?.params) ? current.params : {},
        ...change,
      };
      return {
        projectConfig: { ...config, stepDefaults: { ...config.stepDefaults, [step.key]: entry } },
      };
    });
  const retired = !!model && !options.some((o) => o.id === model);
  return (
    <div className="studio-step-picker" data-step={step.key} data-flow={flow?.version ?? ""}>
      <div className="studio-step-picker-label">{step.label}</div>
      {options.length > 0 ? (
        <select
          aria-label={step.label}
          value={model}
          onChange={(e) => write({ model: e.target.value, params: {} })}
        >
          <option value="">{T.followGlobal}</option>
          {options.map((o) => (
            <option key={o.id} value={o.id}>
              {o.label || o.id}
            </option>
          ))}
          {retired ? <option value={model}>{T.retired(model)}</option> : null}
        </select>
      ) : (
        <div className="studio-step-picker-none">{T.noStepModels(mediaType === "audio")}</div>
      )}
      <ParamsCard
        model={model}
        params={params}
        type={mediaType}
        onChange={(next) => write({ params: next })}
      />
    </div>
  );
}

export function StepDefaultsDialog({
  steps,
  label = T.defaultsButton,
}: {
  steps: StepEntry[];
  label?: string;
}) {
  const [open, setOpen] = useState(false);
  const studio = useAppStore((s) => openStudioValue(s) ?? null);
  if (!steps?.length) return null;
  return (
    <>
      <button
        type="button"
        className="studio-small-btn"
        title={T.defaultsTip}
        onClick={() => setOpen(true)}
      >
        {label}
      </button>
      {open ? (
        <Modal
          title={T.defaultsTitle}
          width={560}
          zIndex={LAYERS.dialog}
          onClose={() => setOpen(false)}
          footer={
            <button type="button" className="studio-primary-btn" onClick={() => setOpen(false)}>
              {T.done}
            </button>
          }
        >
          {steps.map((step) => (
            <StepModelPicker key={step.key} step={step} studio={studio} />
          ))}
          <div className="studio-step-defaults-note">{T.defaultsNote}</div>
        </Modal>
      ) : null}
    </>
  );
}
