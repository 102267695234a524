// The script page's road to the assets: the extraction of scenes, props and characters from the
// final scripts, the user's pick among what it found, and the profiles of the picked characters.
// While any of it runs the page shows its progress instead of the script.
import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { runStudioFeature } from "../ai/studioAi";
import { isEpisodeFinal } from "../model/studioRecord";
import type { Studio } from "../model/studioTypes";
import { useStudioStore, type AiResult } from "../studioStore";
import { pickTextModel } from "../textModels";
import { dropKeptReply, useKeptReply } from "../model/keptReplies";
import { messageOf } from "../../frame/messageOf";
import { activeStudioRecord } from "../model/openStudio";
import { profileCounts, runCharacterProfiles } from "./outlineActions";
import { addExtractedAssets, extractionRows, type ConfirmData } from "./extractionRules";
import { episodeLabel } from "./storyRules";
import { EXTRACT_RULE, EXTRACT_STEPS, SCRIPT_PAGE_TEXTS as T } from "./storyTexts";

const toast = (text: string) => useAppStore.getState().showToast(text);
const toAssets = () => useStudioStore.getState().setActiveTab("assets");
const names = (list: { name: string }[]) =>
  list
    .map((x) => x.name)
    .filter((n) => n.trim() !== "")
    .join("、");

/** What the extraction is sent: the final scripts and the names the assets already have. */
function extractionContext(record: Studio, finals: Studio["episodes"]): Record<string, string> {
  const context: Record<string, string> = {
    剧本: finals.map((e) => `${episodeLabel(e)}\n${e.script}`).join("\n\n"),
    提取要求: EXTRACT_RULE,
  };
  const scenes = names(record.assets.scenes);
  if (scenes) context["已有场景名单"] = scenes;
  const props = names(record.assets.props);
  if (props) context["已有道具名单"] = props;
  const chars = names(record.assets.characters);
  if (chars) context["已有人物名单"] = chars;
  return context;
}

/** The extraction's reply: the rows to confirm, or a toast that says why there are none. */
function takeExtraction(text: string): ConfirmData | null {
  const record = activeStudioRecord();
  try {
    const rows = record ? extractionRows(text, record.assets) : null;
    if (!rows) toast(T.nothingNew);
    return rows;
  } catch (e) {
    console.warn(T.extractWarn, text, messageOf(e, String(e)));
    toast(T.extractUnreadable);
    return null;
  }
}

function takeProfiles(result: AiResult) {
  const res = profileCounts(result);
  if (!res) toast(T.profileUnreadable);
  else toast(res.empty > 0 ? T.profilesEmpty(res.empty) : T.profilesDone(res.filled));
}

export function useScriptExtraction(aiResult: AiResult | null, running: boolean) {
  const [busy, setBusy] = useState(false);
  const [mode, setMode] = useState<"extract" | "chars">("extract");
  const [awaitingProfiles, setAwaitingProfiles] = useState(false);
  const taken = useRef<unknown>(null);
  // The extraction waits in the record, its rows offered for confirming, until the user confirms
  // or cancels them: also when it landed while another page was shown, and after a restart.
  const kept = useKeptReply("extract_scenes");
  const [confirm, setConfirm] = useState<{ of: string; rows: ConfirmData } | null>(null);

  const extract = () => {
    if (useStudioStore.getState().aiCall || busy) return;
    const record = activeStudioRecord();
    if (!record) return;
    const finals = record.episodes.filter(isEpisodeFinal);
    if (finals.length === 0) return toast(T.noFinal);
    const model = pickTextModel(record.featureModelPrefs?.script);
    if (!model) return toast(T.noModel);
    setMode("extract");
    setBusy(true);
    void runStudioFeature({
      feature: "extract_scenes",
      skillIds: [],
      context: extractionContext(record, finals),
      model,
      steps: EXTRACT_STEPS,
    });
  };

  useEffect(() => {
    if (kept === null || confirm?.of === kept) return;
    if (useStudioStore.getState().aiResult?.feature === "extract_scenes")
      useStudioStore.getState().setAiResult(null);
    setBusy(false);
    const rows = takeExtraction(kept);
    // a reply with nothing to confirm is done with
    if (rows) setConfirm({ of: kept, rows });
    else dropKeptReply("extract_scenes");
  }, [kept, confirm]);

  // After confirming, the profiles (already in the library as they landed).
  useEffect(() => {
    if (!aiResult || taken.current === aiResult) return;
    if (aiResult.feature === "characters" && awaitingProfiles) {
      taken.current = aiResult;
      setAwaitingProfiles(false);
      useStudioStore.getState().setAiResult(null);
      takeProfiles(aiResult);
      setMode("extract");
      setBusy(false);
      toAssets();
    }
  }, [aiResult, awaitingProfiles]);

  // A failed or cancelled call ends the wait.
  useEffect(() => {
    if (!busy || running) return;
    if (kept !== null || (awaitingProfiles && aiResult?.feature === "characters")) return;
    setAwaitingProfiles(false);
    setBusy(false);
    setMode("extract");
  }, [busy, running, aiResult, awaitingProfiles, kept]);

  const answered = () => {
    setConfirm(null);
    dropKeptReply("extract_scenes");
  };

  const confirmAssets = (data: ConfirmData) => {
    answered();
    const record = activeStudioRecord();
    if (!record) return;
    const ticked = {
      scenes: data.scenes.filter((r) => r.checked),
      props: data.props.filter((r) => r.checked),
      chars: data.chars.filter((r) => r.checked),
    };
    const { assets, counts } = addExtractedAssets(record.assets, ticked);
    useAppStore.getState().updateStudio(() => ({ assets }));
    const { scenes: s, props: p, chars: c } = counts;
    if (ticked.chars.length === 0) {
      toast(T.ready(s, p, c));
      return toAssets();
    }
    const prefs = record.featureModelPrefs ?? {};
    const model = pickTextModel(prefs.characters || prefs.script);
    if (!model) {
      toast(T.noProfileModel(s, p, c));
      return toAssets();
    }
    setAwaitingProfiles(true);
    setMode("chars");
    setBusy(true);
    runCharacterProfiles(
      record,
      ticked.chars.map((r) => r.name),
      model,
    );
  };

  const shown = kept !== null && confirm?.of === kept ? confirm.rows : null;
  return { busy, mode, confirm: shown, extract, confirmAssets, cancelConfirm: answered };
}
