// User-facing texts of the update check, download and dialogs.
export const UPDATE_TEXTS = {
  versionUnreachable: (base: string, cause: string) => `连不上版本服务（${base}）：${cause}`,
  versionFailed: (status: number) => `版本检查失败（HTTP ${status}）`,

  packDesktopOnly: "资源热更仅在桌面端可用",
  shellDesktopOnly: "安装包更新仅在桌面端可用",
  packNotHttps: "资源包地址必须是 https",
  shellNotHttps: "安装包地址必须是 https",
  packNoVersion: "缺少资源包版本号",
  shellNoVersion: "缺少安装包版本号",
  downloadBlocked: (origin: string, cause: string) =>
    `下载被拦（检查 COS/CDN 是否放行 Origin ${origin}）：${cause}`,
  downloadHttp: (status: number | string) => `下载失败（HTTP ${status}）`,
  sizeMismatch: (size: number, actual: number) =>
    `文件大小不一致（后台登记 ${size} 字节，实际 ${actual} 字节）`,
  shaMismatch: "sha256 校验失败，已取消安装",

  noShellUrl: "后台未登记安装包地址，请到官网下载安装包",
  noPackUrl: "后台未登记资源包地址，请到官网下载安装包",
  noShellUrlWarning: "后台未登记安装包地址，请到官网下载。",
  downloading: (percent: number) => `正在下载 ${percent}%`,
  verifyingShell: "正在校验并启动安装程序…",
  verifyingPack: "正在校验并安装…",
  launched: "已启动安装程序，应用即将退出，请按向导完成安装。",
  restartNow: "立即重启",
  retry: "重试",
  updateNow: "立即更新",

  forceTitle: "需要更新后才能继续使用",
  forceCurrent: (current: string) => `当前版本 ${current} 已被标记为强制更新，`,
  forceTarget: (target: string) => `请更新到 ${target} 后`,
  forceContinue: "继续使用。",
  kindShell: "本次为安装包更新",
  kindPack: "本次为资源包热更新",
  minShellLine: (minShell: string, app: string) =>
    `此更新需要新版安装包（资源包要求外壳 ≥ ${minShell}，当前外壳 ${app}）。`,
  forceDone: "更新完成，请重启应用后继续使用。",
  forceFailed: "下载失败，请重试",
  forceShellHint: "下载校验通过后将自动打开安装程序，当前应用会自动退出，安装完成后自动启动新版。",
  forceDownloading: "正在下载…",
  // Offered only after a failed attempt, so that a forced update that cannot be fetched never
  // keeps the user away from open work; the next check brings the dialog back.
  forceLater: "暂时继续使用",

  toastLabel: "更新提示",
  toastRolledBack: (target: string) => `后台已回滚到 ${target}`,
  toastNew: (target: string) => `发现新版本 ${target}`,
  snooze: "暂不更新",
  toastDowngrade: "当前本地版本较新，点「恢复该版本」可回到后台当前发布的版本。",
  toastShell: "本次为安装包更新，下载后需要重新安装。",
  toastPack: "本次为资源包热更新，下载完成后重启即可生效。",
  toastDone: "更新完成，重启后生效。",
  toastFailed: "更新失败，请重试",
  toastShellHint: "下载校验通过后自动打开安装程序，当前应用会退出。",
  toastUpdating: "正在更新…",
  restore: "恢复该版本",
} as const;
