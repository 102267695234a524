// The multi-angle dialog: from an image node's picture the user sets a new viewpoint, and
// "生成新视角" adds a connected image node to the right of the source and starts its run.
import {
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type SyntheticEvent,
} from "react";
import { useAppStore } from "../../canvas/model/appStore";
import type { MultiAngleDialogProps } from "../../canvas/nodes/MultiAngleSeam";
import { toDataUrl } from "../../canvas/storage/assets";
import { Modal } from "../../frame/shells/Modal";
import { anglePresetLabel, normalizeAngleSettings, type AngleSettings } from "./angles";
import { addAngleNode, pictureOf } from "./addAngleNode";
import {
  AngleSliders,
  LensChoice,
  ModelField,
  PromptPeek,
  QuickSteps,
  StageHead,
  WorkflowFields,
} from "./angleFields";
import { MultiAngleStage } from "./MultiAngleStage";
import { buildMultiAnglePrompt, DEFAULT_REFERENCE_NAME } from "./prompt";
import { mapsPromptSlot, readMultiAngleRoutes, referenceNameFor } from "./routes";
import { MULTI_ANGLE_TEXTS as T } from "./texts";
import "./multiAngle.css";
import { LAYERS } from "../../frame/shells/layers";

const DISPLAYABLE = /^(data:|blob:|https?:)/i;

/** A URL the stage can show for the picture; "" while a project file is being read. */
function useDisplaySrc(value: string, dir: string | null): string {
  const direct = !value || DISPLAYABLE.test(value) || !dir;
  const key = `${dir}\n${value}`;
  const [read, setRead] = useState<{ key: string; url: string } | null>(null);
  useEffect(() => {
    if (direct || !dir) return;
    let live = true;
    const done = (url: string) => {
      if (live) setRead({ key, url: url || value });
    };
    toDataUrl(dir, value).then(done, () => done(value));
    return () => {
      live = false;
    };
  }, [direct, dir, value, key]);
  if (direct) return value;
  return read?.key === key ? read.url : "";
}

// React events travel up the component tree, portals included: keys typed here would reach the
// node card, whose graph node moves a selected node with the arrow keys.
const stopKeys = (e: SyntheticEvent) => e.stopPropagation();

export function MultiAngleDialog({ data, onClose }: MultiAngleDialogProps) {
  const [settings, setSettings] = useState<AngleSettings>(() => normalizeAngleSettings());
  const [routes] = useState(readMultiAngleRoutes);
  const [workflowId, setWorkflowId] = useState(() => String(routes.workflows[0]?.id ?? ""));
  const [providerId, setProviderId] = useState(() =>
    String(routes.workflows[0]?.providers[0]?.providerId ?? ""),
  );
  const [modelId, setModelId] = useState(() => {
    const own = typeof data.params?.model === "string" ? data.params.model : "";
    return routes.models.some((m) => m.id === own) ? own : (routes.models[0]?.id ?? "");
  });
  const [error, setError] = useState("");
  const [submitting, setSubmitting] = useState(false);
  const submittingRef = useRef(false);

  const picture = pictureOf(data);
  const dir = useAppStore((s) => (s.activeProjectId && s.projectDirs?.[s.activeProjectId]) || null);
  const src = useDisplaySrc(picture, dir);

  const onWorkflowRoute = routes.workflows.length > 0;
  const workflow =
    routes.workflows.find((w) => String(w.id) === workflowId) ?? routes.workflows[0] ?? null;
  const provider =
    workflow?.providers.find((p) => String(p.providerId) === providerId) ??
    workflow?.providers[0] ??
    null;
  const promptSlot = onWorkflowRoute && mapsPromptSlot(provider);
  const model = onWorkflowRoute
    ? ""
    : ((routes.models.find((m) => m.id === modelId) ?? routes.models[0])?.id ?? "");
  const referenceName = onWorkflowRoute ? DEFAULT_REFERENCE_NAME : referenceNameFor(model);
  const prompt = useMemo(
    () => buildMultiAnglePrompt(settings, referenceName),
    [settings, referenceName],
  );
  const label = anglePresetLabel(settings);
  const promptShown = !onWorkflowRoute || promptSlot;
  const off = submitting;

  const update = (patch: Partial<AngleSettings>) =>
    setSettings((s) => normalizeAngleSettings(s, patch));

  const close = () => {
    if (!submittingRef.current) onClose();
  };
  // Escape closes the dialog wherever the focus is: keys from inside it stop at its fence, and
  // the dialog stack hears those pressed with the focus outside.
  const fenceKeys = (e: ReactKeyboardEvent) => {
    e.stopPropagation();
    if (e.type === "keydown" && e.key === "Escape" && !e.defaultPrevented) close();
  };

  const submit = () => {
    if (submittingRef.current) return;
    setError("");
    submittingRef.current = true;
    setSubmitting(true);
    const failed = addAngleNode({
      sourceId: data.id,
      route: onWorkflowRoute ? { workflow, provider, promptSlot } : { model },
      settings,
      prompt,
      label,
    });
    submittingRef.current = false;
    if (failed === null) return onClose();
    setSubmitting(false);
    setError(failed);
  };

  return (
    <div className="ma-key-fence" onKeyDown={fenceKeys} onKeyUp={stopKeys}>
      <Modal
        onClose={close}
        onEscape={close}
        width={900}
        zIndex={LAYERS.toolDialog}
        title={T.title}
        panelClassName="ma-dialog"
        hideClose={submitting}
        headExtra={
          <button
            type="button"
            className="ui-btn ma-reset"
            disabled={off}
            onClick={() => setSettings(normalizeAngleSettings())}
          >
            {T.reset}
          </button>
        }
        footer={
          <>
            <span className="ma-note ma-foot-note">{T.footNote}</span>
            <button type="button" className="ui-btn" disabled={off} onClick={close}>
              {T.cancel}
            </button>
            <button
              type="button"
              className="ui-btn ui-btn-primary"
              disabled={off || !picture}
              onClick={submit}
            >
              {submitting ? T.submitting : T.submit}
            </button>
          </>
        }
      >
        <div className="ma-body">
          <StageHead label={label} settings={settings} disabled={off} onChange={update} />
          <MultiAngleStage src={src} settings={settings} disabled={off} onChange={update} />
          <QuickSteps settings={settings} disabled={off} onChange={update} />
          <AngleSliders settings={settings} disabled={off} onChange={update} />
          <div className="ma-route">
            {onWorkflowRoute ? (
              <WorkflowFields
                routes={routes}
                workflow={workflow}
                provider={provider}
                promptSlot={promptSlot}
                disabled={off}
                onWorkflow={setWorkflowId}
                onProvider={setProviderId}
              />
            ) : (
              <ModelField routes={routes} model={model} disabled={off} onModel={setModelId} />
            )}
          </div>
          <LensChoice settings={settings} disabled={off} onChange={update} />
          <PromptPeek shown={promptShown} prompt={prompt} disabled={off} />
          {error ? (
            <div className="ma-error" role="alert">
              {error}
            </div>
          ) : null}
          {!picture ? <div className="ma-note ma-warn">{T.noPictureHint}</div> : null}
        </div>
      </Modal>
    </div>
  );
}
