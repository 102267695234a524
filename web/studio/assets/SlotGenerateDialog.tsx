// One generation of one picture slot of a character: its skills, model, parameters, view preset
// or costume, the reference pictures of the other slots and the final prompt the run will use.
import { useCallback, useEffect, useRef, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { Modal } from "../../frame/shells/Modal";
import {
  loadSkillCatalog,
  skillCatalogItems,
  skillCatalogLoaded,
  stepSkills,
  type FlowSkill,
} from "../ai/studioFlow";
import { useActiveStudio } from "../frame/useActiveStudio";
import {
  CancelStartFooter,
  ModelPick,
  offeredModel,
  PromptField,
  SkillChips,
} from "../gen/GenDialogParts";
import { ParamsCard } from "../gen/ParamsCard";
import { pickStepModel, readStepDefaults, shownRatioParams } from "../gen/modelChoice";
import {
  localSlotPrompt,
  renderSlotPrompt,
  slotDefaultSkillIds,
  slotStepKey,
} from "../gen/styleLookups";
import { useGenDialog } from "../gen/useGenDialog";
import { appendPromptHistory, type Character } from "../model/studioRecord";
import { IMAGE_SLOTS, PROMPT_SOURCE_LABELS } from "../model/studioText";
import { generateCharacterSlot } from "./assetGeneration";
import { slotPicture } from "./characterSlots";
import { EDITOR_TEXTS as T } from "./assetTexts";
import {
  chosenViewPreset,
  formatHistoryTime,
  nextSkillSelection,
  viewPresetList,
} from "./editorRules";
import { CharThumb } from "./Thumbs";
import "./assets.css";
import { LAYERS } from "../../frame/shells/layers";

export interface SlotGenerateDialogProps {
  character: Character;
  slot: { key: string; label: string };
  onClose: () => void;
  defaultParams?: Record<string, unknown>;
}

const NO_PARAMS: Record<string, unknown> = {};
type CatalogState = { state: "loading" | "done" | "error"; error: string };

function errorText(error: unknown): string {
  const e = error as { userMessage?: unknown; msg?: unknown; message?: unknown } | null;
  for (const v of [e?.userMessage, e?.msg, e?.message]) if (typeof v === "string" && v) return v;
  return T.catalogFailed;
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

  const [skills, setSkills] = useState<string[]>([]);
  const [costume, setCostume] = useState("");
  const [refs, setRefs] = useState<string[]>([]);
  const [preset, setPreset] = useState("");

  /** Renders the final prompt; `replace` puts it in even over the user's typing. */
  const render = (
    input: {
      skillIds?: string[];
      viewPreset?: string;
      costume?: string;
      params?: Record<string, unknown>;
    },
    replace: boolean,
  ) => {
    if (replace) gen.markEdited(false);
    const viewPreset = input.viewPreset ?? preset;
    gen.renderPrompt(
      () =>
        renderSlotPrompt(stored, slotKey, {
          skillIds: input.skillIds ?? skills,
          params: input.params ?? params,
          viewSkillIds: multiview && viewPreset ? [viewPreset] : undefined,
          costume: input.costume,
        }).catch(() => ""),
      {
        replace,
        fallback: replace
          ? () => localSlotPrompt(stored, slotKey, { costume: input.costume })
          : undefined,
      },
    );
  };

  useEffect(() => {
    const opening = gen.reopen();
    const ids = slotDefaultSkillIds(slotKey);
    setSkills(ids);
    setCostume("");
    const main = slotPicture(stored, "main");
    setRefs(slotKey === "main" || !main ? [] : [main]);
    render({ skillIds: ids, params: opening.params }, false);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- opened afresh for another character or slot
  }, [character.id, slotKey]);

  const presetKey = presets.map((p) => String(p.id)).join(",");
  useEffect(() => {
    if (!multiview || presets.length === 0) return;
    const chosen = chosenViewPreset(presets, stored.multiviewPresetId);
    if (chosen !== preset) {
      setPreset(chosen);
      if (!gen.editedRef.current) render({ viewPreset: chosen }, false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the offer of presets decides the choice
  }, [presetKey]);

  const clickSkill = (skill: FlowSkill) => {
    const next = nextSkillSelection(skills, skill, own);
    setSkills(next);
    render({ skillIds: next }, true);
  };

  const choosePreset = (id: string) => {
    setPreset(id);
    if (id !== stored.multiviewPresetId)
      useAppStore.getState().updateStudio((s) => ({
        assets: {
          ...s.assets,
          characters: s.assets.characters.map((c) =>
            c.id === stored.id ? { ...c, multiviewPresetId: id } : c,
          ),
        },
      }));
    render({ viewPreset: id }, true);
  };

  const toggleRef = (picture: string) =>
    setRefs((list) =>
      list.includes(picture) ? list.filter((p) => p !== picture) : [...list, picture],
    );

  const start = () =>
    gen.start(async () => {
      const toast = useAppStore.getState().showToast;
      if (!model) {
        toast(T.noModelToast);
        return;
      }
      if (generating) return;
      if (costumeSlot && !costume.trim()) {
        toast(T.needCostume);
        return;
      }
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
      if (used)
        useAppStore.getState().updateStudio((s) => ({
          assets: {
            ...s.assets,
            characters: s.assets.characters.map((c) =>
              c.id === stored.id
                ? { ...c, promptHistory: appendPromptHistory(c.promptHistory, used, "generate") }
                : c,
            ),
          },
        }));
      toast(T.slotQueued(stored.name, slot.label));
      onClose();
    });

  const others = IMAGE_SLOTS.filter((s) => s.key !== slotKey)
    .map((s) => ({ slot: s, picture: slotPicture(stored, s.key) }))
    .filter((o): o is { slot: (typeof IMAGE_SLOTS)[number]; picture: string } => !!o.picture);
  const history = slotKey === "main" ? [...(stored.promptHistory ?? [])].reverse() : [];

  return (
    <Modal
      onClose={onClose}
      width={520}
      zIndex={LAYERS.editorInnerDialog}
      title={T.slotTitle(stored.name, slot.label)}
      footer={
        <CancelStartFooter
          cancelLabel={T.cancel}
          onCancel={onClose}
          startLabel={T.start}
          disabled={!model || generating}
          onStart={() => void start()}
        />
      }
    >
      <div className="studio-gen-dialog">
        <SkillChips
          label={T.skills}
          skills={chips}
          selected={skills}
          requiredMark={T.required}
          empty={T.noSkills(step)}
          onClick={clickSkill}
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
              onChange={(e) => setCostume(e.target.value)}
              onBlur={() => render({ costume }, true)}
            />
            <div className="studio-gen-note">{T.costumeNote}</div>
          </section>
        ) : null}
        {multiview ? (
          <ViewPresets
            presets={presets}
            chosen={preset}
            catalog={catalog}
            onChoose={choosePreset}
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
          <RefPictures others={others} picked={refs} onToggle={toggleRef} />
        ) : null}
      </div>
    </Modal>
  );
}

/** The skill catalogue the view presets come from: asked for once per opening, with a retry. */
function useSkillCatalog() {
  const [catalog, setCatalog] = useState<CatalogState>(() =>
    skillCatalogLoaded() ? { state: "done", error: "" } : { state: "loading", error: "" },
  );
  const live = useRef(true);
  const loadCatalog = useCallback(() => {
    setCatalog({ state: "loading", error: "" });
    loadSkillCatalog().then(
      () => live.current && setCatalog({ state: "done", error: "" }),
      (error) => live.current && setCatalog({ state: "error", error: errorText(error) }),
    );
  }, []);
  useEffect(() => {
    live.current = true;
    if (!skillCatalogLoaded()) loadCatalog();
    return () => {
      live.current = false;
    };
  }, [loadCatalog]);
  return { catalog, loadCatalog };
}

function ViewPresets(props: {
  presets: FlowSkill[];
  chosen: string;
  catalog: CatalogState;
  onChoose: (id: string) => void;
  onRetry: () => void;
}) {
  const { presets, catalog } = props;
  const [moreOpen, setMoreOpen] = useState(false);
  const chip = (p: FlowSkill) => (
    <button
      key={String(p.id)}
      type="button"
      className={`studio-gen-chip${String(p.id) === props.chosen ? " on" : ""}`}
      title={p.description || p.name}
      onClick={() => {
        setMoreOpen(false);
        props.onChoose(String(p.id));
      }}
    >
      {p.name}
    </button>
  );
  return (
    <section>
      <label className="studio-gen-label">{T.presets}</label>
      {presets.length > 0 ? (
        <>
          <div className="studio-gen-chips">
            {presets.slice(0, 3).map(chip)}
            {presets.length > 3 ? (
              <button
                type="button"
                className="studio-gen-chip"
                title={T.morePresets}
                onClick={() => setMoreOpen((o) => !o)}
              >
                {T.more}
              </button>
            ) : null}
          </div>
          {moreOpen ? <div className="studio-gen-chips">{presets.slice(3).map(chip)}</div> : null}
        </>
      ) : catalog.state === "loading" ? (
        <div className="studio-gen-note">{T.presetsLoading}</div>
      ) : catalog.state === "error" ? (
        <div className="studio-gen-note">
          {catalog.error}{" "}
          <button type="button" className="ui-btn" onClick={props.onRetry}>
            {T.retry}
          </button>
        </div>
      ) : (
        <div className="studio-gen-note">{T.noPresets}</div>
      )}
    </section>
  );
}

/** The main picture's earlier prompts, newest first; a pick puts one in the box. */
function PromptHistory(props: {
  history: NonNullable<Character["promptHistory"]>;
  onPick: (text: string) => void;
}) {
  return (
    <section>
      <label className="studio-gen-label">{T.history}</label>
      <div className="studio-gen-history">
        {props.history.map((h) => (
          <button
            key={h.id}
            type="button"
            className="ui-btn"
            title={T.historyPick}
            onClick={() => props.onPick(h.text)}
          >
            [{(PROMPT_SOURCE_LABELS as Record<string, string>)[h.source] ?? h.source}]{" "}
            {formatHistoryTime(h.at)} {h.text}
          </button>
        ))}
      </div>
    </section>
  );
}

/** The other slots' pictures, each sent as a reference when picked. */
function RefPictures(props: {
  others: { slot: { key: string; label: string }; picture: string }[];
  picked: string[];
  onToggle: (picture: string) => void;
}) {
  return (
    <section>
      <label className="studio-gen-label">{T.refs}</label>
      <div className="studio-gen-chips">
        {props.others.map(({ slot: s, picture }) => (
          <button
            key={s.key}
            type="button"
            className={`studio-gen-chip${props.picked.includes(picture) ? " on" : ""}`}
            aria-pressed={props.picked.includes(picture)}
            onClick={() => props.onToggle(picture)}
          >
            <CharThumb rel={picture} alt={s.label} zoomable={false} />
            {s.label}
          </button>
        ))}
      </div>
    </section>
  );
}
