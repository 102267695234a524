// The skeleton every generation dialog of the studio stands on: the step's model options as the
// flow in use offers them, the model picked from them, the parameters, the final prompt with its
// renders and the user's "edited" mark, and the start. The dialogs add their own fields around it.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { selectFlow } from "../ai/studioFlow";
import { useStudioStore } from "../studioStore";
import { stepModelOptions, type StepModelOption } from "./modelChoice";
import { messageOf } from "../../frame/messageOf";

type Params = Record<string, unknown>;

export interface GenDialogSetup {
  stepKey: string;
  mediaType: string;
  /** The kind of reference every offered model must take, where the step sends one. */
  refKind?: string;
  /** The model picked from the offer at opening (and again as `followOffer` says). */
  pickModel: (options: StepModelOption[]) => string;
  /**
   * Whether a new offer (a new flow configuration) picks the model again; a dialog that keeps
   * the model it was opened with leaves it off.
   */
  followOffer?: boolean;
  /** Heard when the offer picked the model again, after the opening's pick. */
  onRepick?: (model: string) => void;
  /** The parameters at opening, for the model picked. */
  params: (model: string) => Params;
  /** The prompt at opening. */
  prompt?: () => string;
}

export interface PromptRender {
  /** Puts the text in even over the user's typing. */
  replace?: boolean;
  /** The text when the render gives none. */
  fallback?: () => string;
  /** Heard when the render came back (and was not overtaken by a later one). */
  onDone?: () => void;
  /** The failure's text when the error carries none. */
  failureText?: string;
}

export function useGenDialog(setup: GenDialogSetup) {
  const { stepKey, mediaType, refKind } = setup;
  const flow = useStudioStore(selectFlow);
  const options = useMemo(
    () => stepModelOptions(stepKey, mediaType, refKind, flow),
    [stepKey, mediaType, refKind, flow],
  );
  const [model, setModel] = useState(() => setup.pickModel(options));
  const [params, setParams] = useState<Params>(() => setup.params(model));
  const [prompt, setPrompt] = useState(() => setup.prompt?.() ?? "");
  // The mark is read both by the page (as state) and by renders that come back later (the ref).
  const [edited, setEditedState] = useState(false);
  const editedRef = useRef(false);
  const [rendering, setRendering] = useState(0);
  const [renderError, setRenderError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const live = useRef(true);
  const renderSeq = useRef(0);
  const latest = useRef(setup);
  latest.current = setup;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const offered = useRef(options);
  useEffect(() => {
    if (offered.current === options) return;
    offered.current = options;
    if (!latest.current.followOffer) return;
    const picked = latest.current.pickModel(options);
    setModel(picked);
    latest.current.onRepick?.(picked);
  }, [options]);

  const markEdited = useCallback((on: boolean) => {
    editedRef.current = on;
    setEditedState(on);
  }, []);

  /** The user's own typing, which a later render must not undo. */
  const typePrompt = useCallback(
    (text: string) => {
      markEdited(true);
      setPrompt(text);
    },
    [markEdited],
  );

  /** Renders the final prompt; a later render overtakes an earlier one still under way. */
  const renderPrompt = useCallback(
    (make: () => string | Promise<string>, how: PromptRender = {}) => {
      const seq = ++renderSeq.current;
      setRendering((n) => n + 1);
      setRenderError(null);
      const settle = (apply: () => void) => {
        if (!live.current) return;
        setRendering((n) => n - 1);
        if (seq === renderSeq.current) apply();
      };
      Promise.resolve()
        .then(make)
        .then(
          (text) =>
            settle(() => {
              const next = text || how.fallback?.() || "";
              if (next && (how.replace || !editedRef.current)) setPrompt(next);
              how.onDone?.();
            }),
          (error) => settle(() => setRenderError(messageOf(error, how.failureText ?? ""))),
        );
    },
    [],
  );

  /** Runs the start once at a time; `busy` while it runs. */
  const start = useCallback(
    async (run: () => Promise<unknown> | unknown) => {
      if (busy) return;
      setBusy(true);
      try {
        await run();
      } finally {
        if (live.current) setBusy(false);
      }
    },
    [busy],
  );

  /** Opens the dialog afresh: the opening's model, parameters and prompt, and no edit mark. */
  const reopen = useCallback(() => {
    const { pickModel, params: paramsFor, prompt: promptFor } = latest.current;
    const picked = pickModel(offered.current);
    const opening = paramsFor(picked);
    setModel(picked);
    setParams(opening);
    setPrompt(promptFor?.() ?? "");
    markEdited(false);
    return { model: picked, params: opening };
  }, [markEdited]);

  return {
    options,
    model,
    setModel,
    params,
    setParams,
    prompt,
    setPrompt,
    typePrompt,
    edited,
    editedRef,
    markEdited,
    rendering: rendering > 0,
    renderError,
    renderPrompt,
    live,
    busy,
    start,
    reopen,
  };
}
