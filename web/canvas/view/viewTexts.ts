// The canvas view's texts.
const KIND_NAMES: Record<string, string> = { image: "图片", video: "视频", audio: "音频" };
const KIND_PICKS: Record<string, string> = {
  image: "一张图片",
  video: "一支视频",
  audio: "一段音频",
};

export const VIEW_TEXTS = {
  emptyTitle: "空白画布",
  emptyHint: "右键画布空白处 → 新建节点，开始搭建你的流程",
  addPickBar: "点击画布上的图片，加入分镜组 · 按住空格可移动画布",
  refPickBar: (kind: string) =>
    `点击画布上的${KIND_NAMES[kind] ?? "媒体"}节点，填入参考槽 · 按住空格可移动画布`,
  pickExit: "退出选择",
  refPickCursor: (kind: string) => `选择画布上的${KIND_PICKS[kind] ?? "素材"}`,
  addPickCursor: "选择画布上的一张图片",
  saved: "已保存",
  saveFailed: "保存失败",
  groupNeedsTwo: "请先选中至少 2 个节点",
  ungroupNeedsGroup: "请先选中一个组",
} as const;
