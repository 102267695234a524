// The studio's six tabs, the names they are also known by, and the labels of the head bar and
// the task panel.
import type { StudioTabId } from "./studioTypes";

export const STUDIO_TABS: { id: StudioTabId; label: string }[] = [
  { id: "creative", label: "创意" },
  { id: "outline", label: "大纲分集" },
  { id: "script", label: "剧本" },
  { id: "assets", label: "资产" },
  { id: "storyboard", label: "分镜" },
  { id: "film", label: "成片" },
];

const TAB_ALIASES: Record<string, StudioTabId> = {
  idea: "creative",
  propose: "creative",
  style: "creative",
  episodes: "outline",
  characters: "assets",
  scenes: "assets",
  review: "film",
};

export const FEATURE_TABS: string[] = ["outline", "script", "storyboard", "assets"];

export const MAIN_ACTION_LABELS: Record<string, string> = {
  outline: "生成大纲",
  script: "生成剧本",
  storyboard: "拆分镜头",
};

const TASK_TITLES: Record<string, string> = {
  outline: "生成大纲",
  episodes: "规划分集",
  script: "生成剧本",
  storyboard: "拆分镜头",
  // the staged split's three calls are one task to the user
  storyboard_s1: "拆分镜头",
  storyboard_s2: "拆分镜头",
  storyboard_s3: "拆分镜头",
  idea: "生成故事提案",
  characters: "补全角色资料",
  extract_scenes: "提取场景、道具与人物",
  extract_characters: "提取增量人物",
};

/** The features that work on one episode: their task names it. */
export const isEpisodeTask = (feature: string) =>
  feature === "script" || feature === "storyboard" || feature.startsWith("storyboard_s");
export const taskTitle = (feature: string) =>
  Object.prototype.hasOwnProperty.call(TASK_TITLES, feature) ? TASK_TITLES[feature] : "AI 任务";

export const resolveTab = (tab: string): string =>
  Object.prototype.hasOwnProperty.call(TAB_ALIASES, tab) ? TAB_ALIASES[tab] : tab;

/** The time since the start as minutes and two-digit seconds ("12:34", "62:05"). */
export function elapsedClock(startedAt: number, now = Date.now()): string {
  const seconds = Math.max(0, Math.floor((now - startedAt) / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}
