// The dialog before a shot's first frame or video (or a batch of them) is generated: the mode,
// the references that will be sent, the model and its parameters, and the prompt, which the
// user may edit by hand or have a text model rewrite.
import { useEffect, useMemo, useRef, useState } from "react";
import { generateText } from "../../ai/adapters/textGenerate";
import { useAppStore } from "../../canvas/model/appStore";
import { Modal } from "../../frame/shells/Modal";
import { GEN_TEXTS } from "../gen/genTexts";
import {
  pickStepModel,
  pickVideoMode,
  readStepDefaults,
  shownRatioParams,
} from "../gen/modelChoice";
import { CancelStartFooter } from "../gen/GenDialogParts";
import { ParamsCard } from "../gen/ParamsCard";
import { useGenDialog } from "../gen/useGenDialog";
import {
  annotateRefs,
  REF_KIND_LABELS,
  resolveNamedRefs,
  stripRefAnnotations,
  VIDEO_MODE_LABELS,
} from "../model/promptBuilders";
import type { Shot, Studio } from "../model/studioRecord";
import { shotNumber } from "../model/studioText";
import { pickKeyTextModel } from "../textModels";
import { dialectRewritePrompt, readPromptDialect } from "./motionDesign";
import {
  assembleShotPrompt,
  shotAssetRefs,
  shotRefs,
  type ShotCanvas,
  type ShotRef,
} from "./shotRefs";
import { DIALOG_TEXTS as T } from "./shotTexts";
import "./shotDialog.css";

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

export const ASSEMBLY_TIMEOUT_MS = 8000;
export const MIN_PROMPT_CHARS = 60;
const DROPPED_PARAMS = ["model", "refImage", "refImages", "refVideo", "refVideos", "refAudio"];

const messageOf = (error: unknown) =>
  (error instanceof Error && error.message) || (typeof error === "string" && error) || T.unknown;

/** The prompt the dialog may send: long enough, and not only a line naming references. */
export function promptAcceptable(prompt: string): boolean {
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

/** A rewrite reply without the code fence a chat model likes to wrap it in. */
export function stripReplyFences(reply: string): string {
  return reply
    .trim()
    .replace(/^```[\w-]*[ \t]*\n?/, "")
    .replace(/\n?```$/, "")
    .trim();
}

/** The request a text model gets to rewrite the working prompt. */
export function rewriteRequest(input: {
  mode: string;
  request: string;
  refs: ShotRef[];
  prompt: string;
}): string {
  const entries = input.refs.map(
    (r) => `@${r.n}=${r.name}（${REF_KIND_LABELS[r.kind] ?? r.kind}）`,
  );
  return [
    dialectRewritePrompt(input.mode),
    T.changeRequest(input.request.trim()),
    entries.length ? T.refsLine(entries.join("；")) : T.refsNone,
    `${T.draftHead}\n${input.prompt}`,
    T.outputRule,
  ].join("\n\n");
}

/** The assembled prompt, or a failure after the time limit. */
export function raceAssembly(
  assemble: () => string | Promise<string>,
  ms = ASSEMBLY_TIMEOUT_MS,
): Promise<string> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(T.timeout)), ms);
  });
  const work = Promise.resolve().then(assemble);
  return Promise.race([work, timeout]).finally(() => clearTimeout(timer));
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
      explicit: defaults.model || (video ? cfg?.videoModelId : cfg?.imageModelId) || "",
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
  const { model, setModel, params, prompt, setPrompt, edited, live } = gen;
  const modelOptions = gen.options;
  const assembling = gen.rendering;
  const [rewriteForNewModel, setRewriteForNewModel] = useState(false);
  const [rewriting, setRewriting] = useState(false);
  const [aiPanelOpen, setAiPanelOpen] = useState(false);
  const [aiRequest, setAiRequest] = useState("");
  const [pendingModelSwitch, setPendingModelSwitch] = useState<{ newId: string } | null>(null);

  const rewriteCtl = useRef<AbortController | null>(null);
  const textArea = useRef<HTMLTextAreaElement | null>(null);
  const chatModel = pickKeyTextModel();

  const refSet = useMemo(
    () =>
      single && model && canvas
        ? shotRefs({
            shot: shot!,
            studio,
            canvas,
            model,
            mode: video ? "video" : "frame",
            consistency,
            tailNodeId: video ? (shot!.chainNodeIds?.tail ?? null) : null,
          })
        : null,
    [single, model, canvas, shot, studio, video, consistency],
  );
  const refs = useMemo(() => refSet?.refs ?? [], [refSet]);
  const planned = useMemo(
    () =>
      single && canvas ? shotAssetRefs({ shot: shot!, studio, canvas, consistency }).items : [],
    [single, canvas, shot, studio, consistency],
  );
  const unconnected = useMemo(() => {
    if (video || refs.length === 0) return [];
    const taken = new Set(refs.map((r) => r.nodeId));
    return planned.filter((p) => !taken.has(p.nodeId));
  }, [video, refs, planned]);
  const modeInfo = useMemo(() => {
    if (!single) return null;
    if (video) return pickVideoMode({ shot: shot!, studio, model, refs });
    return {
      mode: "t2i",
      pictures: planned.map((p, i) => ({
        n: i + 1,
        label: p.name,
        kind: p.kind,
        isMultiview: p.isMultiview,
      })),
      warnings: unconnected.length ? [T.missingPictures(unconnected.map((u) => u.name))] : [],
    };
  }, [single, video, shot, studio, model, refs, planned, unconnected]);

  /** Assembles the prompt for a model; it replaces what the box holds once it comes back. */
  const assemble = (withModel: string, onDone?: () => void) => {
    if (!single || !canvas) return;
    gen.renderPrompt(
      () =>
        raceAssembly(() =>
          assembleShotPrompt({ shot: shot!, studio, canvas, stepKey, model: withModel }),
        ),
      { replace: true, onDone, failureText: T.unknown },
    );
  };

  // Opening: the saved prompt, or an assembled one.
  useEffect(() => {
    if (single) {
      const saved = (video ? shot!.videoPrompt : shot!.framePrompt) || "";
      if (saved.trim()) setPrompt(resolveNamedRefs(saved, refs));
      else assemble(model);
    }
    return () => rewriteCtl.current?.abort();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs once per opening
  }, []);

  // The shot remembers the video mode its references give.
  const computedMode = video && single ? modeInfo?.mode : undefined;
  useEffect(() => {
    if (!computedMode || !shot || computedMode === shot.mode) return;
    const id = shot.id;
    useAppStore.getState().updateStudio((s) => ({
      shots: s.shots.map((x) => (x.id === id ? { ...x, mode: computedMode } : x)),
    }));
  }, [computedMode, shot]);

  // An edited prompt follows the references' new numbering; an untouched one stays.
  const refKey = refs.map((r) => `${r.n}:${r.kind}:${r.nodeId}:${r.name}`).join("|");
  const lastRefKey = useRef(refKey);
  useEffect(() => {
    if (lastRefKey.current === refKey) return;
    lastRefKey.current = refKey;
    if (edited) setPrompt((p) => annotateRefs(stripRefAnnotations(p), refs));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- keyed on the numbering, which a new copy of the same list keeps
  }, [refKey]);

  const handMade = edited || !!(shot?.videoPrompt ?? "").trim();
  const chooseModel = (newId: string) => {
    if (!newId || newId === model) return;
    if (!video || !single) {
      setModel(newId);
      return;
    }
    const newDialect = readPromptDialect(newId)?.id ?? "";
    const shotDialect = shot?.promptDialectId ?? "";
    if (handMade && newDialect !== shotDialect) {
      setPendingModelSwitch({ newId });
      return;
    }
    setModel(newId);
    if (!edited) assemble(newId);
  };

  const insertAt = (n: number) => {
    const tag = `@${n} `;
    const el = textArea.current;
    if (el) {
      const start = el.selectionStart ?? prompt.length;
      const end = el.selectionEnd ?? start;
      gen.typePrompt(prompt.slice(0, start) + tag + prompt.slice(end));
      const caret = start + tag.length;
      requestAnimationFrame(() => {
        el.focus();
        el.setSelectionRange(caret, caret);
      });
    } else {
      setPrompt((p) => (p ? `${p} @${n}` : `@${n}`));
      gen.markEdited(true);
    }
  };

  const runRewrite = async () => {
    const request = aiRequest.trim();
    if (!request || rewriting || !shot || !chatModel) return;
    rewriteCtl.current?.abort();
    const controller = new AbortController();
    rewriteCtl.current = controller;
    setRewriting(true);
    const rewriteMode = modeInfo?.mode ?? (video ? "ref2va" : "t2i");
    try {
      const reply = await generateText({
        model: chatModel.modelId,
        prompt: rewriteRequest({ mode: rewriteMode, request, refs, prompt }),
        signal: controller.signal,
      });
      if (!live.current || controller.signal.aborted) return;
      const text = stripReplyFences(String(reply ?? ""));
      if (!text) {
        useAppStore.getState().showToast(T.emptyRewrite);
      } else {
        gen.typePrompt(text);
        setAiRequest("");
        setAiPanelOpen(false);
      }
    } catch (error) {
      if (!live.current || controller.signal.aborted) return;
      useAppStore.getState().showToast(T.rewriteFailed(messageOf(error)));
    } finally {
      if (!controller.signal.aborted && live.current) setRewriting(false);
    }
  };

  const cancelRewrite = () => {
    rewriteCtl.current?.abort();
    rewriteCtl.current = null;
    setRewriting(false);
    setAiRequest("");
    setAiPanelOpen(false);
  };

  const startLabel = video ? T.confirmVideo : T.confirmFrame;
  const confirm = () => {
    if (!model || gen.busy) return;
    const text = prompt.trim();
    if (single && !promptAcceptable(text)) {
      useAppStore.getState().showToast(refusalText(text, assembling, startLabel));
      return;
    }
    return gen.start(() =>
      props.onConfirm({
        model,
        params,
        prompt: single ? text : "",
        promptDirty: edited,
        forcePersist: rewriteForNewModel,
      }),
    );
  };

  const title = `${video ? T.titleVideo : T.titleFrame}${
    batch ? T.batchCount(props.count ?? 0) : shot ? ` · ${shotNumber(shot.index || 1)}` : ""
  }`;
  const optionIds = new Set(modelOptions.map((o) => o.id));
  const kindLabel = (kind: string) => REF_KIND_LABELS[kind] ?? kind;
  const pictures = modeInfo?.pictures ?? [];
  const highest = pictures.reduce((m, p) => Math.max(m, p.n), 0);
  const nodeWarnings = (modeInfo?.warnings ?? [])
    .filter((w) => w.startsWith(GEN_TEXTS.noCanvasNode("")))
    .map((w) => w.slice(GEN_TEXTS.noCanvasNode("").length));

  return (
    <Modal
      width={620}
      zIndex={430}
      title={title}
      onClose={props.onClose}
      panelClassName="shot-prompt-dialog"
      footer={
        <CancelStartFooter
          cancelLabel={T.cancel}
          onCancel={props.onClose}
          startLabel={gen.busy ? T.submitting : startLabel}
          disabled={!model || gen.busy}
          onStart={() => void confirm()}
        />
      }
    >
      {video && shot?.motionDebug ? <div className="shot-dialog-warn">{T.motionSample}</div> : null}
      {single && modeInfo ? (
        <div className="shot-dialog-modebar">
          <span className="shot-dialog-badge">
            {VIDEO_MODE_LABELS[modeInfo.mode] ?? modeInfo.mode}
          </span>
          {pictures.length === 0 ? <span className="shot-dialog-none">{T.noRefs}</span> : null}
          {pictures.map((p) => (
            <button
              key={`p${p.n}`}
              type="button"
              className="shot-dialog-chip"
              title={p.isMultiview ? T.multiviewTip : T.insertTip(p.n)}
              onClick={() => {
                setPrompt((t) => `${t}@${p.n}`);
              }}
            >
              {`@${p.n} ${p.label} · ${kindLabel(p.kind)}`}
              {p.isMultiview ? T.multiview : ""}
            </button>
          ))}
          {nodeWarnings.map((name, i) => (
            <span key={`w${name}`} className="shot-dialog-chip off" title={T.unlinkedTip}>
              {T.unlinkedChip(highest + i + 1, name)}
            </span>
          ))}
          {modeInfo.warnings.map((w) => (
            <div key={w} className="shot-dialog-error">
              {`⚠ ${w}`}
            </div>
          ))}
        </div>
      ) : null}

      <div className="shot-dialog-section">
        <label>
          {T.model}
          {batch ? T.modelBatch : ""}
        </label>
        {modelOptions.length === 0 && !model ? (
          <div className="shot-dialog-none">{T.noModels(video)}</div>
        ) : (
          <select aria-label={T.model} value={model} onChange={(e) => chooseModel(e.target.value)}>
            {model && !optionIds.has(model) ? <option value={model}>{model}</option> : null}
            {modelOptions.map((o) => (
              <option key={o.id} value={o.id}>
                {o.label || o.id}
              </option>
            ))}
          </select>
        )}
      </div>

      {single ? (
        <div className="shot-dialog-section">
          <label>
            {T.refsLabel}
            {refSet?.capOn && refs.length > 0 ? T.capNote(refSet.capMax) : ""}
            {refSet?.capOn && refs.length > 0 && refSet.skipped > 0
              ? T.skippedNote(refSet.skipped)
              : ""}
          </label>
          {refs.length > 0 ? (
            <div className="shot-dialog-chips">
              {refs.map((r) => (
                <button
                  key={`r${r.n}`}
                  type="button"
                  className="shot-dialog-chip"
                  title={video && r.kind === "frame" ? T.frameTip : T.insertTip(r.n)}
                  onClick={() => insertAt(r.n)}
                >
                  {`@${r.n} ${r.name}`}
                </button>
              ))}
              {unconnected.map((u) => (
                <span
                  key={`u${u.n}`}
                  className="shot-dialog-chip off"
                  title={`${T.plannedTip}${refSet?.capOn ? T.plannedCapTip(refSet.capMax) : ""}`}
                >
                  {T.plannedChip(u.n, u.name, REF_KIND_LABELS[u.kind] ?? T.plannedKindFallback)}
                </span>
              ))}
            </div>
          ) : !video && planned.length > 0 ? (
            <>
              <div className="shot-dialog-chips">
                {planned.map((p, i) => (
                  <span key={`n${i}`} className="shot-dialog-chip off" title={T.noRefChipTip}>
                    {T.noRefChip(i + 1, p.name)}
                  </span>
                ))}
              </div>
              <div className="shot-dialog-note">{T.noRefNote}</div>
            </>
          ) : (
            <div className="shot-dialog-note">{video ? T.noFrameYet : T.nothingToLink}</div>
          )}
        </div>
      ) : null}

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
        <div className="shot-dialog-section">
          <div className="shot-dialog-prompt-head">
            <label htmlFor="shot-dialog-prompt">{T.prompt}</label>
            <button
              type="button"
              className="shot-dialog-chip"
              disabled={rewriting}
              onClick={() => setAiPanelOpen((o) => !o)}
            >
              {T.aiRewrite}
            </button>
            <button
              type="button"
              className="shot-dialog-chip"
              disabled={assembling}
              onClick={() => assemble(model, () => gen.markEdited(false))}
            >
              {T.restore}
            </button>
          </div>
          {aiPanelOpen ? (
            <div className="shot-dialog-ai">
              <textarea
                rows={2}
                aria-label={T.aiRewrite}
                placeholder={T.aiPlaceholder}
                value={aiRequest}
                onChange={(e) => setAiRequest(e.target.value)}
              />
              {chatModel ? null : <div className="shot-dialog-note">{T.noChatModel}</div>}
              <button type="button" className="ui-btn" onClick={cancelRewrite}>
                {T.cancel}
              </button>
              <button
                type="button"
                className="ui-btn ui-btn-primary"
                disabled={!aiRequest.trim() || rewriting || !chatModel}
                onClick={() => void runRewrite()}
              >
                {rewriting ? T.running : T.run}
              </button>
            </div>
          ) : null}
          <textarea
            id="shot-dialog-prompt"
            ref={textArea}
            rows={6}
            value={prompt}
            placeholder={assembling ? T.assembling : T.promptPlaceholder}
            onChange={(e) => gen.typePrompt(e.target.value)}
          />
          {!assembling && prompt.trim().length < MIN_PROMPT_CHARS ? (
            <div className="shot-dialog-note" role="status">
              {T.shortHint(prompt.trim().length, MIN_PROMPT_CHARS)}
            </div>
          ) : null}
          {gen.renderError !== null ? (
            <div className="shot-dialog-error">
              {T.assemblyFailed(gen.renderError)}
              <button type="button" className="shot-dialog-link" onClick={() => assemble(model)}>
                {T.retry}
              </button>
            </div>
          ) : null}
        </div>
      ) : (
        <div className="shot-dialog-note">{T.batchNote}</div>
      )}

      {pendingModelSwitch ? (
        <Modal
          width={420}
          zIndex={440}
          title={T.switchTitle}
          onClose={() => setPendingModelSwitch(null)}
          footer={
            <>
              <button
                type="button"
                className="ui-btn"
                onClick={() => {
                  setModel(pendingModelSwitch.newId);
                  setPendingModelSwitch(null);
                }}
              >
                {T.keepEdit}
              </button>
              <button
                type="button"
                className="ui-btn ui-btn-primary"
                onClick={() => {
                  const id = pendingModelSwitch.newId;
                  setModel(id);
                  setRewriteForNewModel(true);
                  setPendingModelSwitch(null);
                  assemble(id);
                }}
              >
                {T.rewriteForModel}
              </button>
            </>
          }
        >
          <div className="shot-dialog-note">{T.switchText}</div>
        </Modal>
      ) : null}
    </Modal>
  );
}
