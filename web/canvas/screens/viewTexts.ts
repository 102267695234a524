// User-facing texts of the main views' top bars.
export const VIEW_TEXTS = {
  messages: "消息",
  messagesUnread: (n: number) => `消息（${n} 条未读）`,
  signIn: "登录",
  signInTitle: "登录后可运行工作流",
  myAccount: "我的账号",
} as const;
