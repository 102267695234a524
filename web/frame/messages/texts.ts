// The message centre's and toast's user-facing texts, exactly as the user sees them.
export const MESSAGE_TEXTS = {
  centerTitle: "消息",
  markAllRead: "全部标为已读",
  loading: "加载中…",
  empty: "暂无消息",
  loadMore: "加载更多",
  untitled: "通知",
  details: "查看详情",
  justNow: "刚刚",
  minutesAgo: " 分钟前",
  toastLabel: "新消息",
  toastUntitled: "新消息",
  close: "关闭",
  closeMark: "✕",
  view: "查看",
} as const;
