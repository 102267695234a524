// The API client's user-facing texts, exactly as the user sees them.
export const API_TEXTS = {
  network: "无法连接账号服务器，请检查网络",
  notFound: "账号服务尚未上线（后台 /auth 接口未就绪）",
  serverDown: "账号服务器暂时不可用，请稍后再试",
  deviceUnbound: "该设备已被解绑，请重新登录",
  sessionExpired: "登录已失效，请重新登录",
  notSignedIn: "当前未登录，请先登录",
  requestFailed: (status: number) => `请求失败（${status}）`,
  // Said once when the desktop has no secret service to keep the tokens in.
  notRemembered: "系统密钥服务不可用（未找到或没有应答），本次登录不会被记住，重启后需要重新登录",
} as const;
