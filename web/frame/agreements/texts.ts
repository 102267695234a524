// The agreements' user-facing texts, exactly as the user sees them.
export const AGREEMENT_TEXTS = {
  unreachable: (base: string, cause: string) => `连不上协议服务（${base}）：${cause}`,
  fetchFailed: (status: number) => `协议获取失败（HTTP ${status}）`,
  consentFailed: (status: number) => `同意记录失败（HTTP ${status}）`,
  loading: "正在加载协议内容…",
  loadFailed: "协议加载失败",
  empty: "暂无内容",
  version: "版本 ",
  updatedAt: " · 更新于 ",
  pageDescription: "以下为各协议的当前发布版本，点击查看全文；协议更新时应用会要求重新确认",
  pageCard: "当前发布版本",
  pageLoading: "正在加载…",
  listFailed: "协议获取失败",
  retry: "重试",
  more: "›",
} as const;
