// New studio records and the new parts a user adds to one, with their defaults.
import { newStudioId } from "./recordValues";
import {
  PROFILE_FIELDS,
  STUDIO_TAB_IDS,
  type Character,
  type CharacterSlot,
  type Episode,
  type ProfileField,
  type ProjectConfig,
  type Studio,
  type StudioTabId,
  type VoiceAsset,
} from "./studioTypes";

function defaultConfig(): ProjectConfig {
  return {
    aspectRatio: "9:16",
    resolutionTier: "1080p",
    visualStyleId: null,
    cinematographyProfileId: null,
    narrationVoiceId: null,
    creative_type: "drama",
    gen_mode: "frame",
    durationMode: "mid",
    imageModelId: null,
    videoModelId: null,
    audioModelId: null,
    episodeCount: 1,
    episodeDuration: 90,
    stepDefaults: {},
  };
}

export const falseMarks = () =>
  Object.fromEntries(STUDIO_TAB_IDS.map((id) => [id, false])) as Record<StudioTabId, boolean>;

/** A new studio record with its defaults. */
export function defaultStudio(): Studio {
  return {
    projectConfig: defaultConfig(),
    stepDone: falseMarks(),
    creativeStep: 0,
    creativeDraft: "",
    proposal: null,
    setting: null,
    outline: { text: "", logline: "", synopsis: "", characters: [] },
    episodes: [],
    assets: { characters: [], scenes: [], props: [], voices: [] },
    shots: [],
    featureModelPrefs: {},
    studioSettings: { customRules: "" },
    pendingSource: null,
    pipelineNodes: {},
    pipelineOrigin: null,
  };
}

export const newCharacterSlot = (): CharacterSlot => ({
  status: "draft",
  media: [],
  selectedMedia: null,
  nodeId: null,
  error: null,
});

export function newCharacter(name?: string, description?: string): Character {
  const profile = Object.fromEntries(PROFILE_FIELDS.map((f) => [f, ""])) as Record<
    ProfileField,
    string
  >;
  return {
    id: newStudioId(),
    name: name || "未命名角色",
    description: description || "",
    ...profile,
    stageAppearances: [],
    wardrobe: [],
    promptHistory: [],
    refMedia: null,
    chainGroupId: null,
    status: "draft",
    error: null,
    variants: [],
    voiceId: null,
    multiviewPresetId: "",
    groupId: null,
    groupOrigin: null,
    slots: {
      main: newCharacterSlot(),
      multiview: newCharacterSlot(),
      costume: newCharacterSlot(),
      voice: newCharacterSlot(),
    },
  };
}

export function newEpisode(index: number, title?: string, synopsis?: string): Episode {
  return {
    id: newStudioId(),
    index,
    title: title || `第 ${index} 集`,
    synopsis: synopsis || "",
    script: "",
    status: "draft",
  };
}

export function newVoice(
  name?: string,
  description?: string,
  sampleText?: string,
  refAudio?: string | null,
  characterId?: string,
): VoiceAsset {
  const voice: VoiceAsset = {
    id: newStudioId(),
    name: name || "未命名",
    description: description || "",
    refMedia: null,
    chainGroupId: null,
    status: "draft",
    error: null,
    variants: [],
    angles: [],
  };
  if (sampleText || refAudio) {
    voice.sampleText = sampleText || "";
    voice.refAudio = refAudio || null;
  }
  if (characterId) voice.characterId = characterId;
  return voice;
}
