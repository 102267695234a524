// The fields of the project's studio record, as every read and write of "project.json" leaves
// them after repair (studioRecord.ts).
export const STUDIO_TAB_IDS = [
  "creative",
  "outline",
  "script",
  "assets",
  "storyboard",
  "film",
] as const;
export type StudioTabId = (typeof STUDIO_TAB_IDS)[number];

export const STEP_KEYS = [
  "assets_character",
  "assets_character_views",
  "assets_character_costume",
  "assets_scene",
  "assets_prop",
  "assets_voice",
  "frame",
  "video",
] as const;

export const DEFAULT_STYLE_PHRASE = "电影级质感，构图干净，光影层次分明";

export type Media = string;
export type Dict = Record<string, unknown>;

export interface ProjectConfig {
  aspectRatio: string;
  resolutionTier: string;
  visualStyleId: string | null;
  cinematographyProfileId: string | null;
  narrationVoiceId: string | null;
  creative_type: "drama" | "narr" | "ad";
  gen_mode: "frame" | "ref";
  durationMode: "short" | "mid" | "long" | "custom";
  imageModelId: string | null;
  videoModelId: string | null;
  audioModelId: string | null;
  episodeCount: number;
  episodeDuration: number;
  stepDefaults: Record<string, { model: string; params: Dict }>;
}

export interface Proposal {
  title: string;
  genre: string;
  selling: string;
  characters: string;
  conflict: string;
  hooks: string;
  storyStyle: string;
  visualStyle: string;
  synopsis: string;
}

export interface StorySetting {
  genre: string;
  region: string;
  era: string;
  people: string;
  language: string;
  visual: string;
}

export interface OutlineCastEntry {
  name: string;
  role: string;
  look: string;
  anchor: string;
}

export interface Outline {
  text: string;
  logline: string;
  synopsis: string;
  characters: OutlineCastEntry[];
}

export interface Episode {
  id: string;
  index: number;
  title: string;
  synopsis: string;
  script: string;
  status: "draft" | "done";
  /**
   * A script the AI wrote for the episode that the user has not taken or dropped yet (放弃 /
   * 应用剧本): kept in the record, so a close or a restart leaves it a preview.
   */
  scriptReply?: string;
  /** A split of the episode the AI wrote that the user has not applied or dropped yet, likewise. */
  shotsReply?: string;
}

export type SlotStatus = "draft" | "generating" | "done" | "selected";
export interface CharacterSlot {
  status: SlotStatus;
  media: Media[];
  selectedMedia: Media | null;
  nodeId: string | null;
  error: string | null;
}

export type CharSlotKey = "main" | "multiview" | "costume" | "voice";

export interface StageAppearance {
  id: string;
  stageName: string;
  episodeFrom?: number;
  episodeTo?: number;
  description: string;
}

export interface WardrobeItem {
  id: string;
  name: string;
  description: string;
}

export type PromptSource = "ai" | "manual" | "generate";
export interface PromptHistoryEntry {
  id: string;
  text: string;
  source: PromptSource;
  at: number;
}

export type AssetStatus = "draft" | "generating" | "done" | "failed";
export interface AssetVariant {
  id: string;
  label: string;
  refMedia: Media | null;
  status: AssetStatus;
}

export const PROFILE_FIELDS = [
  "age",
  "role",
  "gender",
  "identity",
  "bodyType",
  "personality",
  "appearance",
  "catchphrase",
  "signatureProp",
  "goal",
  "imagePrompt",
  "boneStructure",
  "facialFeatures",
  "identifyingMarks",
  "colorHex",
  "skinTexture",
  "hairstyle",
] as const;
export type ProfileField = (typeof PROFILE_FIELDS)[number];

export type Character = { id: string; name: string; description: string } & Record<
  ProfileField,
  string
> & {
    stageAppearances: StageAppearance[];
    wardrobe: WardrobeItem[];
    promptHistory: PromptHistoryEntry[];
    refMedia: Media | null;
    chainGroupId: string | null;
    status: AssetStatus;
    error: string | null;
    variants: AssetVariant[];
    voiceId: string | null;
    noVoice?: true;
    multiviewPresetId: string;
    groupId: string | null;
    groupOrigin: { x: number; y: number } | null;
    slots: Record<CharSlotKey, CharacterSlot>;
  };

export interface SceneAngle {
  id: string;
  name: string;
  description: string;
  refMedia: Media | null;
  chainGroupId: string | null;
  status: AssetStatus;
  error: string | null;
}

export interface AssetRecord {
  id: string;
  name: string;
  description: string;
  refMedia: Media | null;
  chainGroupId: string | null;
  status: AssetStatus;
  error: string | null;
  variants: AssetVariant[];
}
export interface SceneAsset extends AssetRecord {
  angles: SceneAngle[];
}
export type PropAsset = AssetRecord;
export interface VoiceAsset extends AssetRecord {
  angles?: SceneAngle[];
  sampleText?: string;
  refAudio?: Media | null;
  characterId?: string;
}

export interface StudioAssets {
  characters: Character[];
  scenes: SceneAsset[];
  props: PropAsset[];
  voices: VoiceAsset[];
}

export interface Utterance {
  kind: "line";
  speakerId: string | null;
  speaker: string;
  text: string;
}

interface ShotVersion {
  p: string;
  t: number;
}

export interface MotionBackup {
  motion: string;
  endFrame: string;
  needsEndFrame: boolean;
  needsEndFrameSource: string;
}

export type ShotStatus = "draft" | "framed" | "queued" | "generating" | "done" | "failed";
export interface Shot {
  id: string;
  episodeId: string;
  index: number;
  sceneId: string | null;
  sceneName: string;
  sceneAngleId: string | null;
  sceneText: string;
  composition: string;
  cast: string[];
  charIds: string[];
  /** The user set the cast (maybe to nothing): it is never inferred again. */
  castEdited?: boolean;
  costume: Record<string, string>;
  partial: boolean;
  partialStages: string[];
  props: string[];
  propIds: string[];
  shotType: string;
  description: string;
  utterances: Utterance[];
  duration: number;
  durationReason: string;
  beat: string;
  transition: string;
  segmentBreak: boolean;
  fields: Record<string, string>;
  carryIn: string;
  state: Dict | null;
  videoPrompt: string;
  framePrompt: string;
  needsEndFrame: boolean;
  needsEndFrameSource: string;
  motion: string;
  endFrame: string;
  motionSourceHash: string;
  motionDebug: boolean;
  motionBackup: MotionBackup | null;
  promptDialectId: string;
  refs: Media[];
  frameImage: string;
  endFrameImage: string;
  mode: string;
  chainGroupId: string | null;
  chainNodeIds: {
    frame: string | null;
    video: string | null;
    audio: string | null;
    tail?: string | null;
  } | null;
  audioPath: string | null;
  versions: ShotVersion[];
  status: ShotStatus;
  /** Why the last run of the shot's chain failed; empty otherwise. */
  error: string;
}

export interface PendingSource {
  type: "idea" | "paste" | "file" | "novel";
  text: string;
}

/**
 * The story features whose answer the studio record keeps until their page takes it: an answer
 * that lands while another page (or another project) is shown waits here, through a close and a
 * restart, instead of only in the page's memory.
 */
export const KEPT_REPLY_FEATURES = [
  "idea",
  "outline",
  "episodes",
  "extract_scenes",
  "extract_characters",
] as const;
export type KeptReplyFeature = (typeof KEPT_REPLY_FEATURES)[number];
export type KeptReplies = Partial<Record<KeptReplyFeature, string>>;

export interface Studio {
  projectConfig: ProjectConfig;
  stepDone: Record<string, boolean>;
  creativeStep: number;
  creativeDraft: string;
  proposal: Proposal | null;
  setting: StorySetting | null;
  outline: Outline;
  episodes: Episode[];
  assets: StudioAssets;
  shots: Shot[];
  featureModelPrefs: Record<string, string>;
  studioSettings: { customRules: string };
  pendingSource: PendingSource | null;
  /** The canvas mirror of the text steps: a pair per key, or per episode id under a key. */
  pipelineNodes: Record<string, unknown>;
  pipelineOrigin: { x: number; y: number } | null;
  /** Answers not yet taken or answered on their page (proposals, outline, plan, extractions). */
  keptReplies?: KeptReplies;
  /** Where the user left the studio of this project: reopened there after a restart. */
  lastView?: { tab: StudioTabId; episodeId: string | null };
}
