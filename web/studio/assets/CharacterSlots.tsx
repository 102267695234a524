// The editor's slot cards: each picture slot with its status, its run and the pick among its
// pictures, and the voice slot with the binding and its design.
import { useAppStore } from "../../canvas/model/appStore";
import type { Character, CharacterSlot, VoiceAsset } from "../model/studioTypes";
import { CHAR_SLOTS, SLOT_STATUS_LABELS } from "../model/studioText";
import { bindCharacterVoice, selectSlotMedia, slotPicture } from "./characterSlots";
import { EDITOR_TEXTS as T } from "./assetTexts";
import { AssetThumb, CharThumb } from "./Thumbs";
import { REASON_TEXTS } from "../../frame/frameTexts";

type Slot = (typeof CHAR_SLOTS)[number];
type SlotRecord = CharacterSlot;
const toast = (text: string) => useAppStore.getState().showToast(text);

export interface VoiceChoice {
  choices: VoiceAsset[];
  bound: VoiceAsset | null;
  /** Whether voices can be designed here; without it the slot only binds one. */
  design: boolean;
  designing: boolean;
  onDesign: () => void;
}

function VoiceSlotBody({
  character,
  slot,
  voice,
}: {
  character: Character;
  slot: Slot;
  voice: VoiceChoice;
}) {
  return (
    <>
      <select
        aria-label={slot.label}
        value={character.voiceId ?? ""}
        onChange={(e) => {
          bindCharacterVoice(character.id, e.target.value);
          toast(e.target.value ? T.voiceBound : T.voiceUnbound);
        }}
      >
        <option value="">{T.noVoice}</option>
        {voice.choices.map((v) => (
          <option key={v.id} value={v.id}>
            {v.name}
          </option>
        ))}
      </select>
      {voice.design ? (
        <button
          type="button"
          className="ui-btn"
          disabled={voice.designing}
          title={voice.designing ? REASON_TEXTS.aiBusy : undefined}
          onClick={voice.onDesign}
        >
          {voice.designing ? T.designing : voice.bound ? T.sampleVoice : T.designVoice}
        </button>
      ) : null}
      {voice.bound?.refMedia ? <AssetThumb rel={voice.bound.refMedia} type="voice" /> : null}
    </>
  );
}

function PictureSlotBody(props: {
  character: Character;
  slot: Slot;
  record: SlotRecord | undefined;
  picture: string | null;
  busy: boolean;
  onGenerate: () => void;
}) {
  const { character, slot, record, picture, busy } = props;
  const media = record?.media ?? [];
  return (
    <>
      <button
        type="button"
        className="ui-btn"
        disabled={busy}
        title={busy ? REASON_TEXTS.aiBusy : undefined}
        onClick={props.onGenerate}
      >
        {busy ? T.generating : picture ? T.regenerate : T.generate}
      </button>
      {picture && record?.status !== "selected" ? (
        <button
          type="button"
          className="ui-btn"
          onClick={() => {
            selectSlotMedia(character.id, slot.key, picture);
            toast(T.selectedToast(slot.label));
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
      {record?.error ? <div className="studio-slot-error">{record.error}</div> : null}
    </>
  );
}

export function CharacterSlots(props: {
  character: Character;
  voice: VoiceChoice;
  onGenerate: (slot: { key: string; label: string }) => void;
}) {
  const { character } = props;
  return (
    <div className="studio-char-slots">
      {CHAR_SLOTS.map((slot) => {
        const record = character.slots?.[slot.key];
        const status = record?.status ?? "draft";
        const statusLabel =
          (SLOT_STATUS_LABELS as Record<string, string>)[status] ?? SLOT_STATUS_LABELS.draft;
        const picture = slot.voice ? null : slotPicture(character, slot.key);
        const busy = status === "generating";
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
              <VoiceSlotBody character={character} slot={slot} voice={props.voice} />
            ) : (
              <PictureSlotBody
                character={character}
                slot={slot}
                record={record}
                picture={picture}
                busy={busy}
                onGenerate={() => props.onGenerate({ key: slot.key, label: slot.label })}
              />
            )}
          </div>
        );
      })}
    </div>
  );
}
