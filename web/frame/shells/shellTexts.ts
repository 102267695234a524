// User-facing texts of the shared shells.
export const SHELL_TEXTS = {
  defaultErrorTitle: "界面出错了",
  retry: "重试",
  reload: "重新加载",
  close: "关闭",
  confirm: "确认",
  cancel: "取消",
} as const;
