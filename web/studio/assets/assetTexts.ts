// The asset generation pieces' own texts: the generation toasts and templates, the character
// editor and the two generation dialogs.
export const DEFAULT_SAMPLE_LINE = "这是一段音色试听，用来确认角色声音。";

export const ASSET_TEXTS = {
  // generation
  uploadRefAudio: "请先上传音色参考音频（10~30 秒清晰人声），再生成试听",
  noMediaModel: (audio: boolean) =>
    `还没有可用${audio ? "音频" : "图片"}模型——请到「设置 → 媒体模型」配置厂商 Key 或启用云端工作流`,
  noAngleModel: "还没有可用图片模型——请到「设置 → 媒体模型」配置",
  noSlotNode: "角色槽位节点还没建好——请回资产页重试",
  runFailed: "生成失败",
  noPicture: "生成结束但没有返回图片，原有图片已保留",
  lineTitle: (name: string) => `${name}·试听台词`,
  voiceTitle: (name: string) => `${name}·音色`,
  imageTitle: (name: string) => `${name}·形象`,
  profileGroup: (name: string) => `${name} · 角色档案`,
  slotTitle: (name: string, label: string) => `${name} · ${label}`,
  slotTask: (name: string, label: string) => `${name}·${label}`,
  sceneFallback: "场景",
  angleFallback: "视角",
  // local templates
  sceneHeading: (label: string, name: string) => `${label}「${name}」的资产图。`,
  propHeading: (label: string, name: string) => `${label}「${name}」的设定图。`,
  sceneLines: [
    "单张环境全景建立镜头，空间层次清晰。",
    "画面中没有人物出镜。",
    "只锁定空间结构、陈设布局与光线来源，不安排人物与剧情动作。",
    "Avoid: 出镜人物、水印、多余文字、Logo",
  ],
  propLines: [
    "单件道具主体居中特写，纯色背景，细节清晰。",
    "只锁定外观与材质，不安排使用动作。",
    "Avoid: 人物、水印、多余文字、Logo",
  ],
};

/** What a character's rename changes, counted by where the name stands. */
export interface RenameCounts {
  scriptHits: number;
  episodes?: number[];
  shots: number;
  voices: number;
  otherHits: number;
}

/** The places a rename changes, each only when it changes something there. */
function renameParts(u: RenameCounts): string[] {
  const episodes = u.episodes?.length ? `（第 ${u.episodes.join("、")} 集）` : "";
  return [
    u.scriptHits ? `剧本 ${u.scriptHits} 处${episodes}` : "",
    u.shots ? `分镜 ${u.shots} 个镜头` : "",
    u.voices ? `音色 ${u.voices} 个` : "",
    u.otherHits ? `大纲与画布等其他文字 ${u.otherHits} 处` : "",
  ].filter(Boolean);
}

export const EDITOR_TEXTS = {
  // character editor
  createTitle: "新增角色",
  editTitle: (name: string) => `${name} · 角色档案`,
  subtitle: "档案决定生成提示词；每个槽位独立选技能、模型与尺寸，结果落回固定位置",
  unset: "未指定",
  signatureNote: "用于识别角色，不保证每次出镜都带；道具请到「道具」页单独建档，出图以外观为准",
  anchorsHeading: "身份锚点（影响出图一致性）",
  stagesTitle: "阶段形象",
  stagesTip: "同一角色在不同集数区间的外观，如少年 / 成年 / 受伤后。",
  addStage: "+ 添加阶段",
  stageName: "阶段名（如：少年）",
  stageFrom: "从第几集",
  stageFromTitle: "从第几集起（含）",
  stageTo: "到第几集",
  stageToTitle: "到第几集止（含）；不填按 9999（全程）",
  stageDescription: "外观描述",
  noStages: "未设置（出图暂按基础形象）",
  wardrobeTitle: "衣橱",
  wardrobeTip:
    "同一角色的多套服装，如便装 / 礼服 / 雨衣。分镜里每个镜头可为出场角色选一套，出图时把这套描述拼进该角色提示词；选「默认」则回退基础形象。",
  addWardrobe: "+ 添加服装",
  wardrobeName: "服装名（如：便装）",
  wardrobeDescription: "服装描述",
  noWardrobe: "暂无服装（出图默认使用基础形象服装）",
  remove: "删除",
  infoTip: "说明",
  save: "保存档案",
  create: "创建角色",
  rebuild: "重建提示词",
  rebuilding: "重建中…",
  showOnCanvas: "在画布查看",
  needName: "请先填写角色名",
  created: (name: string) => `已创建角色「${name}」并生成槽位组`,
  renameAsk: (from: string, to: string) =>
    `角色改名：「${from}」→「${to}」。\n确定后，剧本台词、大纲、分镜（演员、描述、提示词、台词说话人）、音色与画布上的「${from}」一并改为「${to}」。\n「取消」则保留原名「${from}」。`,
  renameChanges: (u: RenameCounts) => {
    const parts = renameParts(u);
    return parts.length ? `将修改：${parts.join("、")}` : "没有其他地方需要改";
  },
  outlineBrief: "大纲里的描述（档案未填时，写剧本按此理解角色）",
  scriptReminder: "提醒：剧本已生成，角色档案改动不会自动同步到已生成的剧本 / 分镜 / 音色。",
  renameCarried: (u: RenameCounts) =>
    `改名已同步：${renameParts({ ...u, episodes: [] }).join("、") || "没有其他地方需要改"}。\n未同步：外貌、性格等其他档案改动不会改写已生成的剧本 / 分镜，需要时请重新生成。`,
  savedRenamed: (from: string, to: string) => `角色档案已保存，「${from}」已一并更名为「${to}」`,
  saved: "角色档案已保存",
  rebuildEmpty: "重建失败：没有可用的提示词模板",
  rebuilt: "已按当前画风重建主形象提示词",
  designVoice: "AI 生成音色",
  sampleVoice: "生成试听",
  designing: "AI 设计中…",
  voiceBox: "音色",
  noVoice: "未绑定音色",
  voiceBound: "已绑定角色音色",
  voiceUnbound: "已解绑角色音色",
  generate: "生成",
  regenerate: "重新生成",
  generating: "生成中…",
  setSelected: "设为选定",
  selectedToast: (label: string) => `${label}已设为选定`,
  pickThumb: "点击设为该槽位主图",
  ok: "知道了",
  // thumbnails
  waiting: "待生成",
  notGenerated: "未生成",
  loading: "加载中…",
  // slot dialog
  slotTitle: (name: string, label: string) => `生成 · ${name} / ${label}`,
  cancel: "取消",
  start: "开始生成",
  submitting: "提交中…",
  skills: "技能",
  required: "必选",
  noSkills: (step: string) => `当前步骤「${step}」后台未配置技能，可直接用提示词生成`,
  model: "模型",
  noImageModels: "当前步骤没有配置图片模型",
  genParams: "生成参数",
  costume: "换装服装",
  costumePlaceholder: "例：蓝色校服裙 / 舞会晚礼服 / 睡衣",
  costumeNote:
    "以「主形象」为参考图出图：面部、发型、体型不变，只换这件服装；修改后失焦自动更新提示词",
  presets: "视图预设",
  presetsLoading: "视图预设 加载中…",
  retry: "重试",
  more: "…",
  morePresets: "更多视图预设",
  noPresets: "后台未配置视图预设（后台 → 技能管理 → 分类选 view 新建卡）",
  catalogFailed: "技能目录加载失败",
  prompt: "提示词",
  slotRendering: "正在按当前档案与画风渲染最终提示词…",
  slotRendered:
    "已按「档案 + 选中技能 + 项目画风」渲染成最终提示词，可直接修改；点「开始生成」原样用于出图",
  history: "历史提示词 · 点击填入",
  historyPick: "点击填入上方提示词框",
  refs: "参考图（同角色已生成的槽位）",
  noModelToast: "当前步骤还没有可用图片模型",
  slotBusy: "这一格正在生成，请等它完成",
  needCostume: "请先填写要换上的服装",
  slotQueued: (name: string, label: string) => `已提交「${name}·${label}」生成，结果会落回该槽位`,
  // asset dialog
  assetTitle: (name: string) => `生成 · ${name}`,
  noModels: (audio: boolean) => `当前步骤没有配置${audio ? "音频" : "图片"}模型`,
  modelParams: "模型参数",
  sampleLine: "试听台词",
  samplePlaceholder: "留空则用默认示例句；台词走模型的 ref_text 槽，不进提示词",
  voicePrompt: "音色设计提示词",
  voicePlaceholder:
    "留空则按「音色描述」自动拼装；也可以写具体声音，如：清冷少女音，语速偏慢，尾音轻挑，带一点鼻音",
  picturePlaceholder: (label: string) =>
    `留空则按「${label}描述 + 后台步骤提示词」自动拼装；也可以写具体画面，如：雨夜天台，霓虹反光，冷色调，中景`,
  voiceRendering: "正在渲染最终提示词…",
  pictureRendering: "正在按项目画风与后台模板渲染最终提示词…",
  voiceRendered:
    "已按「音色描述 + 后台步骤模板」渲染成最终提示词，可直接修改；点「开始生成」原样用于合成",
  pictureRendered:
    "已按「描述 + 项目画风 + 后台步骤模板」渲染成最终提示词，可直接修改；点「开始生成」原样用于出图",
  assetQueued: "已加入生成队列，结果会自动回填到资产卡",
};
