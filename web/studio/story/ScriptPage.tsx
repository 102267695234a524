// The script tab: writing, previewing, editing and finalizing one episode's script, and the
// extraction of scenes, props and characters from the final scripts.
import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import type { StudioTabBodyProps } from "../frame/tabRegistry";
import { useActiveStudio } from "../frame/useActiveStudio";
import { BatchParamsDialog } from "../gen/BatchParamsDialog";
import { BATCH_RATIOS } from "../gen/StepDefaults";
import { isEpisodeFinal, type Episode } from "../model/studioRecord";
import { useStudioStore, type HeadAction } from "../studioStore";
import { pickTextModel, type TextModelEntry } from "../textModels";
import { AssetConfirmDialog } from "./AssetConfirmDialog";
import { BrandLoader } from "./BrandLoader";
import { requestScript } from "./episodeActions";
import { activeStudioRecord } from "./outlineActions";
import { ScriptEditor, ScriptPreview, UnreadableReply } from "./ScriptPageParts";
import { parseScriptReply, sceneCount, type ParsedScene } from "./storyRules";
import { CHARACTER_STEPS, EXTRACT_OVERLAY_STEPS, SCRIPT_PAGE_TEXTS as T } from "./storyTexts";
import { useScriptExtraction } from "./useScriptExtraction";

function readPreview(text: string): ParsedScene[] | null {
  try {
    return parseScriptReply(text);
  } catch {
    return null;
  }
}

/** The studio's head buttons while the page is up: write the script, then on to the assets. */
function useScriptHeadActions(
  episode: Episode | null,
  state: { running: boolean; busy: boolean },
  onWrite: (model: TextModelEntry) => void,
  onExtract: () => void,
) {
  const { running, busy } = state;
  const latest = useRef({ onWrite, onExtract });
  latest.current = { onWrite, onExtract };
  useEffect(() => {
    if (!episode) {
      useStudioStore.getState().setHeadActions([]);
      return;
    }
    const actions: HeadAction[] = [
      {
        key: "regen",
        label: episode.script ? T.regenerate : T.generate,
        disabled: running,
        changes: true,
        onClick: () => {
          const model = pickTextModel(activeStudioRecord()?.featureModelPrefs?.script);
          if (!model) return useAppStore.getState().showToast(T.noModel);
          latest.current.onWrite(model);
        },
      },
    ];
    if (episode.script)
      actions.push({
        key: "next-assets",
        label: T.nextAssets,
        primary: true,
        disabled: running || busy,
        changes: true,
        onClick: () => latest.current.onExtract(),
      });
    useStudioStore.getState().setHeadActions(actions);
  }, [episode, running, busy]);
  useEffect(() => () => useStudioStore.getState().setHeadActions([]), []);
}

export function ScriptPage({ episodeId }: StudioTabBodyProps) {
  const studio = useActiveStudio();
  const aiCall = useStudioStore((s) => s.aiCall);
  const aiResult = useStudioStore((s) => s.aiResult);
  const [ratioModel, setRatioModel] = useState<TextModelEntry | null>(null);
  const episode = studio.episodes.find((e) => e.id === episodeId) ?? null;
  const running = aiCall !== null;
  const extraction = useScriptExtraction(aiResult, running);
  const { busy } = extraction;
  useScriptHeadActions(episode, { running, busy }, setRatioModel, extraction.extract);

  if (!episode) return null;
  if (busy)
    return extraction.mode === "chars" ? (
      <BrandLoader steps={CHARACTER_STEPS} tip={T.charsTip} />
    ) : (
      <BrandLoader steps={EXTRACT_OVERLAY_STEPS} tip={T.extractTip} />
    );

  const final = isEpisodeFinal(episode);
  // A script written for another episode waits for that episode's page.
  const scriptResult =
    aiResult?.feature === "script" && (!aiResult.episodeId || aiResult.episodeId === episode.id)
      ? aiResult
      : null;
  const preview = scriptResult ? readPreview(scriptResult.text) : null;
  const defaultRatio = BATCH_RATIOS.includes(studio.projectConfig.aspectRatio)
    ? studio.projectConfig.aspectRatio
    : BATCH_RATIOS[0];

  return (
    <div className="story-script">
      <h3>{T.title(episode.index, episode.title)}</h3>
      <div className="wiz-hint">
        {episode.script
          ? T.stats(sceneCount(episode.script), episode.script.length, final)
          : running
            ? T.writing
            : T.noScript}
      </div>
      {episode.script && !final ? <div className="wiz-hint">{T.draftHint}</div> : null}
      {/* An unreadable reply leaves the script as it was, shown and editable below. */}
      {scriptResult && !preview ? <UnreadableReply kept={!!episode.script} /> : null}
      {scriptResult && preview ? (
        <ScriptPreview preview={preview} text={scriptResult.text} episodeId={episode.id} />
      ) : (
        <ScriptEditor episode={episode} running={running} />
      )}
      {extraction.confirm ? (
        <AssetConfirmDialog
          data={extraction.confirm}
          onCancel={extraction.cancelConfirm}
          onConfirm={extraction.confirmAssets}
        />
      ) : null}
      <BatchParamsDialog
        open={ratioModel !== null}
        title={T.ratioTitle}
        note={T.ratioNote}
        ratio={defaultRatio}
        onCancel={() => setRatioModel(null)}
        onConfirm={({ ratio }) => {
          const model = ratioModel;
          setRatioModel(null);
          if (model) requestScript(episode.id, { model, ratio });
        }}
      />
    </div>
  );
}
