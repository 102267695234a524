// The generation card's own texts; the ones it shares with the minimal card, the toolbar and the
// reader are taken from their modules.
export const CARD_TEXTS = {
  more: "操作",
  textPlaceholder: "在这里直接输入文本…",
  editHint: "双击编辑文本",
  resizeTip: "拖拽调整节点大小",
  gridCellTip: (n: number) => `第 ${n} 张（点击设为主图）`,
  mainImage: "主图",
  queued: "排队中",
  queueAhead: "，前面还有 ",
  queueUnit: " 个",
  localWorkflow: "本地工作流",
  switchCount: (n: number) => `换机${n}次`,
  sinceAnswer: (elapsed: string) => `距上次应答 ${elapsed}`,
  textCount: (n: number) => `${n} 字`,
  noText: "暂无正文",
  readerRunning: "生成中…",
  readerEmpty: "还没有生成结果，先在上方输入提示词并点生成",
  memoryPrefix: "显存 ",
} as const;

/** The labels of the pool runner's phases; the phases not listed show none. */
export const PHASE_LABELS: Readonly<Record<string, string>> = {
  probing: "探活中",
  uploading: "传参考图",
  submitting: "提交中",
  waiting: "与实例失联，等待恢复（可随时停止）",
  freeing: "释放显存后重试",
  switching: "换机重试",
};
