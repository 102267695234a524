// A character's profile: created here or edited in place, with its stage looks, wardrobe, the
// four slot cards and the voice binding. A rename may be carried into the scripts, the shots'
// casts and the voices, whole names only, after the user has seen what would change.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { ConfirmDialog } from "../../frame/shells/ConfirmDialog";
import { Modal } from "../../frame/shells/Modal";
import { expandAssetDescription } from "../ai/studioAi";
import { useActiveStudio } from "../frame/useActiveStudio";
import { STUDIO_ASSET_KINDS } from "../model/promptBuilders";
import { renderSlotPrompt, slotDefaultSkillIds } from "../gen/styleLookups";
import {
  appendPromptHistory,
  newCharacter,
  newVoice,
  type Character,
  type Studio,
  type VoiceAsset,
} from "../model/studioRecord";
import {
  CHAR_FIELD_LABELS,
  CHAR_SLOTS,
  GENDER_OPTIONS,
  profileLine,
  ROLE_PRESETS,
  SLOT_STATUS_LABELS,
} from "../model/studioText";
import { AssetGenerateDialog } from "./AssetGenerateDialog";
import { ensureCharacterGroup } from "./assetGeneration";
import { bindCharacterVoice, selectSlotMedia, slotPicture } from "./characterSlots";
import { EDITOR_TEXTS as T } from "./assetTexts";
import {
  clampEpisodeFrom,
  clampEpisodeTo,
  renameInStudio,
  renameOnCanvas,
  renameUsage,
  type RenameUsage,
} from "./editorRules";
import { castBrief } from "../story/storyRules";
import { SlotGenerateDialog } from "./SlotGenerateDialog";
import { useVoiceDesignAvailable } from "./useVoiceDesign";
import { AssetThumb, CharThumb } from "./Thumbs";
import "./assets.css";
import { LAYERS } from "../../frame/shells/layers";

export interface CharacterEditorProps {
  characterId?: string | null;
  creating?: boolean;
  onClose: () => void;
  defaultParams?: Record<string, unknown>;
}

const NO_PARAMS: Record<string, unknown> = {};
/** Projects whose "scripts already written" reminder was shown while the page is loaded. */
const remindedProjects = new Set<string>();

export function resetEditorReminderForTests() {
  remindedProjects.clear();
}

const FORM_FIELDS: { key: string; wide?: boolean; rows?: number; note?: string }[] = [
  { key: "name", wide: true },
  { key: "age" },
  { key: "gender" },
  { key: "role", wide: true },
  { key: "identity" },
  { key: "bodyType" },
  { key: "personality", wide: true, rows: 3 },
  { key: "appearance", wide: true, rows: 3 },
  { key: "catchphrase" },
  { key: "signatureProp", note: T.signatureNote },
  { key: "goal", wide: true },
];

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const store = () => useAppStore.getState();

function replaceCharacter(s: Studio, c: Character): Partial<Studio> {
  return {
    assets: { ...s.assets, characters: s.assets.characters.map((x) => (x.id === c.id ? c : x)) },
  };
}

function InfoTip({ text }: { text: string }) {
  const [open, setOpen] = useState(false);
  return (
    <span className="studio-info-tip">
      <button
        type="button"
        className="ui-btn"
        aria-label={T.infoTip}
        onClick={() => setOpen((o) => !o)}
        onBlur={() => setOpen(false)}
      >
        ?
      </button>
      {open ? (
        <span className="studio-info-tip-text" role="tooltip">
          {text}
        </span>
      ) : null}
    </span>
  );
}

/** A titled list of rows, each with its own fields and a remove button, and an add button. */
function RowList<R extends { id: string }>(props: {
  title: string;
  tip: string;
  empty: string;
  addLabel: string;
  items: R[];
  rowData?: string;
  onChange: (items: R[]) => void;
  fresh: () => R;
  row: (item: R, set: (patch: Partial<R>) => void) => ReactNode;
}) {
  const { items, onChange } = props;
  const set = (id: string, patch: Partial<R>) =>
    onChange(items.map((x) => (x.id === id ? { ...x, ...patch } : x)));
  return (
    <div className="studio-char-field wide">
      <div className="studio-gen-label">
        {props.title} <InfoTip text={props.tip} />
      </div>
      {items.length === 0 ? <div className="studio-gen-note">{props.empty}</div> : null}
      {items.map((item) => (
        <div
          key={item.id}
          className="studio-char-row"
          {...(props.rowData ? { [`data-${props.rowData}`]: item.id } : {})}
        >
          {props.row(item, (patch) => set(item.id, patch))}
          <button
            type="button"
            className="ui-btn"
            onClick={() => onChange(items.filter((x) => x.id !== item.id))}
          >
            {T.remove}
          </button>
        </div>
      ))}
      <button type="button" className="ui-btn" onClick={() => onChange([...items, props.fresh()])}>
        {props.addLabel}
      </button>
    </div>
  );
}

function CharField(props: {
  field: { key: string; wide?: boolean; rows?: number; note?: string };
  value: string;
  onChange: (value: string) => void;
}) {
  const { field, value, onChange } = props;
  const label = CHAR_FIELD_LABELS[field.key] ?? field.key;
  let input: ReactNode;
  if (field.key === "role" || field.key === "gender") {
    const choices = field.key === "role" ? ROLE_PRESETS : GENDER_OPTIONS;
    input = (
      <select aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">{T.unset}</option>
        {choices.map((c) => (
          <option key={c} value={c}>
            {c}
          </option>
        ))}
      </select>
    );
  } else if (field.rows) {
    input = (
      <textarea
        aria-label={label}
        rows={field.rows}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    );
  } else {
    input = <input aria-label={label} value={value} onChange={(e) => onChange(e.target.value)} />;
  }
  return (
    <label className={`studio-char-field${field.wide || field.rows ? " wide" : ""}`}>
      <span>{label}</span>
      {input}
      {field.note ? <span className="studio-gen-note">{field.note}</span> : null}
    </label>
  );
}

/** The question box of the editor as a promise, with an optional second line. */
function useConfirm() {
  const [box, setBox] = useState<{ text: string; warning?: string; alert?: boolean } | null>(null);
  const settle = useRef<((ok: boolean) => void) | null>(null);
  const ask = useCallback(
    (text: string, warning?: string, alert = false) =>
      new Promise<boolean>((resolve) => {
        settle.current?.(false);
        settle.current = resolve;
        setBox({ text, warning, alert });
      }),
    [],
  );
  const answer = (ok: boolean) => {
    const resolve = settle.current;
    settle.current = null;
    setBox(null);
    resolve?.(ok);
  };
  const dialog = (
    <ConfirmDialog
      open={box !== null}
      warning={box?.warning}
      confirmText={box?.alert ? T.ok : undefined}
      cancelText={box?.alert ? null : undefined}
      onConfirm={() => answer(true)}
      onCancel={() => answer(box?.alert ?? false)}
    >
      <span style={{ whiteSpace: "pre-line" }}>{box?.text}</span>
    </ConfirmDialog>
  );
  return { ask, dialog };
}

export function CharacterEditor({
  characterId,
  creating = false,
  onClose,
  defaultParams = NO_PARAMS,
}: CharacterEditorProps) {
  const studio = useActiveStudio();
  const projectId = useAppStore((s) => s.activeProjectId);
  const stored = studio.assets.characters.find((c) => c.id === characterId) ?? null;
  const [draft, setDraft] = useState<Character>(() => newCharacter(""));
  useEffect(() => {
    if (creating) setDraft(newCharacter(""));
  }, [creating]);
  const character = creating ? draft : stored;
  const opened = useRef<{ name: string; imagePrompt: string } | null>(null);
  if (opened.current === null && character)
    opened.current = {
      name: creating ? "" : character.name,
      imagePrompt: str(character.imagePrompt).trim(),
    };
  const { ask, dialog } = useConfirm();
  const [rebuilding, setRebuilding] = useState(false);
  const [designing, setDesigning] = useState(false);
  const [slotDialog, setSlotDialog] = useState<{ key: string; label: string } | null>(null);
  const [voiceDialog, setVoiceDialog] = useState<{ voice: VoiceAsset; preset: string } | null>(
    null,
  );
  const voiceDesign = useVoiceDesignAvailable();

  if (!character) return null;

  const edit = (patch: Partial<Character>) => {
    if (creating) {
      setDraft((d) => ({ ...d, ...patch }));
      return;
    }
    store().updateStudio((s) => {
      const current = s.assets.characters.find((c) => c.id === character.id);
      if (!current) return {};
      const extra =
        patch.appearance !== undefined && !str(current.description)
          ? { description: patch.appearance }
          : {};
      return replaceCharacter(s, { ...current, ...patch, ...extra });
    });
  };

  const save = async () => {
    const name = character.name.trim();
    const toast = store().showToast;
    if (!name) {
      toast(T.needName);
      return;
    }
    const base = { ...character, name };
    const description =
      str(base.appearance) || str(base.identity) || str(base.description) || profileLine(base);
    let next: Character = { ...base, description };
    const imagePrompt = str(next.imagePrompt).trim();
    if (imagePrompt !== (opened.current?.imagePrompt ?? ""))
      next = {
        ...next,
        promptHistory: appendPromptHistory(next.promptHistory, imagePrompt, "manual"),
      };
    if (creating) {
      store().updateStudio((s) => ({
        assets: { ...s.assets, characters: [...s.assets.characters, next] },
      }));
      onClose();
      ensureCharacterGroup(next);
      toast(T.created(name));
      return;
    }
    const oldName = opened.current?.name ?? "";
    // Only what the editor sets, onto the record as it is now: a slot's run may have landed
    // since this copy was drawn.
    store().updateStudio((s) => {
      const current = s.assets.characters.find((c) => c.id === next.id);
      if (!current) return {};
      const promptHistory =
        next.promptHistory === character.promptHistory
          ? current.promptHistory
          : appendPromptHistory(current.promptHistory, imagePrompt, "manual");
      const named = { ...current, name };
      const kept =
        str(named.appearance) ||
        str(named.identity) ||
        str(named.description) ||
        profileLine(named);
      return replaceCharacter(s, { ...named, description: kept, promptHistory });
    });
    const carried = oldName && oldName !== name ? await settleRename(oldName, name, false) : null;
    if (projectId && !remindedProjects.has(projectId)) {
      if (studio.episodes.some((e) => str(e.script).trim())) {
        remindedProjects.add(projectId);
        await ask(
          typeof carried === "object" && carried ? T.renameCarried(carried) : T.scriptReminder,
          undefined,
          true,
        );
      }
    }
    onClose();
    toast(typeof carried === "object" && carried ? T.savedRenamed(oldName, name) : T.saved);
  };

  // One rule for a changed name, on save and on ×: after one question it is carried everywhere
  // the old name stands (studio texts and the project's canvases), or it is put back. Answers
  // what was carried, or false when the name went back; true means no question was needed.
  const settleRename = async (
    oldName: string,
    name: string,
    closing: boolean,
  ): Promise<RenameUsage | boolean> => {
    const project = store().getActiveProject();
    const usage = renameUsage(studio, oldName, project?.canvases ?? []);
    const used = usage.script || usage.cast || usage.voice || usage.other;
    if (!used && !closing) return true;
    const keep = await ask(T.renameAsk(oldName, name), T.renameChanges(usage));
    if (!keep) {
      store().updateStudio((s) => {
        const current = s.assets.characters.find((c) => c.id === character.id);
        return current ? replaceCharacter(s, { ...current, name: oldName }) : {};
      });
      return false;
    }
    if (!used) return true;
    store().updateStudio((s) => renameInStudio(s, oldName, name));
    // The canvases follow the studio: the canvas's undo must never take the new name back
    // while the studio keeps it, so the texts come in as a change from elsewhere.
    store().applyUnrecorded(() =>
      useAppStore.setState((st) => {
        const here = st.projects.find((p) => p.id === st.activeProjectId);
        if (!here) return {};
        const canvases = here.canvases.map((c) => renameOnCanvas(c, studio, oldName, name));
        if (canvases.every((c, i) => c === here.canvases[i])) return {};
        const next = { ...here, canvases, updatedAt: Date.now() };
        return { projects: st.projects.map((p) => (p === here ? next : p)) };
      }),
    );
    opened.current = opened.current ? { ...opened.current, name } : opened.current;
    return usage;
  };

  const close = async () => {
    const oldName = opened.current?.name ?? "";
    const name = character.name.trim();
    if (!creating && oldName && name && oldName !== name) {
      const carried = await settleRename(oldName, name, true);
      if (typeof carried === "object") store().showToast(T.savedRenamed(oldName, name));
    }
    onClose();
  };

  const rebuild = async () => {
    setRebuilding(true);
    const text = await renderSlotPrompt(character, "main", {
      skillIds: slotDefaultSkillIds("main"),
    }).catch(() => "");
    setRebuilding(false);
    if (!text) {
      store().showToast(T.rebuildEmpty);
      return;
    }
    store().updateStudio((s) => {
      const current = s.assets.characters.find((c) => c.id === character.id);
      if (!current) return {};
      return replaceCharacter(s, {
        ...current,
        imagePrompt: text,
        promptHistory: appendPromptHistory(current.promptHistory, text, "ai"),
      });
    });
    store().showToast(T.rebuilt);
  };

  const showOnCanvas = () => {
    store().setStudioView(false);
    if (character.groupId) store().selectGroup(character.groupId);
  };

  const boundVoice = studio.assets.voices.find((v) => v.id === character.voiceId) ?? null;
  const voiceAction = async () => {
    if (boundVoice) {
      setVoiceDialog({ voice: boundVoice, preset: "" });
      return;
    }
    setDesigning(true);
    const designed = await expandAssetDescription({
      assetType: STUDIO_ASSET_KINDS.find((k) => k.collection === "voices")!.label,
      name: character.name,
      description: profileLine(character),
    }).catch(() => "");
    setDesigning(false);
    const voice = newVoice(character.name, designed, str(character.catchphrase).trim());
    store().updateStudio((s) => ({
      assets: { ...s.assets, voices: [...s.assets.voices, voice] },
    }));
    bindCharacterVoice(character.id, voice.id);
    setVoiceDialog({ voice, preset: designed });
  };

  // A character the outline described but nobody profiled yet: what the outline says of it,
  // the same text the script step sends for it.
  const brief =
    profileLine(character) === character.name.trim() ? castBrief(character, studio.outline) : "";
  const stages = character.stageAppearances ?? [];
  const wardrobe = character.wardrobe ?? [];
  const text = (key: string) => str((character as Record<string, unknown>)[key]);
  const voiceChoices = voiceDesign
    ? studio.assets.voices
    : studio.assets.voices.filter((v) => !!v.refAudio);
  const voiceButton = voiceDesign ? (
    <button
      type="button"
      className="ui-btn"
      disabled={designing}
      onClick={() => void voiceAction()}
    >
      {designing ? T.designing : boundVoice ? T.sampleVoice : T.designVoice}
    </button>
  ) : null;

  return (
    <Modal
      onClose={() => void close()}
      width={1180}
      zIndex={LAYERS.question}
      panelClassName="studio-char-editor-panel"
      title={
        <div>
          <div>{creating ? T.createTitle : T.editTitle(character.name)}</div>
          <div className="studio-gen-note">{T.subtitle}</div>
        </div>
      }
      footer={
        <>
          <span style={{ flex: 1 }} />
          {!creating ? (
            <>
              <button
                type="button"
                className="ui-btn"
                disabled={rebuilding}
                onClick={() => void rebuild()}
              >
                {rebuilding ? T.rebuilding : T.rebuild}
              </button>
              <button type="button" className="ui-btn" onClick={showOnCanvas}>
                {T.showOnCanvas}
              </button>
            </>
          ) : null}
          <button type="button" className="ui-btn ui-btn-primary" onClick={() => void save()}>
            {creating ? T.create : T.save}
          </button>
        </>
      }
    >
      <div className="studio-char-editor">
        <div className="studio-char-columns">
          <div className="studio-char-form">
            {!creating && brief ? (
              <div className="studio-char-field wide studio-char-brief" data-brief>
                <span>{T.outlineBrief}</span>
                <div className="studio-gen-note">{brief}</div>
              </div>
            ) : null}
            {FORM_FIELDS.map((f) => (
              <CharField
                key={f.key}
                field={f}
                value={text(f.key)}
                onChange={(v) => edit({ [f.key]: v } as Partial<Character>)}
              />
            ))}
          </div>
          <div className="studio-char-form">
            <CharField
              field={{ key: "imagePrompt", wide: true, rows: 8 }}
              value={text("imagePrompt")}
              onChange={(v) => edit({ imagePrompt: v })}
            />
            <div className="studio-char-field wide studio-gen-label">{T.anchorsHeading}</div>
            {["boneStructure", "facialFeatures", "identifyingMarks"].map((key) => (
              <CharField
                key={key}
                field={{ key, wide: true, rows: 3 }}
                value={text(key)}
                onChange={(v) => edit({ [key]: v } as Partial<Character>)}
              />
            ))}
            <div className="studio-char-field wide">
              <div className="studio-char-row">
                {["colorHex", "skinTexture", "hairstyle"].map((key) => (
                  <CharField
                    key={key}
                    field={{ key }}
                    value={text(key)}
                    onChange={(v) => edit({ [key]: v } as Partial<Character>)}
                  />
                ))}
              </div>
            </div>
            <RowList
              title={T.stagesTitle}
              tip={T.stagesTip}
              empty={T.noStages}
              addLabel={T.addStage}
              items={stages}
              rowData="stage"
              onChange={(stageAppearances) => edit({ stageAppearances })}
              fresh={() => ({
                id: `stage-${Date.now()}`,
                stageName: "",
                episodeFrom: 1,
                episodeTo: 9999,
                description: "",
              })}
              row={(s, set) => (
                <>
                  <input
                    aria-label={T.stageName}
                    placeholder={T.stageName}
                    value={s.stageName}
                    onChange={(e) => set({ stageName: e.target.value })}
                  />
                  <input
                    type="number"
                    min={1}
                    aria-label={T.stageFrom}
                    placeholder={T.stageFrom}
                    title={T.stageFromTitle}
                    defaultValue={s.episodeFrom}
                    onBlur={(e) => {
                      const v = clampEpisodeFrom(e.target.value);
                      e.target.value = String(v);
                      set({ episodeFrom: v });
                    }}
                  />
                  <input
                    type="number"
                    min={1}
                    aria-label={T.stageTo}
                    placeholder={T.stageTo}
                    title={T.stageToTitle}
                    defaultValue={s.episodeTo}
                    onBlur={(e) => {
                      const v = clampEpisodeTo(e.target.value);
                      e.target.value = String(v);
                      set({ episodeTo: v });
                    }}
                  />
                  <textarea
                    rows={2}
                    aria-label={T.stageDescription}
                    placeholder={T.stageDescription}
                    value={s.description}
                    onChange={(e) => set({ description: e.target.value })}
                  />
                </>
              )}
            />
            <RowList
              title={T.wardrobeTitle}
              tip={T.wardrobeTip}
              empty={T.noWardrobe}
              addLabel={T.addWardrobe}
              items={wardrobe}
              onChange={(next) => edit({ wardrobe: next })}
              fresh={() => ({ id: `wardrobe-${Date.now()}`, name: "", description: "" })}
              row={(w, set) => (
                <>
                  <input
                    aria-label={T.wardrobeName}
                    placeholder={T.wardrobeName}
                    value={w.name}
                    onChange={(e) => set({ name: e.target.value })}
                  />
                  <textarea
                    rows={2}
                    aria-label={T.wardrobeDescription}
                    placeholder={T.wardrobeDescription}
                    value={w.description}
                    onChange={(e) => set({ description: e.target.value })}
                  />
                </>
              )}
            />
          </div>
        </div>
        {!creating ? (
          <div className="studio-char-slots">
            {CHAR_SLOTS.map((slot) => {
              const record = character.slots?.[slot.key];
              const status = record?.status ?? "draft";
              const statusLabel =
                (SLOT_STATUS_LABELS as Record<string, string>)[status] ?? SLOT_STATUS_LABELS.draft;
              const picture = slot.voice ? null : slotPicture(character, slot.key);
              const busy = status === "generating";
              const media = record?.media ?? [];
              return (
                <div
                  key={slot.key}
                  className={`studio-char-slot${busy ? " busy" : ""}`}
                  data-slot={slot.key}
                >
                  <div className="studio-char-row">
                    {slot.voice ? (
                      <div className="studio-char-thumb empty">{T.voiceBox}</div>
                    ) : (
                      <CharThumb rel={picture} alt={slot.label} caption={slot.label} />
                    )}
                    <div>
                      <div className="studio-gen-label">{slot.label}</div>
                      <div className="studio-gen-note">{statusLabel}</div>
                    </div>
                  </div>
                  {slot.voice ? (
                    <>
                      <select
                        aria-label={slot.label}
                        value={character.voiceId ?? ""}
                        onChange={(e) => {
                          bindCharacterVoice(character.id, e.target.value);
                          store().showToast(e.target.value ? T.voiceBound : T.voiceUnbound);
                        }}
                      >
                        <option value="">{T.noVoice}</option>
                        {voiceChoices.map((v) => (
                          <option key={v.id} value={v.id}>
                            {v.name}
                          </option>
                        ))}
                      </select>
                      {voiceButton}
                      {boundVoice?.refMedia ? (
                        <AssetThumb rel={boundVoice.refMedia} type="voice" />
                      ) : null}
                    </>
                  ) : (
                    <>
                      <button
                        type="button"
                        className="ui-btn"
                        disabled={busy}
                        onClick={() => setSlotDialog({ key: slot.key, label: slot.label })}
                      >
                        {busy ? T.generating : picture ? T.regenerate : T.generate}
                      </button>
                      {picture && status !== "selected" ? (
                        <button
                          type="button"
                          className="ui-btn"
                          onClick={() => {
                            selectSlotMedia(character.id, slot.key, picture);
                            store().showToast(T.selectedToast(slot.label));
                          }}
                        >
                          {T.setSelected}
                        </button>
                      ) : null}
                      {media.length > 1 ? (
                        <div className="studio-char-strip">
                          {media.map((m) => (
                            <button
                              key={m}
                              type="button"
                              className={m === picture ? "current" : ""}
                              title={T.pickThumb}
                              onClick={() => selectSlotMedia(character.id, slot.key, m)}
                            >
                              <CharThumb rel={m} zoomable={false} />
                            </button>
                          ))}
                        </div>
                      ) : null}
                      {record?.error ? (
                        <div className="studio-slot-error">{record.error}</div>
                      ) : null}
                    </>
                  )}
                </div>
              );
            })}
          </div>
        ) : null}
      </div>
      {dialog}
      {slotDialog ? (
        <SlotGenerateDialog
          character={character}
          slot={slotDialog}
          defaultParams={defaultParams}
          onClose={() => setSlotDialog(null)}
        />
      ) : null}
      {voiceDialog ? (
        <AssetGenerateDialog
          group="voices"
          asset={voiceDialog.voice}
          presetPrompt={voiceDialog.preset}
          zIndex={LAYERS.editorInnerDialog}
          onClose={() => setVoiceDialog(null)}
        />
      ) : null}
    </Modal>
  );
}
