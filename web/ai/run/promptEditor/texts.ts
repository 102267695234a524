// Every user-facing text of the prompt editor, in one place.
export const PROMPT_EDITOR_TEXTS = {
  placeholderAudio: "输入台词，要合成的文本…",
  placeholder: "输入提示词，描述你想生成的内容…",
  refTitle: (n: number) => `引用第 ${n} 个参考素材`,
  missingTitle: (n: number, count: number) => `引用 @${n} 不存在：当前参考只有 ${count} 个`,
  skillTitle: (name: string) => `技能卡：${name}（本次优化会引用它）`,
  removeRef: "删除该引用",
  removeSkill: "移除该技能",
  refAlt: "参考图",
  skillSearch: "搜索技能…",
  skillEmpty: "没有匹配的技能卡",
  unmappedHint: (markers: string[]) => `引用 ${markers.join("、")} 无法对应参考素材，已保留原文`,
};
