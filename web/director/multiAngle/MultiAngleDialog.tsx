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
import { NODE_TYPES, type CanvasNode } from "../../canvas/model/records";
import type { MultiAngleDialogProps } from "../../canvas/nodes/MultiAngleSeam";
import { toDataUrl } from "../../canvas/storage/assets";
import { Modal } from "../../frame/shells/Modal";
import {
  anglePresetLabel,
  angleSlots,
  AZIMUTH_RANGE,
  DISTANCE_RANGE,
  distanceBand,
  ELEVATION_RANGE,
  MULTI_ANGLE_QUICK_STEPS,
  normalizeAngleSettings,
  quickStepSelected,
  type AngleSettings,
} from "./angles";
import { MultiAngleStage } from "./MultiAngleStage";
import { findFreeSpotRight, stripRefParams } from "./newNode";
import { buildMultiAnglePrompt, DEFAULT_REFERENCE_NAME } from "./prompt";
import {
  mapsPromptSlot,
  MULTI_ANGLE_TOOL,
  readMultiAngleRoutes,
  referenceNameFor,
  takesReferencePicture,
} from "./routes";
import { MULTI_ANGLE_TEXTS as T } from "./texts";
import "./multiAngle.css";
import { LAYERS } from "../../frame/shells/layers";

type Source = Pick<CanvasNode, "output">;

/** The node's picture: the first of a list output, else the output itself. */
function pictureOf(node: Partial<Source> | null | undefined): string {
  const out = node?.output;
  const v = Array.isArray(out) ? out[0] : out;
  return typeof v === "string" ? v : "";
}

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

interface StoreView {
  projects: {
    id: string;
    activeCanvasId: string;
    canvases: { id: string; nodes: CanvasNode[] }[];
  }[];
  activeProjectId: string | null;
}

function activeNodes(s: StoreView): CanvasNode[] | null {
  const project = s.projects.find((p) => p.id === s.activeProjectId);
  return project?.canvases.find((c) => c.id === project.activeCanvasId)?.nodes ?? null;
}

const firstOutputHandle = (n: CanvasNode): string =>
  n.outputs?.[0]?.id || NODE_TYPES[n.type]?.outputs[0]?.id || "out";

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
  const [showPrompt, setShowPrompt] = useState(false);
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
  const band = distanceBand(settings.distance);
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
    const state = useAppStore.getState();
    const nodes = activeNodes(state);
    const source = nodes?.find((n) => n.id === data.id);
    if (!nodes || !source) return setError(T.sourceGone);
    if (!pictureOf(source)) return setError(T.noPicture);
    if (!onWorkflowRoute) {
      if (!model) return setError(T.noModel);
      if (!takesReferencePicture(model)) return setError(T.modelNoRef);
    }
    submittingRef.current = true;
    setSubmitting(true);
    try {
      const before = new Set(nodes.map((n) => n.id));
      state.addNodeConnect("image", findFreeSpotRight(source, nodes), {
        direction: "source",
        nodeId: source.id,
        handleId: firstOutputHandle(source),
      });
      // Only a node that was not there before is the new one: a store that added nothing
      // leaves the source selected, and the source must not be overwritten.
      const id = useAppStore.getState().selectedNodeId;
      if (!id || before.has(id)) throw new Error(T.createFailed);
      const params = stripRefParams(source.params);
      if (onWorkflowRoute) {
        delete params.model;
        params.toolWorkflow = {
          tool: MULTI_ANGLE_TOOL,
          toolWorkflowId: workflow?.id ?? "",
          providerId: provider?.providerId ?? "",
          slots: { ...angleSlots(settings), ...(promptSlot ? { prompt } : {}) },
        };
      } else {
        params.model = model;
      }
      useAppStore.getState().updateNode(id, {
        title: `${source.title || T.untitledSource} · ${label}`,
        prompt: onWorkflowRoute && !promptSlot ? "" : prompt,
        params,
      });
      // The run's outcome shows on the new node, not here.
      void Promise.resolve(useAppStore.getState().runNode(id)).catch(() => {});
      submittingRef.current = false;
      onClose();
    } catch (e) {
      submittingRef.current = false;
      setSubmitting(false);
      setError(e instanceof Error && e.message ? e.message : T.failed);
    }
  };

  const workflowSelect = (
    <>
      <label className="ma-field">
        <span className="ma-field-label">{T.workflow}</span>
        <select
          aria-label={T.workflow}
          value={String(workflow?.id ?? "")}
          disabled={off}
          onChange={(e) => setWorkflowId(e.target.value)}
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
            disabled={off}
            onChange={(e) => setProviderId(e.target.value)}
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

  const modelSelect = (
    <label className="ma-field">
      <span className="ma-field-label">{T.model}</span>
      {routes.models.length > 0 ? (
        <select
          aria-label={T.model}
          value={model}
          disabled={off}
          onChange={(e) => setModelId(e.target.value)}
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
        disabled={off}
        onChange={(e) => update({ [key]: Number(e.target.value) })}
      />
      <span className="ma-readout">{readout}</span>
    </label>
  );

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
          <div className="ma-stage-head">
            <span className="ma-relative">{T.relative(label)}</span>
            <div className="ma-segmented" role="group">
              {(["orbit", "camera"] as const).map((mode) => (
                <button
                  key={mode}
                  type="button"
                  className={settings.viewMode === mode ? "active" : ""}
                  aria-pressed={settings.viewMode === mode}
                  disabled={off}
                  onClick={() => update({ viewMode: mode })}
                >
                  {mode === "orbit" ? T.viewOrbit : T.viewCamera}
                </button>
              ))}
            </div>
          </div>
          <MultiAngleStage src={src} settings={settings} disabled={off} onChange={update} />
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
                      disabled={off}
                      onClick={() => update({ [row.key]: b.value })}
                    >
                      {b.label}
                    </button>
                  );
                })}
              </div>
            ))}
            <span className="ma-note">{T.quickHint}</span>
          </div>
          <div className="ma-sliders">
            {slider(T.sliderAzimuth, "azimuth", AZIMUTH_RANGE, 1, T.degrees(settings.azimuth))}
            {slider(
              T.sliderElevation,
              "elevation",
              ELEVATION_RANGE,
              1,
              T.degrees(settings.elevation),
            )}
            {slider(
              T.sliderDistance,
              "distance",
              DISTANCE_RANGE,
              0.1,
              T.distanceReadout(settings.distance, band),
            )}
          </div>
          <div className="ma-route">{onWorkflowRoute ? workflowSelect : modelSelect}</div>
          <div className="ma-lens">
            <span className="ma-field-label">{T.lens}</span>
            <div className="ma-segmented" role="group" aria-label={T.lens}>
              {(["standard", "wide"] as const).map((lens) => (
                <button
                  key={lens}
                  type="button"
                  className={settings.lens === lens ? "active" : ""}
                  aria-pressed={settings.lens === lens}
                  disabled={off}
                  onClick={() => update({ lens })}
                >
                  {lens === "standard" ? T.lensStandard : T.lensWide}
                </button>
              ))}
            </div>
            <span className="ma-summary">
              {T.summary(settings.azimuth, settings.elevation, band)}
            </span>
          </div>
          <div className="ma-prompt">
            {promptShown ? (
              <>
                <button
                  type="button"
                  className="ma-link"
                  disabled={off}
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
