// The minimal card's and node actions' texts.
export const NODE_TEXTS = {
  copy: "复制",
  remove: "删除",
  props: "属性",
  statusTitle: {
    failed: "生成失败",
    running: "生成中",
    succeeded: "已完成",
    idle: "未运行",
  },
  renameTip: "双击改名",
  cardBroken: "节点无法显示",
  cardBrokenHint: "这个节点的数据已损坏，其他节点不受影响",
} as const;
