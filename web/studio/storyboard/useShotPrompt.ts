// The shot dialog's prompt: assembled from the shot for a model (or the one saved on it), kept
// in step with the references' numbering, with a reference's tag put in at the caret; and the
// switch to a model that reads prompts in another way, which asks first about a hand-made one.
import { useEffect, useRef, useState, type RefObject } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import type { useGenDialog } from "../gen/useGenDialog";
import { annotateRefs, resolveNamedRefs, stripRefAnnotations } from "../model/promptBuilders";
import type { Shot, Studio } from "../model/studioTypes";
import { readPromptDialect } from "./motionDesign";
import type { useShotPlan } from "./ShotDialogParts";
import { assembleShotPrompt, type ShotCanvas } from "./shotRefs";
import { DIALOG_TEXTS as T } from "./shotTexts";

const ASSEMBLY_TIMEOUT_MS = 8000;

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

type Gen = ReturnType<typeof useGenDialog>;
type Plan = ReturnType<typeof useShotPlan>;

export function useShotPrompt(input: {
  gen: Gen;
  single: boolean;
  video: boolean;
  shot: Shot | null | undefined;
  studio: Studio;
  canvas: ShotCanvas | null;
  plan: Plan;
  textArea: RefObject<HTMLTextAreaElement | null>;
}) {
  const { gen, single, video, shot, studio, canvas, textArea } = input;
  const { refs, modeInfo } = input.plan;
  const { model, prompt, setPrompt, edited } = gen;
  const stepKey = video ? "video" : "frame";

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
    if (!single) return;
    const saved = (video ? shot!.videoPrompt : shot!.framePrompt) || "";
    if (saved.trim()) setPrompt(resolveNamedRefs(saved, refs));
    else assemble(model);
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

  return { assemble, insertAt };
}

/** A model chosen in the dialog; a video prompt made by hand asks before another dialect. */
export function useModelSwitch(input: {
  gen: Gen;
  single: boolean;
  video: boolean;
  shot: Shot | null | undefined;
  assemble: (model: string) => void;
}) {
  const { gen, single, video, shot, assemble } = input;
  const { model, setModel, edited } = gen;
  const [pending, setPending] = useState<{ newId: string } | null>(null);
  const [rewriteForNewModel, setRewriteForNewModel] = useState(false);
  const handMade = edited || !!(shot?.videoPrompt ?? "").trim();
  const choose = (newId: string) => {
    if (!newId || newId === model) return;
    if (!video || !single) return setModel(newId);
    const newDialect = readPromptDialect(newId)?.id ?? "";
    const shotDialect = shot?.promptDialectId ?? "";
    if (handMade && newDialect !== shotDialect) return setPending({ newId });
    setModel(newId);
    if (!edited) assemble(newId);
  };
  return {
    choose,
    pending,
    /** The prompt is kept on the shot even unedited: it was written again for the new model. */
    rewriteForNewModel,
    cancel: () => setPending(null),
    keep: () => {
      if (pending) setModel(pending.newId);
      setPending(null);
    },
    rewrite: () => {
      if (!pending) return;
      setModel(pending.newId);
      setRewriteForNewModel(true);
      setPending(null);
      assemble(pending.newId);
    },
  };
}
