// The dialog before a shot's first frame or video (or a batch of them) is generated: the mode,
// the references that will be sent, the model and its parameters, and the prompt, which the
// user may edit by hand or have a text model rewrite.
import { useRef, type RefObject } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { pickStepModel, readStepDefaults, shownRatioParams } from "../gen/modelChoice";
import { CancelStartDialog } from "../gen/CancelStartDialog";
import { ParamsCard } from "../gen/ParamsCard";
import { useGenDialog } from "../gen/useGenDialog";
import type { Shot, Studio } from "../model/studioTypes";
import { shotNumber } from "../model/studioText";
import { pickKeyTextModel } from "../textModels";
import {
  ModelSwitchConfirm,
  RewritePanel,
  ShotModeBar,
  ShotModelSection,
  ShotRefsSection,
  useRewrite,
  useShotPlan,
} from "./ShotDialogParts";
import type { ShotCanvas } from "./shotRefs";
import { useModelSwitch, useShotPrompt } from "./useShotPrompt";
import { DIALOG_TEXTS as T, SHOT_TEXTS as ST } from "./shotTexts";
import "./shotDialog.css";
import { LAYERS } from "../../frame/shells/layers";
import { REASON_TEXTS } from "../../frame/frameTexts";

export type ShotDialogMode = "frame" | "video" | "frameBatch" | "videoBatch";

export interface ShotDialogResult {
  model: string;
  params: Record<string, unknown>;
  prompt: string;
  promptDirty: boolean;
  forcePersist: boolean;
}

export interface ShotPromptDialogProps {
  mode: ShotDialogMode;
  shot?: Shot | null;
  studio: Studio;
  opts?: { consistency?: boolean } & Record<string, unknown>;
  count?: number;
  onClose: () => void;
  onConfirm: (result: ShotDialogResult) => Promise<unknown> | unknown;
}

const MIN_PROMPT_CHARS = 60;
const DROPPED_PARAMS = ["model", "refImage", "refImages", "refVideo", "refVideos", "refAudio"];

/** The prompt the dialog may send: long enough, and not only a line naming references. */
function promptAcceptable(prompt: string): boolean {
  const t = prompt.trim();
  if (t.length < MIN_PROMPT_CHARS) return false;
  const lines = t.split("\n").filter((l) => l.trim() !== "");
  return !(lines.length === 1 && lines[0].trim().startsWith("参照："));
}

/** Why a prompt cannot be sent and what the user does about it. */
function refusalText(text: string, assembling: boolean, button: string): string {
  if (assembling) return T.tooShort;
  if (text.length < MIN_PROMPT_CHARS) return T.promptShort(text.length, MIN_PROMPT_CHARS, button);
  return T.refsOnly(button);
}

/** Where the dialog opens: the shot's chain node as it was last run, else the step's defaults. */
function openingChoice(props: ShotPromptDialogProps, canvas: ShotCanvas | null) {
  const video = props.mode === "video" || props.mode === "videoBatch";
  const stepKey = video ? "video" : "frame";
  const nodeId = props.shot?.chainNodeIds?.[video ? "video" : "frame"];
  const node = nodeId ? canvas?.nodes.find((n) => n.id === nodeId) : undefined;
  const defaults = readStepDefaults(props.studio, stepKey);
  const cfg = props.studio?.projectConfig;
  const model =
    (typeof node?.params?.model === "string" && node.params.model) ||
    defaults.model ||
    pickStepModel(stepKey, video ? "video" : "image", {
      refKind: "image",
      explicit: (video ? cfg?.videoModelId : cfg?.imageModelId) || "",
    }) ||
    "";
  const params = (chosen: string) => {
    const out: Record<string, unknown> = { ...(node ? node.params : defaults.params) };
    for (const key of DROPPED_PARAMS) delete out[key];
    // The frame prompt names the project's ratio: the request carries it where the model takes it.
    if (!video && !out.ratio && !out.size)
      Object.assign(out, shownRatioParams(chosen, cfg?.aspectRatio));
    return out;
  };
  return { model, params };
}

/** The prompt box with its rewrite and restore buttons, the short-prompt hint and a retry. */
function ShotPromptEditor({
  gen,
  rewrite,
  chatModel,
  textArea,
  onRestore,
  onRetry,
}: {
  gen: ReturnType<typeof useGenDialog>;
  rewrite: ReturnType<typeof useRewrite>;
  chatModel: ReturnType<typeof pickKeyTextModel>;
  textArea: RefObject<HTMLTextAreaElement | null>;
  onRestore: () => void;
  onRetry: () => void;
}) {
  const { prompt, edited } = gen;
  return (
    <div className="shot-dialog-section">
      <div className="shot-dialog-prompt-head">
        <label htmlFor="shot-dialog-prompt">{T.prompt}</label>
        <button
          type="button"
          className="shot-dialog-chip"
          disabled={rewrite.running}
          title={rewrite.running ? REASON_TEXTS.aiBusy : undefined}
          onClick={rewrite.toggle}
        >
          {T.aiRewrite}
        </button>
        <button
          type="button"
          className="shot-dialog-chip"
          disabled={gen.rendering}
          title={gen.rendering ? T.restoreBusy : undefined}
          onClick={onRestore}
        >
          {T.restore}
        </button>
      </div>
      {rewrite.open ? <RewritePanel rewrite={rewrite} chatModel={chatModel} /> : null}
      <textarea
        id="shot-dialog-prompt"
        ref={textArea}
        rows={6}
        value={prompt}
        placeholder={gen.rendering ? T.assembling : T.promptPlaceholder}
        onChange={(e) => gen.typePrompt(e.target.value)}
      />
      {!gen.rendering && edited && prompt.trim().length < MIN_PROMPT_CHARS ? (
        <div className="shot-dialog-note" role="status">
          {T.shortHint(prompt.trim().length, MIN_PROMPT_CHARS)}
        </div>
      ) : null}
      {gen.renderError !== null ? (
        <div className="shot-dialog-error">
          {T.assemblyFailed(gen.renderError)}
          <button type="button" className="shot-dialog-link" onClick={onRetry}>
            {T.retry}
          </button>
        </div>
      ) : null}
    </div>
  );
}

export function ShotPromptDialog(props: ShotPromptDialogProps) {
  const { mode, shot, studio } = props;
  const video = mode === "video" || mode === "videoBatch";
  const batch = mode === "frameBatch" || mode === "videoBatch";
  const single = !batch && !!shot;
  const stepKey = video ? "video" : "frame";
  const mediaType = video ? "video" : "image";
  const consistency = props.opts?.consistency !== false;
  const canvas = useAppStore((s) => s.getActiveCanvas());
  // The model the dialog opened with stays even where the step's offer no longer lists it.
  const gen = useGenDialog({
    stepKey,
    mediaType,
    refKind: "image",
    pickModel: () => openingChoice(props, canvas).model,
    params: (chosen) => openingChoice(props, canvas).params(chosen),
  });
  const { model, params, prompt, setPrompt, edited } = gen;
  const textArea = useRef<HTMLTextAreaElement | null>(null);
  const chatModel = pickKeyTextModel();
  const plan = useShotPlan({ single, video, shot, studio, canvas, model, consistency });
  const { refs, modeInfo } = plan;
  const rewrite = useRewrite({
    chatModel,
    mode: modeInfo?.mode ?? (video ? "ref2va" : "t2i"),
    refs,
    prompt,
    onRewritten: gen.typePrompt,
  });
  const { assemble, insertAt } = useShotPrompt({
    gen,
    single,
    video,
    shot,
    studio,
    canvas,
    plan,
    textArea,
  });
  const modelSwitch = useModelSwitch({ gen, single, video, shot, assemble });

  const startLabel = video ? T.confirmVideo : T.confirmFrame;
  const confirm = () => {
    if (!model || gen.busy) return;
    const text = prompt.trim();
    // The minimum asks the user to write more; a prompt the program assembled from the shot is
    // its own and is sent as it is (only an empty one is refused).
    const ownPrompt = edited || text === "";
    if (single && ownPrompt && !promptAcceptable(text)) {
      useAppStore.getState().showToast(refusalText(text, gen.rendering, startLabel));
      return;
    }
    return gen.start(() =>
      props.onConfirm({
        model,
        params,
        prompt: single ? text : "",
        promptDirty: edited,
        forcePersist: modelSwitch.rewriteForNewModel,
      }),
    );
  };

  const title = `${video ? T.titleVideo : T.titleFrame}${
    batch ? T.batchCount(props.count ?? 0) : shot ? ` · ${shotNumber(shot.index || 1)}` : ""
  }`;
  return (
    <CancelStartDialog
      width={620}
      zIndex={LAYERS.toolDialog}
      panelClassName="shot-prompt-dialog"
      title={title}
      cancelLabel={T.cancel}
      startLabel={gen.busy ? T.submitting : startLabel}
      disabled={!model || gen.busy}
      reason={model ? "" : video ? ST.noVideoModel : ST.noImageModel}
      onCancel={props.onClose}
      onStart={() => void confirm()}
    >
      {video && shot?.motionDebug ? <div className="shot-dialog-warn">{T.motionSample}</div> : null}
      {single && modeInfo ? (
        <ShotModeBar modeInfo={modeInfo} onName={(n) => setPrompt((t) => `${t}@${n}`)} />
      ) : null}
      <ShotModelSection
        options={gen.options}
        model={model}
        video={video}
        batch={batch}
        onChoose={modelSwitch.choose}
      />

      {single ? <ShotRefsSection video={video} plan={plan} onInsert={insertAt} /> : null}

      <div className="shot-dialog-section">
        <label>{T.params}</label>
        <ParamsCard
          model={model}
          params={params}
          type={video ? "video" : "image"}
          onChange={(next) => {
            const copy = { ...next };
            delete copy.model;
            gen.setParams(copy);
          }}
        />
      </div>

      {single ? (
        <ShotPromptEditor
          gen={gen}
          rewrite={rewrite}
          chatModel={chatModel}
          textArea={textArea}
          onRestore={() => assemble(model, () => gen.markEdited(false))}
          onRetry={() => assemble(model)}
        />
      ) : (
        <div className="shot-dialog-note">{T.batchNote}</div>
      )}

      {modelSwitch.pending ? (
        <ModelSwitchConfirm
          onClose={modelSwitch.cancel}
          onKeep={modelSwitch.keep}
          onRewrite={modelSwitch.rewrite}
        />
      ) : null}
    </CancelStartDialog>
  );
}
