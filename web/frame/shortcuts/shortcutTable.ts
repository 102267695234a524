export interface ShortcutGroup {
  id: string;
  name: string;
}

export interface ShortcutDef {
  id: string;
  name: string;
  group: string;
  defaultKey: string;
  desc: string;
}

export const SHORTCUT_GROUPS: readonly ShortcutGroup[] = [
  { id: "view", name: "视图控制" },
  { id: "edit", name: "编辑操作" },
  { id: "canvas", name: "画布操作" },
  { id: "group", name: "分组" },
  { id: "clipboard", name: "剪贴板" },
  { id: "files", name: "文件" },
];

// Table order decides ties when two commands hold the same key.
export const SHORTCUTS: readonly ShortcutDef[] = [
  {
    id: "zoomIn",
    name: "放大",
    group: "view",
    defaultKey: "Ctrl++",
    desc: "缩放画布（= 和 + 同键）",
  },
  { id: "zoomOut", name: "缩小", group: "view", defaultKey: "Ctrl+-", desc: "缩小画布" },
  { id: "zoomReset", name: "缩放重置", group: "view", defaultKey: "Ctrl+0", desc: "回到 100%" },
  {
    id: "focusSelected",
    name: "聚焦选中",
    group: "view",
    defaultKey: "F",
    desc: "选中节点时居中并适配视口；未选中 = 适配全部节点",
  },
  { id: "undo", name: "撤销", group: "edit", defaultKey: "Ctrl+Z", desc: "撤销上一步操作" },
  {
    id: "redo",
    name: "重做",
    group: "edit",
    defaultKey: "Ctrl+Alt+Z",
    desc: "重做被撤销的操作（Ctrl+Y 也支持，Ctrl+Shift+Z 易被中文输入法抢键）",
  },
  {
    id: "selectAll",
    name: "全选",
    group: "edit",
    defaultKey: "Ctrl+A",
    desc: "选中当前画布所有节点",
  },
  {
    id: "cancelSelect",
    name: "取消选择",
    group: "edit",
    defaultKey: "Esc",
    desc: "取消所有选中、关闭浮动面板",
  },
  {
    id: "searchNode",
    name: "搜索节点",
    group: "edit",
    defaultKey: "Ctrl+F",
    desc: "打开画布顶栏搜索面板",
  },
  {
    id: "newCanvas",
    name: "新建画布",
    group: "canvas",
    defaultKey: "Ctrl+N",
    desc: "在当前项目下新建一个画布",
  },
  {
    id: "nextCanvas",
    name: "下一画布",
    group: "canvas",
    defaultKey: "Ctrl+Tab",
    desc: "切换到下一张画布",
  },
  {
    id: "group",
    name: "编组",
    group: "group",
    defaultKey: "Ctrl+G",
    desc: "选中 2 个以上节点 → 打组",
  },
  {
    id: "ungroup",
    name: "解散组",
    group: "group",
    defaultKey: "Ctrl+Shift+G",
    desc: "选中组后解散，成员节点保留",
  },
  {
    id: "copy",
    name: "复制",
    group: "clipboard",
    defaultKey: "Ctrl+C",
    desc: "复制选中节点到剪贴板",
  },
  {
    id: "paste",
    name: "粘贴",
    group: "clipboard",
    defaultKey: "Ctrl+V",
    desc: "在鼠标位置粘贴剪贴板节点",
  },
  {
    id: "manualSave",
    name: "手动保存",
    group: "files",
    defaultKey: "Ctrl+S",
    desc: "手动触发一次落盘（自动保存已常驻）",
  },
];

export const UNKNOWN_SHORTCUT_NAME = "未知快捷键";

/**
 * Keys that also run a command as long as no command holds them: redo's description promises
 * Ctrl+Y, and Ctrl+Shift+Z is redo in most programs (an input method may take it first).
 */
export const ALTERNATE_KEYS: Readonly<Record<string, string>> = {
  "ctrl-y": "redo",
  "ctrl-shift-z": "redo",
};
