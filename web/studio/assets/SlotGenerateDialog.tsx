// One generation of one picture slot of a character: its skills, model, parameters, view preset
// or costume, the reference pictures of the other slots and the final prompt the run will use.
import { useAppStore } from "../../canvas/model/appStore";
import { skillCatalogItems, stepSkills, type FlowSkill } from "../ai/studioFlow";
import { useActiveStudio } from "../frame/useActiveStudio";
import { CancelStartDialog } from "../gen/CancelStartDialog";
import { ModelPick, offeredModel, PromptField, SkillChips } from "../gen/GenDialogParts";
import { ParamsCard } from "../gen/ParamsCard";
import { pickStepModel, readStepDefaults, shownRatioParams } from "../gen/modelChoice";
import { localSlotPrompt, slotStepKey } from "../gen/styleLookups";
import { useGenDialog } from "../gen/useGenDialog";
import { appendPromptHistory } from "../model/characterRepair";
import type { Character } from "../model/studioTypes";
import { IMAGE_SLOTS } from "../model/studioText";
import { generateCharacterSlot } from "./assetGeneration";
import { slotPicture } from "./characterSlots";
import { EDITOR_TEXTS as T } from "./assetTexts";
import { viewPresetList } from "./editorRules";
import { PromptHistory, RefPictures, useSkillCatalog, ViewPresets } from "./SlotDialogParts";
import { useSlotPrompt } from "./useSlotPrompt";
import "./assets.css";
import { LAYERS } from "../../frame/shells/layers";

export interface SlotGenerateDialogProps {
  character: Character;
  slot: { key: string; label: string };
  onClose: () => void;
  defaultParams?: Record<string, unknown>;
}

const NO_PARAMS: Record<string, unknown> = {};

/** The prompt a queued run used goes into the character's prompt history, in its project. */
function rememberPrompt(projectId: string, characterId: string, used: string) {
  useAppStore.getState().updateStudioOf(projectId, (s) => ({
    assets: {
      ...s.assets,
      characters: s.assets.characters.map((c) =>
        c.id === characterId
          ? { ...c, promptHistory: appendPromptHistory(c.promptHistory, used, "generate") }
          : c,
      ),
    },
  }));
}

/** The other slots that have a picture, each offered as a reference. */
function otherPictures(stored: Character, slotKey: string) {
  return IMAGE_SLOTS.filter((s) => s.key !== slotKey)
    .map((s) => ({ slot: s, picture: slotPicture(stored, s.key) }))
    .filter((o): o is { slot: (typeof IMAGE_SLOTS)[number]; picture: string } => !!o.picture);
}

export function SlotGenerateDialog({
  character,
  slot,
  onClose,
  defaultParams = NO_PARAMS,
}: SlotGenerateDialogProps) {
  const studio = useActiveStudio();
  const slotKey = slot.key;
  const step = slotStepKey(slotKey);
  const multiview = slotKey === "multiview";
  const costumeSlot = slotKey === "costume";
  const stored = studio.assets.characters.find((c) => c.id === character.id) ?? character;
  const generating = stored.slots?.[slotKey as "main"]?.status === "generating";
  const gen = useGenDialog({
    stepKey: step,
    mediaType: "image",
    followOffer: true,
    pickModel: (options) =>
      offeredModel(
        options,
        readStepDefaults(studio, step).model ||
          pickStepModel(step, "image", { explicit: studio.projectConfig.imageModelId }) ||
          options[0]?.id ||
          "",
      ),
    params: (model) => ({
      ...shownRatioParams(model, studio.projectConfig.aspectRatio),
      ...readStepDefaults(studio, step).params,
      ...defaultParams,
    }),
    prompt: () => localSlotPrompt(stored, slotKey),
  });
  const { options, model, params, prompt } = gen;
  const { catalog, loadCatalog } = useSkillCatalog();
  const own = stepSkills(step) as FlowSkill[];
  const presets = multiview
    ? viewPresetList(catalog.state === "done" ? skillCatalogItems() : [], own)
    : [];
  const presetIds = new Set(presets.map((p) => String(p.id)));
  const chips = own.filter((s) => !presetIds.has(String(s.id)));
  const choice = useSlotPrompt({ gen, stored, characterId: character.id, slotKey, own, presets });
  const { skills, costume, refs, preset } = choice;

  const start = () =>
    gen.start(async () => {
      const toast = useAppStore.getState().showToast;
      if (!model) return toast(T.noModelToast);
      if (generating) return;
      if (costumeSlot && !costume.trim()) return toast(T.needCostume);
      // the prompt may be assembled first: another project may be open by the time it is queued
      const projectId = useAppStore.getState().activeProjectId;
      const text = prompt.trim();
      const result = await generateCharacterSlot({
        characterId: stored.id,
        slotKey,
        options: {
          model,
          skillIds: skills,
          params,
          prompt: text,
          viewSkillIds: multiview && preset ? [preset] : [],
          refImages: refs,
          costume: costume.trim(),
        },
      });
      if (!result) return;
      const used = text || localSlotPrompt(stored, slotKey, { costume: costume.trim() });
      if (used && projectId) rememberPrompt(projectId, stored.id, used);
      toast(T.slotQueued(stored.name, slot.label));
      onClose();
    });

  const others = otherPictures(stored, slotKey);
  const history = slotKey === "main" ? [...(stored.promptHistory ?? [])].reverse() : [];

  return (
    <CancelStartDialog
      width={520}
      zIndex={LAYERS.editorInnerDialog}
      title={T.slotTitle(stored.name, slot.label)}
      cancelLabel={T.cancel}
      startLabel={T.start}
      disabled={!model || generating}
      reason={!model ? T.noModelToast : T.slotBusy}
      onCancel={onClose}
      onStart={() => void start()}
    >
      <div className="studio-gen-dialog">
        <SkillChips
          label={T.skills}
          skills={chips}
          selected={skills}
          requiredMark={T.required}
          empty={T.noSkills(step)}
          onClick={choice.clickSkill}
        />
        <ModelPick
          label={T.model}
          options={options}
          model={model}
          onChange={gen.setModel}
          empty={T.noImageModels}
        />
        <section>
          <label className="studio-gen-label">{T.genParams}</label>
          <ParamsCard model={model} params={params} onChange={gen.setParams} type="image" />
        </section>
        {costumeSlot ? (
          <section>
            <label className="studio-gen-label">{T.costume}</label>
            <input
              aria-label={T.costume}
              value={costume}
              placeholder={T.costumePlaceholder}
              onChange={(e) => choice.typeCostume(e.target.value)}
              onBlur={choice.settleCostume}
            />
            <div className="studio-gen-note">{T.costumeNote}</div>
          </section>
        ) : null}
        {multiview ? (
          <ViewPresets
            presets={presets}
            chosen={preset}
            catalog={catalog}
            onChoose={choice.choosePreset}
            onRetry={loadCatalog}
          />
        ) : null}
        <PromptField
          label={T.prompt}
          value={prompt}
          onType={gen.typePrompt}
          note={gen.rendering ? T.slotRendering : T.slotRendered}
        />
        {history.length > 0 ? <PromptHistory history={history} onPick={gen.typePrompt} /> : null}
        {others.length > 0 ? (
          <RefPictures others={others} picked={refs} onToggle={choice.toggleRef} />
        ) : null}
      </div>
    </CancelStartDialog>
  );
}
