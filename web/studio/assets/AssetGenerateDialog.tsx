// One generation of a scene, prop or voice: the model, its parameters, the sample line of a
// voice and the final prompt, rendered before anything runs and sent as the user leaves it.
import { useEffect, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { useActiveStudio } from "../frame/useActiveStudio";
import { CancelStartDialog } from "../gen/CancelStartDialog";
import { ModelPick, offeredModel, PromptField } from "../gen/GenDialogParts";
import { ParamsCard } from "../gen/ParamsCard";
import {
  pickStepModel,
  readStepDefaults,
  shownRatioParams,
  sizeParamsFor,
} from "../gen/modelChoice";
import { useGenDialog } from "../gen/useGenDialog";
import { stylePhraseFor } from "../model/visualStyles";
import {
  assetKindOf,
  assetStepKey,
  generateAsset,
  localAssetPrompt,
  renderAssetPrompt,
  type AnyAsset,
  type AssetKind,
} from "./assetGeneration";
import { EDITOR_TEXTS as T } from "./assetTexts";
import "./assets.css";
import { LAYERS } from "../../frame/shells/layers";
import { REASON_TEXTS } from "../../frame/frameTexts";

export interface AssetGenerateDialogProps {
  group: AssetKind | string;
  asset: AnyAsset;
  presetPrompt?: string;
  zIndex?: number;
  onClose: () => void;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

export function AssetGenerateDialog({
  group,
  asset,
  presetPrompt = "",
  zIndex = LAYERS.dialog,
  onClose,
}: AssetGenerateDialogProps) {
  const studio = useActiveStudio();
  const kind = assetKindOf(group);
  const voice = group === "voices";
  const media = voice ? "audio" : "image";
  const step = assetStepKey(group);
  const config = studio.projectConfig;
  // A picture starts on the project's ratio where the model offers it.
  const withRatio = (model: string, p: Record<string, unknown>) =>
    voice || p.ratio || p.size ? p : { ...shownRatioParams(model, config.aspectRatio), ...p };
  const gen = useGenDialog({
    stepKey: step,
    mediaType: media,
    followOffer: true,
    pickModel: (options) =>
      offeredModel(
        options,
        readStepDefaults(studio, step).model ||
          pickStepModel(step, media, {
            explicit: voice ? config.audioModelId : config.imageModelId,
          }),
      ),
    onRepick: (model) => gen.setParams((p) => withRatio(model, p)),
    params: (model) => withRatio(model, readStepDefaults(studio, step).params),
    prompt: () =>
      presetPrompt || localAssetPrompt(group, asset, stylePhraseFor(config.visualStyleId)),
  });
  const { options, model, params, prompt } = gen;
  const [sample, setSample] = useState(() => str(asset.sampleText));
  const ratio = voice
    ? ""
    : (() => {
        const size = sizeParamsFor(model, {
          ratio: str(params.ratio) || str(params.size) || "",
        });
        return size.ratio || size.size || "";
      })();
  const ready = !!model || options.length === 0;
  const { renderPrompt } = gen;
  useEffect(() => {
    if (presetPrompt || !ready) return;
    renderPrompt(() => renderAssetPrompt({ kind: group, asset, ratio }));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- rendered again when the model or the ratio changes, not for each new copy of the asset record
  }, [model, ratio, ready]);

  const start = () =>
    gen.start(async () => {
      let target = asset;
      if (voice) {
        const patch: Record<string, string> = {};
        const line = sample.trim();
        if (line && line !== str(asset.sampleText)) patch.sampleText = line;
        const text = prompt.trim();
        if (text && text !== str(asset.description)) patch.description = text;
        if (Object.keys(patch).length > 0) {
          target = { ...asset, ...patch };
          useAppStore.getState().updateStudio((s) => ({
            assets: {
              ...s.assets,
              voices: s.assets.voices.map((v) => (v.id === asset.id ? { ...v, ...patch } : v)),
            },
          }));
        }
      }
      const result = await generateAsset({
        kind: group,
        asset: target,
        ratio,
        params,
        prompt: prompt.trim(),
        imageModel: voice ? undefined : model,
        audioModel: voice ? model : undefined,
      });
      if (result && gen.live.current) {
        useAppStore.getState().showToast(T.assetQueued);
        onClose();
      }
    });

  return (
    <CancelStartDialog
      width={520}
      zIndex={zIndex}
      title={T.assetTitle(str(asset.name))}
      cancelLabel={T.cancel}
      startLabel={gen.busy ? T.submitting : T.start}
      disabled={gen.busy}
      reason={REASON_TEXTS.working}
      onCancel={onClose}
      onStart={() => void start()}
    >
      <div className="studio-gen-dialog">
        <ModelPick
          label={T.model}
          options={options}
          model={model}
          onChange={gen.setModel}
          empty={T.noModels(voice)}
        />
        <section>
          <label className="studio-gen-label">{voice ? T.modelParams : T.genParams}</label>
          <ParamsCard model={model} params={params} onChange={gen.setParams} type={media} />
        </section>
        {voice ? (
          <section>
            <label className="studio-gen-label">{T.sampleLine}</label>
            <input
              aria-label={T.sampleLine}
              value={sample}
              placeholder={T.samplePlaceholder}
              onChange={(e) => setSample(e.target.value)}
            />
          </section>
        ) : null}
        <PromptField
          label={voice ? T.voicePrompt : T.prompt}
          value={prompt}
          placeholder={voice ? T.voicePlaceholder : T.picturePlaceholder(kind?.label ?? "")}
          onType={gen.typePrompt}
          note={
            gen.rendering
              ? voice
                ? T.voiceRendering
                : T.pictureRendering
              : voice
                ? T.voiceRendered
                : T.pictureRendered
          }
        />
      </div>
    </CancelStartDialog>
  );
}
