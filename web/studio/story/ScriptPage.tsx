// The script tab: writing, previewing, editing and finalizing one episode's script, and the
// extraction of scenes, props and characters from the final scripts.
import { useState } from "react";
import type { StudioTabBodyProps } from "../frame/tabRegistry";
import { useActiveStudio } from "../frame/useActiveStudio";
import { BatchParamsDialog } from "../gen/BatchParamsDialog";
import { BATCH_RATIOS } from "../gen/StepDefaults";
import { isEpisodeFinal } from "../model/studioRecord";
import { useHeadCommands } from "../frame/studioCommands";
import { useStudioStore } from "../studioStore";
import type { TextModelEntry } from "../textModels";
import { AssetConfirmDialog } from "./AssetConfirmDialog";
import { BrandLoader } from "./BrandLoader";
import { requestScript } from "./episodeActions";
import { SCRIPT_HEAD, type ScriptContext } from "./scriptCommands";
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

export function ScriptPage({ episodeId }: StudioTabBodyProps) {
  const studio = useActiveStudio();
  const aiCall = useStudioStore((s) => s.aiCall);
  const aiResult = useStudioStore((s) => s.aiResult);
  const [ratioModel, setRatioModel] = useState<TextModelEntry | null>(null);
  const episode = studio.episodes.find((e) => e.id === episodeId) ?? null;
  const running = aiCall !== null;
  const extraction = useScriptExtraction(aiResult, running);
  const { busy } = extraction;
  // A script written for another episode waits for that episode's page.
  const fresh =
    aiResult?.feature === "script" && (!aiResult.episodeId || aiResult.episodeId === episode?.id)
      ? aiResult.text
      : null;
  // the reply kept in the record outlives the page, a close and a restart
  const reply = episode?.scriptReply ?? fresh;
  const scriptResult = reply !== null && reply !== undefined ? { text: reply } : null;
  const ctx: ScriptContext | null = episode
    ? {
        episode,
        running,
        busy,
        reply: scriptResult?.text ?? null,
        write: setRatioModel,
        extract: extraction.extract,
      }
    : null;
  useHeadCommands(SCRIPT_HEAD, ctx, [episode, running, busy]);

  if (!episode || !ctx) return null;
  if (busy)
    return extraction.mode === "chars" ? (
      <BrandLoader steps={CHARACTER_STEPS} tip={T.charsTip} />
    ) : (
      <BrandLoader steps={EXTRACT_OVERLAY_STEPS} tip={T.extractTip} />
    );

  const final = isEpisodeFinal(episode);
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
      {scriptResult && !preview ? <UnreadableReply ctx={ctx} /> : null}
      {scriptResult && preview ? (
        <ScriptPreview preview={preview} ctx={ctx} />
      ) : (
        <ScriptEditor ctx={ctx} />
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
