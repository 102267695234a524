// The studio's messages of its AI calls and flow configuration, in one place.

/** The folder of the maker's server that serves the studio's pictures (style thumbnails). */
export const STUDIO_STATIC_DIR = "/static/studio/";

export const FLOW_CACHE_KEY = "kelbo.studio.flow.v1";

export const AI_TEXTS = {
  flowFailed: "流程配置加载失败",
  skillsFailed: "技能目录加载失败",
  promptFailed: (status: number) => `Prompt 组装失败（HTTP ${status}）`,
  replyRule:
    "【回复要求】严格只输出 JSON 本体：不要解释、不要前言、不要代码围栏、不要重复上面的要求。",
  emptyReply: "AI 这次没有写出内容（回复为空或被截断）——请点同一个按钮重新运行",
  cutReply: (status: number) =>
    `AI 的回复中途断了（HTTP ${status}，内容不完整）——请点同一个按钮重新运行`,
  timedOut: (minutes: number) =>
    `AI 超过 ${minutes} 分钟没有答完，已停止等待——请检查网络后点同一个按钮重新运行，或在「设置 → 文本模型」换一个模型`,
  noKey: "尚未配置 AI Key，请到「设置 → 文本模型」填写你自己的 Key",
  tooFrequent: "调用太频繁，请稍后再试",
  callFailed: (status: number) => `AI 调用失败（HTTP ${status}）`,
  callFailedPlain: "AI 调用失败",
  logCancelled: "已取消（AbortError）",
  logFailed: "调用失败",
  cloudCancelled: "已放弃等待；任务可能仍在服务端执行，本次结果不会落库",
  cancelled: "已取消",
  stageFailed: (stage: string, message: string) => (stage ? `${stage}失败：${message}` : message),
  done: (label: string) => `${label}生成完成，切回「故事」页查看`,
  stepPromptFailed: "提示词组装失败",
  warnStepPrompt: "[studio] step/prompt 失败",
  noTextModel: "请先在「设置 → 文本模型」配置厂商 Key",
  cloudProviderName: "云端工作流",
};

export const FEATURE_DONE_LABELS: Record<string, string> = {
  idea: "创意方向",
  outline: "大纲",
  characters: "角色资料",
  episodes: "分集",
  script: "剧本",
  storyboard: "分镜",
  extract_characters: "提取人物",
  extract_scenes: "提取场景",
};

/**
 * A step's name as a note of a lost answer gives it: the user's word for the step, not the
 * name of one of its stages ("S1 拆分镜头骨架").
 */
export const LOST_STEP_LABELS: Record<string, string> = {
  storyboard: "拆分镜头",
};

export const QUIET_FEATURES = ["idea", "characters", "extract_characters", "extract_scenes"];
