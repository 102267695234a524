// The studio's six tabs, the names they are also known by, and the labels of the head bar and
// the task panel.
import type { StudioTabId } from "./studioRecord";

export const STUDIO_TABS: { id: StudioTabId; label: string }[] = [
  { id: "creative", label: "创意" },
  { id: "outline", label: "大纲分集" },
  { id: "script", label: "剧本" },
  { id: "assets", label: "资产" },
  { id: "storyboard", label: "分镜" },
  { id: "film", label: "成片" },
];

export const TAB_ALIASES: Record<string, StudioTabId> = {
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

export const TASK_TITLES: Record<string, string> = {
  outline: "生成大纲",
  episodes: "规划分集",
  script: "生成剧本",
  storyboard: "拆分镜头",
};
export const taskTitle = (feature: string) =>
  Object.prototype.hasOwnProperty.call(TASK_TITLES, feature) ? TASK_TITLES[feature] : "AI 任务";

export const resolveTab = (tab: string): string =>
  Object.prototype.hasOwnProperty.call(TAB_ALIASES, tab) ? TAB_ALIASES[tab] : tab;

/** The time since the start as minutes and two-digit seconds ("12:34", "62:05"). */
export function elapsedClock(startedAt: number, now = Date.now()): string {
  const seconds = Math.max(0, Math.floor((now - startedAt) / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}
