// The studio generation pieces' own texts, in one place.
export const GEN_TEXTS = {
  noCanvasNode: (name: string) => `资产有图但画布未建节点：${name}`,
  tailMissing: "需要首尾帧模式但尾帧图缺失，将仅以首帧生成",
  noMainPicture: (name: string) => `角色「${name}」还没有主形象图`,
  cutReference: (kind: string, label: string, max: number) =>
    `已裁掉${kind}「${label}」（模型上限 ${max} 张）`,
  kindNames: { character: "角色", scene: "场景", prop: "道具" } as Record<string, string>,
  noReferences: "没有可连接的参考图，将以纯文字生成",
  // parameter cards and step defaults
  sendsPrefix: "实际发送：",
  modelDefaults: "按模型默认值",
  noParams: "无参数卡",
  pickAudioModel: "请先选择音频模型",
  pickImageModel: "请先选择画面模型",
  followGlobal: "跟随全局（自动择优）",
  retired: (model: string) => `${model}（已下架，请重新选择）`,
  noStepModels: (audio: boolean) => `当前步骤没有配置${audio ? "音频" : "图片"}模型`,
  defaultsButton: "默认模型",
  defaultsTip: "设置本页各步骤的默认模型与参数，生成时自动使用",
  defaultsTitle: "默认模型与参数",
  defaultsNote:
    "保存的是本项目默认值：生成时优先使用；留空「跟随全局」则按后台该步骤的默认模型 / 设置页配置。",
  done: "完成",
  ratioSection: "画幅",
  cancel: "取消",
  confirm: "确定",
  closeTip: "关闭（ESC）",
  close: "关闭",
};
