// User-facing texts of the app frame and its boot.
export const FRAME_TEXTS = {
  productName: "Kelbo",
  /** The reason shown after a failure's name when what failed gave none of its own. */
  unknownReason: "原因不明，请重试",
  bootFailed: "应用启动失败",
  viewFailed: "页面加载失败",
  settingsFailed: "设置页加载失败",
  cloudFailed: "云端面板加载失败",
  runninghubFailed: "RunningHub 面板加载失败",
  assetsFailed: "资产库加载失败",
  marketFailed: "插件市场加载失败",
  messagesFailed: "消息中心加载失败",
  accountDialogFailed: "账号弹窗加载失败",
  accountPopoverFailed: "账号浮窗加载失败",
  propsFailed: "属性面板加载失败",
  updateToastFailed: "更新提示加载失败",
  messageToastFailed: "新消息加载失败",
  forceUpdateFailed: "更新对话框加载失败",
  minimize: "最小化",
  maximize: "最大化",
  restore: "还原",
  close: "关闭",
  deleteNodes: (n: number) => (n > 1 ? `删除 ${n} 个节点` : "删除节点"),
  deleteWarning: "素材文件保留在本地目录，素材库中仍可使用。",
  closeAnyway: "仍要关闭",
  keepOpen: "取消",
  deleteQuestion: (n: number, count: number) =>
    `删除${n > 1 ? `这 ${n} 个节点` : "这个节点"}？共有 ${count} 条生成历史，删除后历史记录将一并清除。`,
  buildNote:
    "资源热更（0.3.0）：设置页「关于」支持检查更新与前端资源热更（下载进度 / sha256 校验 / 启动失败自动回滚），此后纯前端改动不再重发安装包",
  workbenchSlogan: "用画布组织你的 AI 创作流程",
  recentProjects: "最近项目",
  settings: "设置",
  warnAssets: "[remote] 素材面板事件监听失败",
  warnTool: "[remote] 抓手事件监听失败",
  warnCloud: "[remote] 云端面板事件监听失败",
  warnTray: "[tray] 创建托盘失败，关闭行为退回退出程序",
} as const;

/** Why a main button cannot be pressed, where the reason is the same everywhere. */
export const REASON_TEXTS = {
  aiBusy: "AI 正在生成——这一步完成后才能再点",
  working: "正在处理——完成后才能再点",
};
