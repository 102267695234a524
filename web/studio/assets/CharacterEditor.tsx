// A character's profile: created here or edited in place, with its stage looks, wardrobe, the
// four slot cards and the voice binding. A rename may be carried into the scripts, the shots'
// casts and the voices, whole names only, after the user has seen what would change.
import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { fieldRecord } from "../../frame/fieldHistory";
import { Modal } from "../../frame/shells/Modal";
import { useActiveStudio } from "../frame/useActiveStudio";
import { newCharacter } from "../model/studioMakers";
import type { Character, VoiceAsset } from "../model/studioTypes";
import { profileLine } from "../model/studioText";
import { AssetGenerateDialog } from "./AssetGenerateDialog";
import { EDITOR_TEXTS as T } from "./assetTexts";
import { castBrief } from "../story/storyRules";
import { SlotGenerateDialog } from "./SlotGenerateDialog";
import { useVoiceDesignAvailable } from "./useVoiceDesign";
import { CharField, type FieldSpec } from "./CharacterFields";
import { CharacterLooks } from "./CharacterLooks";
import { CharacterSlots } from "./CharacterSlots";
import {
  closeEditor,
  designVoice,
  editStored,
  rebuildPicturePrompt,
  saveCharacter,
  str,
  type EditorSession,
  type Opened,
} from "./characterSave";
import { useAsk } from "../story/useAsk";
import "./assets.css";
import { LAYERS } from "../../frame/shells/layers";
import { REASON_TEXTS } from "../../frame/frameTexts";

export interface CharacterEditorProps {
  characterId?: string | null;
  creating?: boolean;
  onClose: () => void;
  defaultParams?: Record<string, unknown>;
}

const NO_PARAMS: Record<string, unknown> = {};

const FORM_FIELDS: FieldSpec[] = [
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

function EditorFooter(props: {
  creating: boolean;
  rebuilding: boolean;
  onRebuild: () => void;
  onShow: () => void;
  onSave: () => void;
}) {
  return (
    <>
      <span style={{ flex: 1 }} />
      {!props.creating ? (
        <>
          <button
            type="button"
            className="ui-btn"
            disabled={props.rebuilding}
            title={props.rebuilding ? REASON_TEXTS.aiBusy : undefined}
            onClick={props.onRebuild}
          >
            {props.rebuilding ? T.rebuilding : T.rebuild}
          </button>
          <button type="button" className="ui-btn" onClick={props.onShow}>
            {T.showOnCanvas}
          </button>
        </>
      ) : null}
      <button type="button" className="ui-btn ui-btn-primary" onClick={props.onSave}>
        {props.creating ? T.create : T.save}
      </button>
    </>
  );
}

/** The draft while creating, else the stored character; and what the editor opened with. */
function useEditedCharacter(characterId: string | null | undefined, creating: boolean) {
  const studio = useActiveStudio();
  const stored = studio.assets.characters.find((c) => c.id === characterId) ?? null;
  const [draft, setDraft] = useState<Character>(() => newCharacter(""));
  useEffect(() => {
    if (creating) setDraft(newCharacter(""));
  }, [creating]);
  const character = creating ? draft : stored;
  const opened = useRef<Opened | null>(null);
  if (opened.current === null && character)
    opened.current = {
      name: creating ? "" : character.name,
      imagePrompt: str(character.imagePrompt).trim(),
    };
  const edit = (patch: Partial<Character>) => {
    if (creating) setDraft((d) => ({ ...d, ...patch }));
    else if (character) editStored(character.id, patch);
  };
  return { studio, character, opened, edit };
}

export function CharacterEditor({
  characterId,
  creating = false,
  onClose,
  defaultParams = NO_PARAMS,
}: CharacterEditorProps) {
  const { studio, character, opened, edit } = useEditedCharacter(characterId, creating);
  const projectId = useAppStore((s) => s.activeProjectId);
  const { ask, dialog } = useAsk(T.ok);
  const [rebuilding, setRebuilding] = useState(false);
  const [designing, setDesigning] = useState(false);
  const [slotDialog, setSlotDialog] = useState<{ key: string; label: string } | null>(null);
  const [voiceDialog, setVoiceDialog] = useState<{ voice: VoiceAsset; preset: string } | null>(
    null,
  );
  const voiceDesign = useVoiceDesignAvailable();

  if (!character) return null;
  const session: EditorSession = { character, creating, studio, projectId, opened, ask, onClose };
  const showOnCanvas = () => {
    const s = useAppStore.getState();
    s.setStudioView(false);
    if (character.groupId) s.selectGroup(character.groupId);
  };
  const boundVoice = studio.assets.voices.find((v) => v.id === character.voiceId) ?? null;
  const voiceAction = async () => {
    if (boundVoice) return setVoiceDialog({ voice: boundVoice, preset: "" });
    setVoiceDialog(await designVoice(character, setDesigning));
  };
  // A character the outline described but nobody profiled yet: what the outline says of it,
  // the same text the script step sends for it.
  const brief =
    profileLine(character) === character.name.trim() ? castBrief(character, studio.outline) : "";
  const text = (key: string) => str((character as Record<string, unknown>)[key]);

  return (
    <Modal
      onClose={() => void closeEditor(session)}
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
        <EditorFooter
          creating={creating}
          rebuilding={rebuilding}
          onRebuild={() => void rebuildPicturePrompt(character, setRebuilding)}
          onShow={showOnCanvas}
          onSave={() => void saveCharacter(session)}
        />
      }
    >
      <div className="studio-char-editor" {...fieldRecord("character", projectId, character.id)}>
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
          <CharacterLooks character={character} text={text} edit={edit} />
        </div>
        {!creating ? (
          <CharacterSlots
            character={character}
            voice={{
              choices: voiceDesign
                ? studio.assets.voices
                : studio.assets.voices.filter((v) => !!v.refAudio),
              bound: boundVoice,
              design: voiceDesign,
              designing,
              onDesign: () => void voiceAction(),
            }}
            onGenerate={setSlotDialog}
          />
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
