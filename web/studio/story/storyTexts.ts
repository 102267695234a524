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

export const WIZARD_STEPS = [
  { key: "wiz1", label: "想法" },
  { key: "wiz2", label: "提案" },
  { key: "wiz3", label: "创作类型" },
  { key: "wiz4", label: "生成方式" },
  { key: "wiz5", label: "画面风格" },
];
export const ASPECT_CHOICES = ["9:16", "16:9"];
export const DURATION_CHOICES = [
  { key: "short", label: "60s", seconds: 60 },
  { key: "mid", label: "90s", seconds: 90 },
  { key: "long", label: "120s", seconds: 120 },
] as const;
export const CREATIVE_TYPES = [
  { value: "drama", title: "连载剧情", description: "多集连载 · 角色弧线 · 三幕结构" },
  { value: "narr", title: "解说短视频", description: "单集秒更 · 旁白驱动 · 紧凑节奏" },
  { value: "ad", title: "广告短片", description: "15-60s · 钩子前置 · 情绪爆发" },
] as const;
export const GEN_MODES = [
  { value: "frame", title: "逐帧生成", description: "先出首帧再逐帧推进 · 完整镜头链" },
  { value: "ref", title: "参考图模式", description: "跳过首帧 · 资产直接进分镜 · 适合已有参考" },
] as const;
export const SETTING_FIELDS = [
  { key: "genre", label: "题材", placeholder: "如：都市爱情 / 港风爱情" },
  { key: "region", label: "地域", placeholder: "如：中国香港" },
  { key: "era", label: "年代", placeholder: "如：当代 / 90年代" },
  { key: "people", label: "人群", placeholder: "如：香港本地青年·东亚面孔" },
  { key: "language", label: "语言基调", placeholder: "如：对白带港式用词" },
  { key: "visual", label: "视觉基调", placeholder: "如：霓虹夜景·茶餐厅" },
] as const;
export const IDEA_STEPS = ["理解想法", "发散方向", "打磨卖点", "校验差异"];
export const IDEA_LOADER_STEPS = ["理解想法", "发散方向", "打磨卖点"];
export const FULL_TEXT_SOURCES = ["paste", "file", "novel"];

export const WIZARD_TEXTS = {
  wordmark: "Kelbo",
  reachable: (label: string) => `回到「${label}」修改`,
  unreachable: "先在第一步写下想法",
  prev: "上一步",
  next: "下一步",
  start: "开始创作 →",
  countTip: "先填总集数（第 ① 步配置区）",
  ideaPlaceholder: "输入想法、粘贴整份剧本，或点 + 上传文件…",
  uploadTitle: (ext: string) => `上传剧本文件（${ext}）`,
  supports: (ext: string) => `支持 ${ext}`,
  browserNoUpload: "浏览器模式暂不支持上传文件",
  needLogin: "登录后才能使用 AI 成片",
  fileFilter: "剧本文件",
  fileFailed: (ext: string) => `文件解析失败（支持 ${ext}）`,
  aspect: "画幅比例",
  count: "总集数",
  countPlaceholder: "未填",
  duration: "单集时长",
  custom: "自定义",
  ideaEmpty: "先写一句想法，或点 + 上传剧本文件",
  noModel: "请先在「设置 → 文本模型」配置厂商 Key",
  tooLong: "文本超长，超出 5 万字的部分未读入",
  fullTextHint: "已是整份剧本文本，可跳过提案直接开始创作。",
  stillPropose: "仍要生成提案",
  pickTitle: "选一个故事方向",
  again: "换一版",
  generating: "生成中…",
  noIdea: "先写一句想法",
  loaderTip: "正在生成 3 个故事提案…",
  proposalWarn: "[studio] 提案解析失败：",
  proposalUnreadable: "AI 返回的内容无法解析，请点「换一批」重试",
  conflict: "核心冲突",
  hook: "爽点钩子",
  setting: "设定",
  settingLater: "待大纲生成后 AI 分析",
  pick: "选定这个方向",
  proposeHint: "点右上「换一版」生成三个故事方向",
  settingTitle: "故事设定（决定角色人种与地域，可修改）",
  typeTitle: "选择创作类型（影响后续 agent 工作流）",
  modeTitle: "选择生成方式（确定后大纲生成将按此走，不建议中途更改）",
  modeWarn: "生成方式在大纲生成后锁定，如要更改需重新跑大纲",
  styleTitle: "选择画面风格（可跳过，大纲生成时再定）",
  styleCount: (n: number) => ` · 共 ${n} 种`,
  styleSearch: "搜索风格名称或描述…",
  loginToPick: "登录后可选",
  noStyles: "暂无可用风格",
  noStyleMatch: (q: string) => `没有匹配「${q}」的风格`,
  styleDialogTitle: (name: string) => `切换画风 · ${name}`,
  styleDialogText: "项目里已有角色提示词。切换画风后，这些提示词怎么处理？",
  keep: "仅重建未手改过的（推荐）",
  all: "全部重建（会覆盖手改内容）",
  none: "不重建，只影响之后的新生成",
  cancel: "取消",
  styleKept: "已切换画风，已有提示词保持不变",
  styleRebuilt: (n: number) => `已切换画风，重建 ${n} 个角色提示词`,
  styleSkipped: (n: number) => `，跳过 ${n} 个手改过的`,
  cineTitle: "选择摄影档案（可选，默认「经典电影」；影响出图与成片的摄影语言）",
  cineSearch: "搜索摄影档案名称或描述…",
  noCineMatch: (q: string) => `没有匹配「${q}」的摄影档案`,
  rebuilding: "正在重建角色提示词…",
};
