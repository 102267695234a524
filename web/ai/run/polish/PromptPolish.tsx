// The polish button of the generation panel: it has the node's prompt rewritten by the model's
// optimisation plug-in with the user's own text model, shows the rewrite for review, translates
// it on request, and writes the adopted text back as the node's prompt.
import { useCallback, useRef, useState } from "react";
import { ChevronDown, Sparkles } from "lucide-react";
import { VIEW_ONLY_TEXTS } from "../../../canvas/model/actionTexts";
import { useAppStore } from "../../../canvas/model/appStore";
import { viewingOnly } from "../../../canvas/model/canvasChange";
import type { CanvasTarget } from "../../../canvas/model/canvasChange";
import { mediaTypeOf, type CanvasNode, type NodeAiRecord } from "../../../canvas/model/records";
import { copyToClipboard } from "../../../frame/settings/clipboard";
import { pickDialect, untranslateRefs } from "../../catalogue/dialects";
import { findModel } from "../../catalogue/modelRegistry";
import {
  optimizePrompt,
  translatePrompt,
  type OptimizeAi,
} from "../../catalogue/plugins/pluginApi";
import { providerKey } from "../../catalogue/providerKeys";
import { usePluginStore } from "../../pluginStore";
import {
  extractSkillTokens,
  findOptimizerModel,
  generationContext,
  groupOptimizerModels,
  optimizerModels,
  readOptimizerChoice,
  saveOptimizerChoice,
  type OptimizerModel,
  type PanelRef,
} from "../promptEditor";
import { OptimizerPicker, type PickerAnchor } from "./OptimizerPicker";
import { refsSummary, withAiEntry } from "./polishFlow";
import { ReviewDialog, type PolishTab } from "./ReviewDialog";
import { POLISH_TEXTS as T } from "./texts";
import "./polish.css";
import { messageOf } from "../../../frame/messageOf";

export interface PromptPolishProps {
  node: CanvasNode;
  /** The panel's numbered references, for turning dialect markers back into "@n". */
  panelRefs: PanelRef[];
  /** Called with the adopted prompt after it was written to the node, so the editor redraws. */
  onAdopted: (prompt: string) => void;
}

interface Review {
  before: string;
  optimized: string;
  tab: PolishTab;
  wide: boolean;
}

const modelOf = (node: CanvasNode): string => {
  const m = node.params?.model;
  return typeof m === "string" ? m : "";
};

/**
 * Where the node lives now. A request may outlast a canvas switch, so its answer is written to
 * the canvas that holds the node, not to whichever is on screen.
 */
function locate(nodeId: string): { node: CanvasNode; target: CanvasTarget } | null {
  const s = useAppStore.getState();
  const active = s.getActiveCanvas();
  const here = active?.nodes.find((n) => n.id === nodeId);
  if (active && here && s.activeProjectId) {
    return { node: here, target: { projectId: s.activeProjectId, canvasId: active.id } };
  }
  for (const p of s.projects) {
    for (const c of p.canvases) {
      const n = c.nodes.find((x) => x.id === nodeId);
      if (n) return { node: n, target: { projectId: p.id, canvasId: c.id } };
    }
  }
  return null;
}

function writeAi<K extends keyof NodeAiRecord>(
  nodeId: string,
  key: K,
  entry: NonNullable<NodeAiRecord[K]>,
): void {
  const at = locate(nodeId);
  if (!at) return;
  useAppStore.getState().updateNode(nodeId, { ai: withAiEntry(at.node.ai, key, entry) }, at.target);
}

const aiOf = (m: OptimizerModel, apiKey: string): OptimizeAi => ({
  provider: m.provider,
  apiKey,
  model: m.model,
});

export function PromptPolish(props: PromptPolishProps) {
  const live = useRef(props);
  live.current = props;
  const model = modelOf(props.node);
  const installed = usePluginStore((s) => s.getOptimizePlugin(model));
  const inMarket = usePluginStore((s) => s.hasOptimizePluginInMarket(model));

  const viewOnly = useAppStore(viewingOnly);
  const [busyOptimize, setBusyOptimize] = useState(false);
  const [busyTranslate, setBusyTranslate] = useState(false);
  const busy = useRef({ optimize: false, translate: false });
  const [review, setReview] = useState<Review | null>(null);
  // The translation the dialog shows outlives the dialog, as a new rewrite leaves it in place.
  const [translated, setTranslated] = useState("");
  const [picker, setPicker] = useState<PickerAnchor | null>(null);
  const mainRef = useRef<HTMLButtonElement>(null);
  const caretRef = useRef<HTMLButtonElement>(null);

  const toast = (text: string) => useAppStore.getState().showToast(text);
  const needKey = (text: string) => {
    toast(text);
    useAppStore.getState().setSettingsOpen(true);
  };
  const plugin = () => usePluginStore.getState().getOptimizePlugin(modelOf(live.current.node));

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

  const optimize = async (given?: OptimizerModel) => {
    if (busy.current.optimize) return;
    const { node, panelRefs } = live.current;
    const found = plugin();
    if (!found) return toast(T.needInstall);
    const prompt = node.prompt ?? "";
    if (prompt.trim() === "") return toast(T.blankPrompt);
    const skills = usePluginStore.getState().getKnowledgePlugins();
    const { text, skillIds } = extractSkillTokens(prompt, skills);
    if (text.trim() === "") return toast(T.onlySkills);
    const chosen = given ?? findOptimizerModel(optimizerModels(), readOptimizerChoice());
    const apiKey = chosen ? providerKey(chosen.provider) : "";
    if (!chosen || !apiKey) return needKey(T.needKey);
    busy.current.optimize = true;
    setBusyOptimize(true);
    try {
      const answer = await optimizePrompt({
        pluginId: found.pluginId,
        modelId: modelOf(node),
        prompt: text,
        refs: refsSummary(panelRefs),
        params: { ...generationContext(mediaTypeOf(node.type) ?? "", node.params) },
        skillIds,
        ai: aiOf(chosen, apiKey),
      });
      const optimized = typeof answer?.prompt === "string" ? answer.prompt : "";
      setReview({ before: prompt, optimized, tab: "optimize", wide: false });
      writeAi(node.id, "optimize", { text: optimized, at: Date.now(), model: chosen.model });
    } catch (error) {
      toast(messageOf(error) || T.optimizeFailed);
    } finally {
      busy.current.optimize = false;
      setBusyOptimize(false);
    }
  };

  const openStored = (text: string) => {
    const { node } = live.current;
    setTranslated(node.ai?.translate?.text ?? "");
    setReview({ before: node.prompt ?? "", optimized: text, tab: "optimize", wide: false });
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

  const translate = async () => {
    if (busy.current.translate || !review) return;
    const source = review.optimized.trim();
    if (!source) return toast(T.nothingToTranslate);
    const chosen = findOptimizerModel(optimizerModels(), readOptimizerChoice());
    const apiKey = chosen ? providerKey(chosen.provider) : "";
    if (!chosen || !apiKey) return needKey(T.needKeyTranslate);
    const nodeId = live.current.node.id;
    busy.current.translate = true;
    setBusyTranslate(true);
    try {
      const answer = await translatePrompt(source, aiOf(chosen, apiKey));
      const text = typeof answer?.text === "string" ? answer.text : "";
      if (text) {
        setTranslated(text);
        setReview((r) => (r ? { ...r, tab: "translate" } : r));
        const dir = typeof answer?.to === "string" ? answer.to : "";
        writeAi(nodeId, "translate", { text, dir, at: Date.now(), model: chosen.model });
      }
    } catch (error) {
      toast(messageOf(error) || T.translateFailed);
    } finally {
      busy.current.translate = false;
      setBusyTranslate(false);
    }
  };

  const copy = async () => {
    toast((await copyToClipboard(translated)) ? T.copied : T.copyFailed);
  };

  const closeReview = useCallback(() => setReview(null), []);
  const adopt = () => {
    if (!review) return;
    const { node, panelRefs, onAdopted } = live.current;
    let text = review.tab === "translate" ? translated : review.optimized;
    if (text.trim() === "") return;
    const id = modelOf(node);
    const dialect = pickDialect(
      usePluginStore.getState().getInstalledDialect(id),
      findModel(id)?.refMark,
    );
    if (dialect) text = untranslateRefs(text, panelRefs, dialect).text;
    const at = locate(node.id);
    useAppStore.getState().updateNode(node.id, { prompt: text }, at?.target);
    onAdopted(text);
    setReview(null);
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
