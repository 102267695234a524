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
  firstStep: "这已经是第一步",
  countMin: "至少 1 集",
  countMax: (n: number) => `最多 ${n} 集`,
  next: "下一步",
  start: "开始创作 →",
  countTip: "先填总集数（第 ① 步配置区）",
  pickFirst: "先选定一个故事方向（点卡片上的「选定这个方向」）",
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

export const OUTLINE_STEPS = ["理解原文", "提炼主线", "写剧情简介", "设定人物"];
export const OUTLINE_LOADER_STEPS = ["读取剧本", "提炼主线", "拆分角色"];
export const CHARACTER_STEPS = ["理解故事", "揣摩定位", "填写资料", "统一画风"];

export const OUTLINE_TEXTS = {
  noModel: "请先在「设置 → 文本模型」配置厂商 Key",
  noSource: "先在上方写一句想法，或到「创意」步输入",
  overwrite: "重新生成会覆盖现有大纲（人物按名合并，已生成的设定图保留），继续？",
  warn: "[studio] 大纲解析失败：",
  unreadable: "AI 返回的内容无法解析，请调整想法后重新生成",
  synced: (n: number) =>
    `大纲已生成；${n} 个角色已同步到「资产 → 人物」，资料可点上方「补全角色资料」填写`,
  done: "大纲已生成，内容可直接修改",
  groupName: "大纲 · 第 1 步",
  inputTitle: "原文 / 想法",
  outputTitle: (title: string) => `大纲 · ${title || "未命名"}`,
  charWarn: "[studio] 角色资料解析失败：",
  charUnreadable: "AI 返回的角色资料无法解析，请重新生成",
  charEmpty: (n: number) =>
    `有 ${n} 人 AI 只回了名字，资料已用大纲信息兜底——可再点「补全角色资料」重试`,
  charDone: (filled: number, added: number) =>
    `角色资料已填好（补 ${filled} 人、新增 ${added} 人）——去「资产 → 人物」过目`,
  loaderTip: "正在生成大纲，完成后直接出现在这里",
  regenerating: "正在重新生成大纲…",
  charRunning: "正在生成角色资料…",
  heading: "整剧大纲",
  novelHint:
    "小说分批浓缩功能将在下期提供，当前可在下方大纲框手动整理，或回「创意」步输入梗概生成大纲",
  fromNovel: "按原文生成大纲",
  emptyHint: "还没有大纲——去「创意」页输入想法并发送，结果会直接出现在这里，可继续修改",
  toStage: "确认大纲 → 去分集",
  genChar: "补全角色资料（一般不需要点）",
  genCharTip: "剧本定稿时会自动补全，这里用于手动补漏",
  editAll: "修改大纲",
  closeAll: "收起全文",
  loglineCard: "剧情主线",
  loglinePlaceholder: "一句话讲清故事主线",
  synopsisCard: "剧情简介",
  synopsisPlaceholder: "故事的来龙去脉，可原地修改",
  fullPlaceholder: "大纲全文（主线 + 剧情简介 + 角色名单）",
  castTitle: "角色清单",
  castPending: "资料待补充，可到「资产 → 人物」完善",
  castEmpty: "还没有角色——生成大纲时会自动把角色同步到「资产 → 人物」",
  batchTitle: "生成角色资料",
  batchHint:
    "AI 按大纲为以下角色批量填写 12 项资料（年龄/定位/性别/身份/体型/性格背景/外形/口头禅/配饰/目标/提示词）； 已有的形象图与音色不会被覆盖。",
  batchEmpty: "名单为空——在下方输入角色名添加",
  batchAddPlaceholder: "加一个新角色名",
  batchAdd: "添加",
  batchNew: "新加",
  batchRemove: "从名单移除",
  batchConfirm: (n: number) => `生成 ${n} 个角色资料`,
  batchNoneTicked: "先勾选要补全资料的角色，或在下方添加一个",
  batchBusyReason: "角色资料正在生成，请等它完成",
  batchAddEmpty: "先在左边输入角色名",
  batchBusy: "生成中…",
  cancel: "取消",
};

export const EPISODE_STEPS = ["通读大纲", "分配集数", "切分情节点", "写集梗概"];
export const SCRIPT_STEPS = ["理解大纲", "铺设场景", "撰写对白", "成稿校对"];
export const EPISODES_PER_PAGE = 4;

export const EPISODE_TEXTS = {
  firstPage: "已是第一页",
  lastPage: "已是最后一页",
  params: (count: number, duration: number) =>
    `总集数 ${count} 集，单集时长参考值 ${duration} 秒（中间参考值，各集围绕它自然浮动，不必每集相同）`,
  countLow: "总集数至少 1 集——回「创意」第 ① 步配置区填写",
  noOutline: "还没有大纲——先在大纲区生成故事主线与角色",
  noOutlinePlanner: "还没有大纲——先在左侧大纲区生成故事主线与角色",
  noModel: "请先在「设置 → 文本模型」配置厂商 Key",
  replan: "重新规划会覆盖现有分集（已写的剧本/分镜需重做），继续？",
  warn: "[studio] 分集解析失败：",
  unreadable: "AI 返回的分集无法解析，请再点「规划分集」（已有分集时为「重新规划分集」）重试",
  planned: (n: number) => `已规划 ${n} 集，可直接修改；完成后点栏头「下一步 → 写剧本」`,
  groupName: "分集 · 第 2 步",
  inputTitle: "大纲",
  outputTitle: (n: number) => `分集 · ${n} 集`,
  none: "（暂无）",
  noEpisodes: "还没有分集——先点「规划分集」把大纲拆成集",
  scriptWarn: "[studio] 剧本解析失败：",
  scriptUnreadable: "AI 返回的剧本无法解析，请重试",
  planTip: "正在按大纲拆分分集，完成后自动进入分集页",
  scriptTip: "正在写本集剧本，完成后自动进入剧本页",
  back: "← 返回大纲",
  nextScript: "下一步 → 写剧本",
  title: "分集",
  count: (n: number) => `${n} 集`,
  plan: "规划分集",
  replanButton: "重新规划分集",
  plannerNoOutline: "还没有大纲——先在大纲区生成故事主线与角色，再回来切集",
  plannerHint: "点右上「规划分集」，AI 按大纲切分；总集数 / 单集时长在「创意」确认条填写",
  countCleared: "总集数已清空（至少 1 集，规划前必填）",
  toCreative: "去创意页填总集数",
  synopsisPlaceholder: "本集梗概",
  pager: (n: number, size: number) => `共 ${n} 集 · 每页 ${size} 集`,
};

export const SCRIPT_TEXTS = {
  groupName: (i: number) => `剧本 · 第 ${i} 集`,
  inputTitle: (i: number) => `第 ${i} 集梗概`,
  outputTitle: (i: number) => `第 ${i} 集 · 剧本`,
  noSynopsis: "（暂无梗概）",
  none: "（暂无）",
  noRatio: "未指定",
  castRule: "（台词/行为必须符合上述人设，角色名不要改名）",
  unset: "未设定",
};

export const EXTRACT_STEPS = ["通读剧本", "归并场景", "列名单"];
export const EXTRACT_OVERLAY_STEPS = ["通读剧本", "提取人物", "提取场景", "提取道具"];
export const EXTRACT_RULE =
  "返回 JSON：{ scenes:[{name,desc}], props:[{name,desc}], characters:[{name,role,desc}] }——三类一起出；characters 提取所有有台词或被提及的出场人物，role 填口语定位（男主角/女主角/男配/女配/反派/群演）";

export const SCRIPT_PAGE_TEXTS = {
  noModel: "请先在「设置 → 文本模型」配置厂商 Key",
  generate: "生成剧本",
  regenerate: "重新生成剧本",
  nextAssets: "下一步 → 资产",
  ratioTitle: "本批画幅",
  ratioNote:
    "仅作为本集剧本提示词的画面构图参考，不会写入项目设置；实际出图比例以画布节点所选模型的参数为准。",
  scene: "场景",
  discard: "放弃",
  apply: "应用剧本",
  applied: "剧本已应用",
  unreadable: "AI 返回的内容无法解析，请点上方「生成剧本」重试",
  unreadLines: (n: number) => `有 ${n} 条台词格式无法识别，未写入预览，可重新生成或应用后手动补写`,
  unreadableKept:
    "AI 返回的剧本无法解析（可能被截断），下方仍是你原来的剧本；可点上方「重新生成剧本」再试",
  dismiss: "知道了",
  writing: "正在生成剧本…预计 2–5 分钟，不要重复点击",
  handHint: "点上方「生成剧本」由 AI 起草，也可直接在这里手写",
  final: "本集已定稿",
  toDraft: "改回草稿",
  toDraftDone: "已改回草稿",
  mustFinal: "剧本确认无误后必须定稿，定稿后才能推进资产",
  finalize: "确认定稿",
  finalized: "本集剧本已定稿，可推进资产",
  title: (i: number, t: string) => `第 ${i} 集 · ${t}`,
  stats: (scenes: number, chars: number, final: boolean) =>
    `${scenes} 场 · ${chars} 字 · ${final ? "已定稿" : "草稿"}`,
  noScript: "还没有剧本，点上方「生成剧本」由 AI 起草",
  draftHint: "本集剧本还是草稿——确认无误后点正文下方的「确认定稿」，定稿后才能推进资产",
  noFinal: "剧本确认定稿后才能推进资产——点正文下方的「确认定稿」",
  extractWarn: "[studio] 提取场景解析失败：",
  extractUnreadable: "AI 返回的内容无法解析，请重试",
  nothingNew: "剧本里没有可新增的场景、道具或人物，角色资料也已齐全",
  ready: (s: number, p: number, c: number) => `资产已就绪：新增场景 ${s}、道具 ${p}、人物 ${c}`,
  noProfileModel: (s: number, p: number, c: number) =>
    `资产已入库（场景 ${s}、道具 ${p}、人物 ${c}）；未配置文本模型，角色档案可在「设置 → 文本模型」配好 Key 后到「大纲分集」点「补全角色资料」生成`,
  profilesEmpty: (n: number) => `有 ${n} 人 AI 只回了名字，可到「大纲分集」点「补全角色资料」重试`,
  profilesDone: (n: number) => `角色档案已补全（${n} 人），资产就绪`,
  profileUnreadable: "角色档案解析失败——场景道具已入库，可到「大纲分集」点「补全角色资料」重试",
  charsTip: "正在为角色补全档案，完成后自动进入资产页",
  extractTip: "正在从定稿剧本提取人物、场景与道具…",
  confirmTitle: "确认资产",
  confirmHint:
    "勾选的角色将由 AI 补全档案（已有的形象图与音色不会被覆盖）；勾选的场景与道具进入资产库；取消勾选的项不入库。",
  columns: { chars: "角色", scenes: "场景", props: "道具" },
  emptyColumn: "无待入库项",
  cancel: "取消",
  confirm: (n: number) => `确认入库（${n}）`,
};

export const INCREMENT_STEPS = ["通读剧本", "比对名单", "列出增量人物"];

export const INCREMENT_TEXTS = {
  pickEpisodeFirst: "先在上面选一集",
  noneTicked: "至少勾选一个人物再生成",
  button: "从剧本提取人物",
  tip: "从已定稿剧本里提取还没建档的人物",
  noFinal: "还没有定稿剧本——先到剧本页「确认定稿」",
  title: "从剧集提取人物",
  hint: "选一集已有剧本，AI 列出其中出场但还没建档的有名字人物（群演路人不列）。",
  extract: "提取增量人物",
  extracting: "提取中…",
  noModel: "请先在「设置 → 文本模型」配置厂商 Key",
  warn: "[studio] 提取人物解析失败：",
  unreadable: "AI 返回的内容无法解析，请重试",
  none: "这一集没有增量人物——剧本里出现的角色都已在「资产 → 人物」。",
  list: (n: number) =>
    `以下 ${n} 个增量人物将批量生成 12 项资料（年龄/定位/外形/提示词等）；已有的形象图不会被覆盖。`,
  generate: (n: number) => `生成 ${n} 个角色资料`,
  generating: "生成中…",
  sameName: (names: string[]) =>
    `名单里 ${names.map((n) => `「${n}」`).join("")} 与已有角色同名。\n「确定」合并进已有角色（只补空字段）；「取消」另建为新角色（自动改名「X（新）」）。`,
  profilesEmpty: (n: number) => `有 ${n} 个人物 AI 只回了名字，资料已用大纲信息兜底——可重试一次`,
  profilesDone: (added: number, filled: number) =>
    `人物资料已生成：新增 ${added} 个、补全 ${filled} 个`,
  none2: "—",
};
