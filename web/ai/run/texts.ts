// Node execution's user texts and console tags, in one place.
export const RUN_TEXTS = {
  nodeGone: "[run] 目标节点不存在（可能已被删除）",
  bindFailed: "[storage] 绑定目录失败",
  noKeyRemote: (model: string) =>
    `模型 ${model} 所属厂商尚未配置 API Key——请在电脑端设置里填好 Key 后重新生成`,
  noKeyHere: (model: string) =>
    `模型 ${model} 所属厂商尚未配置 API Key——已为你打开设置页并定位到该厂商，填好 Key 后重新生成即可`,
  refKind: { image: "参考图", video: "参考视频", audio: "参考音频" } as Record<string, string>,
  refReadLog: {
    image: "[ref-image] 读取失败",
    video: "[ref-video] 读取失败",
    audio: "[ref-audio] 读取失败",
  } as Record<string, string>,
  prepareFailed: (kind: string, detail: string) => `${kind}准备失败——${detail}`,
  fileMissing: (ref: string) => `项目素材读取失败，文件可能被移动或删除：${ref.slice(0, 80)}`,
  outsideProject: (ref: string) => `素材路径不在项目目录内：${ref.slice(0, 80)}`,
  noFolder:
    "项目目录未设置（请重新保存项目到磁盘，或在 Kelbo 桌面应用里打开项目；浏览器预览模式读不了本地素材）",
  noAtRefs: "当前模型不支持 @ 引用：请直接使用该模型的参考标记格式，或在后台为模型配置参考标记格式",
  generateFailed: "生成失败",
  truncated: (n: number) => `…（共 ${n} 字符，已截断）`,
  textSaveFailed: "[text] 文本落盘失败（正文仍在画布）：",
  taskLost: "云端任务已丢失（不会再有结果）——请重新生成",
  resumeFailed: "续跑失败",
  closedUnfinished: "关闭程序时还没完成，结果已丢失",
  /** A node's run the close ended, as its card shows it: the loss and the button that makes it again. */
  closedUnfinishedNode: "关闭程序时还没完成，结果已丢失——打开卡片的生成面板，点「生成」重新生成",
  aStudioStep: "AI 生成",
  stepsLost: (steps: string) => `「${steps}」在上次关闭程序时未完成，结果已丢失——请重新生成`,
  unstoredLead: "结果还没存进项目",
  unstored: (why: string, kind: string, step: string) =>
    `结果还没存进项目：${why}。${kind}已保留，${step}，请勿关闭程序`,
  /** What lets a kept result into the folder, by the cause of the failed write. */
  unstoredStep: {
    diskFull: "腾出磁盘空间后会自动存入",
    readOnly: "把项目所在磁盘改为可写（或用「另存到…」换个位置）后会自动存入",
    noPermission: "给项目文件夹写入权限（或用「另存到…」换个位置）后会自动存入",
    folderGone: "找回项目文件夹（或用「另存到…」换个位置）后会自动存入",
    computerAway: "电脑连上后会自动存入",
    download: "正在重试下载，取到后会自动存入",
    other: "会自动重试存入",
  } as Record<string, string>,
  expiredKind: { image: "图片", video: "视频", audio: "音频" } as Record<string, string>,
  resultExpired: (kind: string) =>
    `服务商那边的${kind}已过期（地址失效），没来得及存进项目，这份结果取不回了——请重新生成`,
  expiredLog: "[run] 未存入的结果已取不回，不再重试：",
  keptFileFailed: "[run] 未存入的结果写入数据目录失败（仍在内存里）：",
  keptIndexFailed: "[run] 未存入结果的清单写入失败：",
  secondCopy: (title: string) => `${title || "节点"}（第二份）`,
  lateKeepFailed: "[run] 第二份结果保存失败：",
  outsideInstance: "续跑已取消：任务地址不是你的云端实例",
  noTextOutput: "工作流跑完了但没有文本输出——确认工作流里有 ShowText / PreviewAny 等文本输出节点",
  noMediaLog: "工作流跑完了但没有产物（续跑）",
  noMediaOutput: (summary: string) =>
    `工作流跑完了但没有产物——确认工作流里有 SaveImage / SaveAnimatedPNG 等输出节点（history.outputs=${summary}）`,
} as const;
