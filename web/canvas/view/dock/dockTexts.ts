// The user texts of the zoom dock and its help card.
export const DOCK_TEXTS = {
  zoomOut: "缩小",
  fitCanvas: "适配画布",
  zoomIn: "放大",
  fitView: "适配视图",
  hideMap: "折叠地图",
  showMap: "展开地图",
  help: "帮助",
  helpTitle: "画布快捷键",
  helpRows: [
    ["右键空白", "添加节点"],
    ["右键节点/连线", "复制 · 删除"],
    ["双击标题", "改名（Esc 取消）"],
    ["Delete / Backspace", "删除选中"],
    ["滚轮", "缩放"],
    ["左侧导航 + 号", "新建节点"],
  ] as const,
} as const;
