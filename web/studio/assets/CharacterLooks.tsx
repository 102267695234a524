// The editor's second column: the picture prompt, the anchors that keep the face the same, the
// stage looks by episode range and the wardrobe.
import type {
  Character,
  StageAppearance as Stage,
  WardrobeItem as Outfit,
} from "../model/studioTypes";
import { EDITOR_TEXTS as T } from "./assetTexts";
import { CharField, RowList } from "./CharacterFields";
import { clampEpisodeFrom, clampEpisodeTo } from "./editorRules";

interface LooksProps {
  character: Character;
  text: (key: string) => string;
  edit: (patch: Partial<Character>) => void;
}

function StageRow({ s, set }: { s: Stage; set: (patch: Partial<Stage>) => void }) {
  return (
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
  );
}

function OutfitRow({ w, set }: { w: Outfit; set: (patch: Partial<Outfit>) => void }) {
  return (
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
  );
}

const ANCHORS = ["boneStructure", "facialFeatures", "identifyingMarks"];
const LOOK_ATTRIBUTES = ["colorHex", "skinTexture", "hairstyle"];

export function CharacterLooks({ character, text, edit }: LooksProps) {
  const field = (key: string, spec: { wide?: boolean; rows?: number } = {}) => (
    <CharField
      key={key}
      field={{ key, ...spec }}
      value={text(key)}
      onChange={(v) => edit({ [key]: v } as Partial<Character>)}
    />
  );
  return (
    <div className="studio-char-form">
      {field("imagePrompt", { wide: true, rows: 8 })}
      <div className="studio-char-field wide studio-gen-label">{T.anchorsHeading}</div>
      {ANCHORS.map((key) => field(key, { wide: true, rows: 3 }))}
      <div className="studio-char-field wide">
        <div className="studio-char-row">{LOOK_ATTRIBUTES.map((key) => field(key))}</div>
      </div>
      <RowList
        title={T.stagesTitle}
        tip={T.stagesTip}
        empty={T.noStages}
        addLabel={T.addStage}
        items={character.stageAppearances ?? []}
        rowData="stage"
        onChange={(stageAppearances) => edit({ stageAppearances })}
        fresh={() => ({
          id: `stage-${Date.now()}`,
          stageName: "",
          episodeFrom: 1,
          episodeTo: 9999,
          description: "",
        })}
        row={(s, set) => <StageRow s={s} set={set} />}
      />
      <RowList
        title={T.wardrobeTitle}
        tip={T.wardrobeTip}
        empty={T.noWardrobe}
        addLabel={T.addWardrobe}
        items={character.wardrobe ?? []}
        onChange={(next) => edit({ wardrobe: next })}
        fresh={() => ({ id: `wardrobe-${Date.now()}`, name: "", description: "" })}
        row={(w, set) => <OutfitRow w={w} set={set} />}
      />
    </div>
  );
}
