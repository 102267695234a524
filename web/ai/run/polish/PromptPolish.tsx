// The polish button of the generation panel: it has the node's prompt rewritten by the model's
// optimisation plug-in with the user's own text model, shows the rewrite for review, translates
// it on request, and writes the adopted text back as the node's prompt.
import { useCallback, useRef, useState } from "react";
import { ChevronDown, Sparkles } from "lucide-react";
import { VIEW_ONLY_TEXTS } from "../../../canvas/model/actionTexts";
import { useAppStore } from "../../../canvas/model/appStore";
import { viewingOnly } from "../../../canvas/model/canvasChange";
import { usePluginStore } from "../../pluginStore";
import {
  findOptimizerModel,
  groupOptimizerModels,
  optimizerModels,
  readOptimizerChoice,
  saveOptimizerChoice,
  type OptimizerModel,
} from "../promptEditor";
import { OptimizerPicker, type PickerAnchor } from "./OptimizerPicker";
import { ReviewDialog } from "./ReviewDialog";
import { POLISH_TEXTS as T } from "./texts";
import { modelOf, usePolishRuns, type PromptPolishProps } from "./usePolishRuns";
import "./polish.css";

export function PromptPolish(props: PromptPolishProps) {
  const runs = usePolishRuns(props);
  const { live, toast, needKey, plugin, busyOptimize, busyTranslate, review, setReview } = runs;
  const { translated, setTranslated, optimize, openStored, translate, copy, closeReview, adopt } =
    runs;
  const model = modelOf(props.node);
  const installed = usePluginStore((s) => s.getOptimizePlugin(model));
  const inMarket = usePluginStore((s) => s.hasOptimizePluginInMarket(model));

  const viewOnly = useAppStore(viewingOnly);
  const [picker, setPicker] = useState<PickerAnchor | null>(null);
  const mainRef = useRef<HTMLButtonElement>(null);
  const caretRef = useRef<HTMLButtonElement>(null);

  /** The optimiser models when optimising may start; otherwise null after telling the user why. */
  const precheck = (): OptimizerModel[] | null => {
    if (!plugin()) {
      toast(T.needInstall);
      return null;
    }
    if ((live.current.node.prompt ?? "").trim() === "") {
      toast(T.blankPrompt);
      return null;
    }
    const list = optimizerModels();
    if (list.length === 0) {
      needKey(T.needKey);
      return null;
    }
    return list;
  };

  const openPicker = (el: HTMLElement | null, list: OptimizerModel[]) => {
    const r = el?.getBoundingClientRect();
    setPicker({ x: r?.left ?? 0, y: r?.top ?? 0, groups: groupOptimizerModels(list) });
  };

  const onMain = () => {
    const last = live.current.node.ai?.optimize?.text;
    if (last) return openStored(last);
    const list = precheck();
    if (!list) return;
    const chosen = findOptimizerModel(list, readOptimizerChoice());
    if (chosen) void optimize(chosen);
    else openPicker(mainRef.current, list);
  };

  const onCaret = () => {
    const list = precheck();
    if (list) openPicker(caretRef.current, list);
  };

  const closePicker = useCallback(() => setPicker(null), []);
  const choose = (m: OptimizerModel) => {
    saveOptimizerChoice({ provider: m.provider, model: m.model });
    setPicker(null);
    void optimize(m);
  };

  const hasStored = !!props.node.ai?.optimize?.text;
  const tip = viewOnly
    ? VIEW_ONLY_TEXTS.reason
    : busyOptimize
      ? T.tipBusy
      : hasStored
        ? T.tipReview
        : installed
          ? T.tipOptimize
          : T.tipInstall;

  return (
    <>
      {installed || inMarket ? (
        <div className={`gs-polish-split${busyOptimize ? " is-disabled" : ""}`}>
          <button
            ref={mainRef}
            type="button"
            className={`gs-polish-btn nodrag${busyOptimize ? " busy" : ""}`}
            aria-label={T.mainLabel}
            title={tip}
            disabled={busyOptimize || viewOnly}
            onClick={onMain}
          >
            <Sparkles size={14} aria-hidden />
          </button>
          <button
            ref={caretRef}
            type="button"
            className="gs-polish-caret nodrag"
            aria-label={T.caretLabel}
            title={viewOnly ? VIEW_ONLY_TEXTS.reason : T.caretTip}
            disabled={busyOptimize || viewOnly}
            onClick={onCaret}
          >
            <ChevronDown size={12} aria-hidden />
          </button>
        </div>
      ) : null}
      {picker ? <OptimizerPicker anchor={picker} onChoose={choose} onClose={closePicker} /> : null}
      {review ? (
        <ReviewDialog
          before={review.before}
          optimized={review.optimized}
          translated={translated}
          storedTranslation={!!props.node.ai?.translate?.text}
          tab={review.tab}
          wide={review.wide}
          busyOptimize={busyOptimize}
          busyTranslate={busyTranslate}
          onOptimized={(optimized) => setReview((r) => (r ? { ...r, optimized } : r))}
          onTranslated={setTranslated}
          onTab={(tab) => setReview((r) => (r ? { ...r, tab } : r))}
          onWide={(wide) => setReview((r) => (r ? { ...r, wide } : r))}
          onReoptimize={() => void optimize()}
          onTranslate={() => void translate()}
          onCopy={() => void copy()}
          onAdopt={adopt}
          onClose={closeReview}
        />
      ) : null}
    </>
  );
}
