// User-facing texts of the shortcut settings page.
export const SHORTCUT_TEXTS = {
  cardTitle: "快捷键一览",
  resetAll: "全部恢复默认",
  resetAllDone: "已恢复全部默认",
  recording: (name: string) => `正在录制「${name}」— 按下你想设置的键（点我取消）`,
  keyTitle: "点击修改此快捷键",
  recordingKey: "按下新键…",
  recordingTitle: "按任意键录制",
  resetOne: "↺",
  resetOneTitle: "恢复默认",
  set: (name: string, key: string) => `已设置 ${name} → ${key}`,
  conflict: (name: string) => `冲突：「${name}」已占用此键位`,
} as const;
