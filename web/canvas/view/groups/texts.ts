// The user texts of the group layer, its toolbar, the grid picker and the selection bar.
export const GROUP_LAYER_TEXTS = {
  toStoryboard: "转为分镜组",
  toNormal: "转为普通组",
  ungroup: "解除编组",
  layout: "布局",
  gridLayout: "宫格布局",
  smartLayout: "智能布局",
  download: "下载",
  downloadGroupTitle: "下载组内产物",
  downloadImagesTitle: "下载组内图片",
  background: "背景色",
  grid: "宫格",
  gridLabel: (cols: number, rows: number) => `宫格：${cols}×${rows}`,
  preset: (k: number) => `${k}×${k}`,
  customGrid: "自定义宫格",
  showIndex: "显示序号",
  hideIndex: "隐藏序号",
  customColor: "自定义颜色",
  autoColor: "跟随默认色",
  autoColorLabel: "自动",
  nothingInGroup: "组内没有可下载的产物",
  noImagesInGroup: "组内没有可下载的图片",
  readFailed: "素材读取失败，请查看控制台",
  exportedFiles: (n: number) => `已导出 ${n} 个文件`,
  exportedImages: (n: number) => `已导出 ${n} 张图片`,
  pickerHint: "滑动选择行列",
  pickerSize: (c: number, r: number) => `${c}×${r}`,
  uploadImages: "上传图片",
  fromAssets: "从资产库添加",
  fromCanvas: "从画布选择",
  selectedCount: (n: number) => `已选 ${n} 个`,
  makeGroup: "编组",
  normalGroup: "普通组",
  storyboardGroup: "分镜组",
  downloadSelectionTitle: "打包下载产物",
  nothingSelected: "选中节点没有可下载的产物",
} as const;

/** The toast a download of n files ends with; none when the user cancelled the folder choice. */
export function downloadToast(
  n: number,
  texts: { none: string; done: (n: number) => string },
): string | null {
  if (n === 0) return texts.none;
  if (n === -2) return GROUP_LAYER_TEXTS.readFailed;
  return n > 0 ? texts.done(n) : null;
}
