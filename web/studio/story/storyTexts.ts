// The story steps' messages, in one place.

export const PARSE_TEXTS = {
  proposalsEmpty: "提案结果为空",
  outlineEmpty: "大纲结果为空",
  charactersEmpty: "角色结果为空",
  episodesEmpty: "分集结果为空",
  scriptEmpty: "剧本结果为空",
  // A reply that lacks the member its feature answers with: most often one cut off by the
  // model's output limit, which then parsed as an inner fragment.
  extractionUnreadable: "提取结果不完整",
};

export const OUTLINE_TEXT = {
  loglinePrefix: "主线：",
  synopsisPrefix: "简介：",
  castHead: "角色：",
  anchorPrefix: "视觉锚点：",
};

export const CAST_FIELD_LABELS = {
  identity: "身份",
  bodyType: "体型",
  look: "外形",
  anchor: "视觉锚点",
  personality: "性格与背景",
  catchphrase: "口头禅",
  prop: "标志配饰",
  goal: "心愿目标",
};

export const EXTRACT_TEXTS = {
  profileDone: "档案已全",
  fillProfile: "补全资料",
  newCharacter: "新人物",
  unnamedScene: (position: number) => `场景 ${position}`,
  defaultEpisodeTitle: (position: number) => `第 ${position} 集`,
  newSuffix: "（新）",
  newSuffixN: (k: number) => `（新${k}）`,
  unsetCharacter: "未设定",
};

export const STYLE_TEXTS = {
  stylePrefix: "画面风格：",
};
