// The pieces of the shot's frame and video dialog around the generation skeleton: the references
// the shot sends and the mode they give, the model choice that may ask before a switch, and the
// text model's rewrite of the prompt.
import { useEffect, useMemo, useRef, useState } from "react";
import { generateText } from "../../ai/adapters/textGenerate";
import { useAppStore } from "../../canvas/model/appStore";
import { Modal } from "../../frame/shells/Modal";
import { GEN_TEXTS } from "../gen/genTexts";
import { pickVideoMode, type PictureEntry, type StepModelOption } from "../gen/modelChoice";
import { REF_KIND_LABELS, VIDEO_MODE_LABELS } from "../model/promptBuilders";
import type { Shot, Studio } from "../model/studioTypes";
import type { TextModelEntry } from "../textModels";
import { dialectRewritePrompt } from "./motionDesign";
import { shotAssetRefs, shotRefs, type ShotCanvas, type ShotRef } from "./shotRefs";
import { DIALOG_TEXTS as T } from "./shotTexts";
import { REASON_TEXTS } from "../../frame/frameTexts";
import { firstReason, ReasonButton } from "../../frame/ReasonButton";
import { LAYERS } from "../../frame/shells/layers";
import { messageOf } from "../../frame/messageOf";

/** A rewrite reply without the code fence a chat model likes to wrap it in. */
function stripReplyFences(reply: string): string {
  return reply
    .trim()
    .replace(/^```[\w-]*[ \t]*\n?/, "")
    .replace(/\n?```$/, "")
    .trim();
}

/** The request a text model gets to rewrite the working prompt. */
function rewriteRequest(input: {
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

type PlannedRef = ReturnType<typeof shotAssetRefs>["items"][number];
export interface ShotModeInfo {
  mode: string;
  pictures: Pick<PictureEntry, "n" | "label" | "kind" | "isMultiview">[];
  warnings: string[];
}

/**
 * What one shot sends with a model: the linked references (capped as the model takes them), the
 * asset pictures planned for it, those of them not linked, and the mode and pictures they give.
 */
export function useShotPlan(input: {
  single: boolean;
  video: boolean;
  shot: Shot | null | undefined;
  studio: Studio;
  canvas: ShotCanvas | null;
  model: string;
  consistency: boolean;
}) {
  const { single, video, shot, studio, canvas, model, consistency } = input;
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
  const modeInfo = useMemo((): ShotModeInfo | null => {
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
  return { refSet, refs, planned, unconnected, modeInfo };
}

/** The mode badge, the pictures it sends (a click names one in the prompt) and its warnings. */
export function ShotModeBar(props: { modeInfo: ShotModeInfo; onName: (n: number) => void }) {
  const { modeInfo } = props;
  const pictures = modeInfo.pictures;
  const highest = pictures.reduce((m, p) => Math.max(m, p.n), 0);
  const nodeWarnings = modeInfo.warnings
    .filter((w) => w.startsWith(GEN_TEXTS.noCanvasNode("")))
    .map((w) => w.slice(GEN_TEXTS.noCanvasNode("").length));
  return (
    <div className="shot-dialog-modebar">
      <span className="shot-dialog-badge">{VIDEO_MODE_LABELS[modeInfo.mode] ?? modeInfo.mode}</span>
      {pictures.length === 0 ? <span className="shot-dialog-none">{T.noRefs}</span> : null}
      {pictures.map((p) => (
        <button
          key={`p${p.n}`}
          type="button"
          className="shot-dialog-chip"
          title={p.isMultiview ? T.multiviewTip : T.insertTip(p.n)}
          onClick={() => props.onName(p.n)}
        >
          {`@${p.n} ${p.label} · ${REF_KIND_LABELS[p.kind] ?? p.kind}`}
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
  );
}

/** The model choice; the model the dialog opened with shows even where the step dropped it. */
export function ShotModelSection(props: {
  options: StepModelOption[];
  model: string;
  video: boolean;
  batch: boolean;
  onChoose: (id: string) => void;
}) {
  const { options, model } = props;
  const optionIds = new Set(options.map((o) => o.id));
  return (
    <div className="shot-dialog-section">
      <label>
        {T.model}
        {props.batch ? T.modelBatch : ""}
      </label>
      {options.length === 0 && !model ? (
        <div className="shot-dialog-none">{T.noModels(props.video)}</div>
      ) : (
        <select aria-label={T.model} value={model} onChange={(e) => props.onChoose(e.target.value)}>
          {model && !optionIds.has(model) ? <option value={model}>{model}</option> : null}
          {options.map((o) => (
            <option key={o.id} value={o.id}>
              {o.label || o.id}
            </option>
          ))}
        </select>
      )}
    </div>
  );
}

/** The references the shot sends (a click names one in the prompt) and the planned ones left out. */
export function ShotRefsSection(props: {
  video: boolean;
  plan: ReturnType<typeof useShotPlan>;
  onInsert: (n: number) => void;
}) {
  const { video } = props;
  const { refSet, refs, planned, unconnected } = props.plan;
  return (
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
              onClick={() => props.onInsert(r.n)}
            >
              {`@${r.n} ${r.name}`}
            </button>
          ))}
          {unconnected.map((u: PlannedRef) => (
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
  );
}

/** The text model's rewrite of the working prompt; a closed dialog drops the reply. */
export function useRewrite(input: {
  chatModel: TextModelEntry | null;
  mode: string;
  refs: ShotRef[];
  prompt: string;
  onRewritten: (text: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const [request, setRequest] = useState("");
  const [running, setRunning] = useState(false);
  const ctl = useRef<AbortController | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      ctl.current?.abort();
    };
  }, []);

  const run = async () => {
    const wanted = request.trim();
    const chat = input.chatModel;
    if (!wanted || running || !chat) return;
    ctl.current?.abort();
    const controller = new AbortController();
    ctl.current = controller;
    setRunning(true);
    try {
      const reply = await generateText({
        model: chat.modelId,
        prompt: rewriteRequest({
          mode: input.mode,
          request: wanted,
          refs: input.refs,
          prompt: input.prompt,
        }),
        signal: controller.signal,
      });
      if (!live.current || controller.signal.aborted) return;
      const text = stripReplyFences(String(reply ?? ""));
      if (!text) {
        useAppStore.getState().showToast(T.emptyRewrite);
      } else {
        input.onRewritten(text);
        setRequest("");
        setOpen(false);
      }
    } catch (error) {
      if (!live.current || controller.signal.aborted) return;
      useAppStore.getState().showToast(T.rewriteFailed(messageOf(error, T.unknown)));
    } finally {
      if (!controller.signal.aborted && live.current) setRunning(false);
    }
  };

  const cancel = () => {
    ctl.current?.abort();
    ctl.current = null;
    setRunning(false);
    setRequest("");
    setOpen(false);
  };

  return { open, toggle: () => setOpen((o) => !o), request, setRequest, running, run, cancel };
}

export function RewritePanel(props: {
  rewrite: ReturnType<typeof useRewrite>;
  chatModel: TextModelEntry | null;
}) {
  const { rewrite, chatModel } = props;
  return (
    <div className="shot-dialog-ai">
      <textarea
        rows={2}
        aria-label={T.aiRewrite}
        placeholder={T.aiPlaceholder}
        value={rewrite.request}
        onChange={(e) => rewrite.setRequest(e.target.value)}
      />
      {chatModel ? null : <div className="shot-dialog-note">{T.noChatModel}</div>}
      <button type="button" className="ui-btn" onClick={rewrite.cancel}>
        {T.cancel}
      </button>
      <ReasonButton
        className="ui-btn ui-btn-primary"
        reason={firstReason(
          [rewrite.running, REASON_TEXTS.aiBusy],
          [!chatModel, T.noChatModel],
          [!rewrite.request.trim(), T.noRequest],
        )}
        onClick={() => void rewrite.run()}
      >
        {rewrite.running ? T.running : T.run}
      </ReasonButton>
    </div>
  );
}

/** Asks whether a hand-made prompt stays or is written again for the new model's dialect. */
export function ModelSwitchConfirm(props: {
  onKeep: () => void;
  onRewrite: () => void;
  onClose: () => void;
}) {
  return (
    <Modal
      width={420}
      zIndex={LAYERS.innerDialog}
      title={T.switchTitle}
      onClose={props.onClose}
      footer={
        <>
          <button type="button" className="ui-btn" onClick={props.onKeep}>
            {T.keepEdit}
          </button>
          <button type="button" className="ui-btn ui-btn-primary" onClick={props.onRewrite}>
            {T.rewriteForModel}
          </button>
        </>
      }
    >
      <div className="shot-dialog-note">{T.switchText}</div>
    </Modal>
  );
}
