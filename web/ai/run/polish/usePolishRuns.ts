// The prompt polish's runs: the rewrite by the model's optimisation plug-in and the translation,
// each written to the node that asked, and the review they open.
import { useCallback, useRef, useState } from "react";
import { useAppStore } from "../../../canvas/model/appStore";
import type { CanvasTarget } from "../../../canvas/model/canvasChange";
import { mediaTypeOf, type CanvasNode, type NodeAiRecord } from "../../../canvas/model/records";
import { messageOf } from "../../../frame/messageOf";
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
  optimizerModels,
  readOptimizerChoice,
  type OptimizerModel,
  type PanelRef,
} from "../promptEditor";
import { refsSummary, withAiEntry } from "./polishFlow";
import type { PolishTab } from "./ReviewDialog";
import { POLISH_TEXTS as T } from "./texts";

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

export const modelOf = (node: CanvasNode): string => {
  const m = node.params?.model;
  return typeof m === "string" ? m : "";
};

/**
 * Where the node lives now. A request may outlast a canvas switch, so its answer is written to
 * the canvas that holds the node, not to whichever is on screen; and it may outlast a project
 * switch, so only the project that asked (`projectId`, the one open when it asked) is searched:
 * a copy of it holds nodes of the same ids.
 */
function locate(
  nodeId: string,
  projectId: string | null = useAppStore.getState().activeProjectId,
): { node: CanvasNode; target: CanvasTarget } | null {
  const s = useAppStore.getState();
  if (!projectId) return null;
  const active = s.activeProjectId === projectId ? s.getActiveCanvas() : undefined;
  const here = active?.nodes.find((n) => n.id === nodeId);
  if (active && here) return { node: here, target: { projectId, canvasId: active.id } };
  for (const p of s.projects) {
    if (p.id !== projectId) continue;
    for (const c of p.canvases) {
      const n = c.nodes.find((x) => x.id === nodeId);
      if (n) return { node: n, target: { projectId: p.id, canvasId: c.id } };
    }
  }
  return null;
}

function writeAi<K extends keyof NodeAiRecord>(
  projectId: string | null,
  nodeId: string,
  key: K,
  entry: NonNullable<NodeAiRecord[K]>,
): void {
  const at = locate(nodeId, projectId);
  if (!at) return;
  useAppStore.getState().updateNode(nodeId, { ai: withAiEntry(at.node.ai, key, entry) }, at.target);
}

const aiOf = (m: OptimizerModel, apiKey: string): OptimizeAi => ({
  provider: m.provider,
  apiKey,
  model: m.model,
});

/**
 * The polish's runs for one node: the rewrite and the translation with their busy states, the
 * review they open, and the adoption of its text as the node's prompt. Each answer is written
 * to the node that asked, wherever it lives by then.
 */
export function usePolishRuns(props: PromptPolishProps) {
  const live = useRef(props);
  live.current = props;
  const [busyOptimize, setBusyOptimize] = useState(false);
  const [busyTranslate, setBusyTranslate] = useState(false);
  const busy = useRef({ optimize: false, translate: false });
  const [review, setReview] = useState<Review | null>(null);
  // The translation the dialog shows outlives the dialog, as a new rewrite leaves it in place.
  const [translated, setTranslated] = useState("");
  const toast = (text: string) => useAppStore.getState().showToast(text);
  const needKey = (text: string) => {
    toast(text);
    useAppStore.getState().setSettingsOpen(true);
  };
  const plugin = () => usePluginStore.getState().getOptimizePlugin(modelOf(live.current.node));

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
    const projectId = useAppStore.getState().activeProjectId;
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
      writeAi(projectId, node.id, "optimize", {
        text: optimized,
        at: Date.now(),
        model: chosen.model,
      });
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

  const translate = async () => {
    if (busy.current.translate || !review) return;
    const source = review.optimized.trim();
    if (!source) return toast(T.nothingToTranslate);
    const chosen = findOptimizerModel(optimizerModels(), readOptimizerChoice());
    const apiKey = chosen ? providerKey(chosen.provider) : "";
    if (!chosen || !apiKey) return needKey(T.needKeyTranslate);
    const nodeId = live.current.node.id;
    const projectId = useAppStore.getState().activeProjectId;
    busy.current.translate = true;
    setBusyTranslate(true);
    try {
      const answer = await translatePrompt(source, aiOf(chosen, apiKey));
      const text = typeof answer?.text === "string" ? answer.text : "";
      if (text) {
        setTranslated(text);
        setReview((r) => (r ? { ...r, tab: "translate" } : r));
        const dir = typeof answer?.to === "string" ? answer.to : "";
        writeAi(projectId, nodeId, "translate", { text, dir, at: Date.now(), model: chosen.model });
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

  return {
    live,
    toast,
    needKey,
    plugin,
    busyOptimize,
    busyTranslate,
    review,
    setReview,
    translated,
    setTranslated,
    optimize,
    openStored,
    translate,
    copy,
    closeReview,
    adopt,
  };
}
