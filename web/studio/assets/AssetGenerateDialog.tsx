// One generation of a scene, prop or voice: the model, its parameters, the sample line of a
// voice and the final prompt, rendered before anything runs and sent as the user leaves it.
import { useEffect, useMemo, useRef, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { Modal } from "../../frame/shells/Modal";
import { useActiveStudio } from "../frame/useActiveStudio";
import { CancelStartFooter, ModelPick, offeredModel, PromptField } from "../gen/GenDialogParts";
import { ParamsCard } from "../gen/ParamsCard";
import {
  pickStepModel,
  readStepDefaults,
  shownRatioParams,
  sizeParamsFor,
  stepModelOptions,
} from "../gen/modelChoice";
import { stylePhraseFor } from "../model/visualStyles";
import { useStudioStore } from "../studioStore";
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
  zIndex = 410,
  onClose,
}: AssetGenerateDialogProps) {
  const studio = useActiveStudio();
  const flowVersion = useStudioStore((s) => s.flowVersion);
  const kind = assetKindOf(group);
  const voice = group === "voices";
  const media = voice ? "audio" : "image";
  const step = assetStepKey(group);
  const config = studio.projectConfig;
  const options = useMemo(
    () => stepModelOptions(step, media),
    // the flow configuration decides what the step offers
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [step, media, flowVersion],
  );
  const [model, setModel] = useState("");
  useEffect(() => {
    const wanted =
      readStepDefaults(studio, step).model ||
      pickStepModel(step, media, {
        explicit: voice ? config.audioModelId : config.imageModelId,
      });
    const chosen = offeredModel(options, wanted);
    setModel(chosen);
    if (!voice)
      setParams((p) =>
        p.ratio || p.size ? p : { ...shownRatioParams(chosen, config.aspectRatio), ...p },
      );
    // chosen again only when the offer changes
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [options]);
  const [params, setParams] = useState<Record<string, unknown>>(
    () => readStepDefaults(studio, step).params,
  );
  const [sample, setSample] = useState(() => str(asset.sampleText));
  const [prompt, setPrompt] = useState(
    () => presetPrompt || localAssetPrompt(group, asset, stylePhraseFor(config.visualStyleId)),
  );
  const edited = useRef(false);
  const [rendering, setRendering] = useState(false);
  const [busy, setBusy] = useState(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );
  const ratio = voice
    ? ""
    : (() => {
        const size = sizeParamsFor(model, {
          ratio: str(params.ratio) || str(params.size) || "",
        });
        return size.ratio || size.size || "";
      })();
  const ready = !!model || options.length === 0;
  useEffect(() => {
    if (presetPrompt || !ready) return;
    let current = true;
    setRendering(true);
    renderAssetPrompt({ kind: group, asset, ratio }).then((text) => {
      if (!current || !live.current) return;
      setRendering(false);
      if (text && !edited.current) setPrompt(text);
    });
    return () => {
      current = false;
    };
    // re-rendered when the model or the ratio changes
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [model, ratio, ready]);

  const start = async () => {
    if (busy) return;
    setBusy(true);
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
    if (!live.current) return;
    setBusy(false);
    if (result) {
      useAppStore.getState().showToast(T.assetQueued);
      onClose();
    }
  };

  return (
    <Modal
      onClose={onClose}
      width={520}
      zIndex={zIndex}
      title={T.assetTitle(str(asset.name))}
      footer={
        <CancelStartFooter
          cancelLabel={T.cancel}
          onCancel={onClose}
          startLabel={busy ? T.submitting : T.start}
          disabled={busy}
          onStart={() => void start()}
        />
      }
    >
      <div className="studio-gen-dialog">
        <ModelPick
          label={T.model}
          options={options}
          model={model}
          onChange={setModel}
          empty={T.noModels(voice)}
        />
        <section>
          <label className="studio-gen-label">{voice ? T.modelParams : T.genParams}</label>
          <ParamsCard model={model} params={params} onChange={setParams} type={media} />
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
          onType={(text) => {
            edited.current = true;
            setPrompt(text);
          }}
          note={
            rendering
              ? voice
                ? T.voiceRendering
                : T.pictureRendering
              : voice
                ? T.voiceRendered
                : T.pictureRendered
          }
        />
      </div>
    </Modal>
  );
}
