// What the ComfyUI engine tells the user, in one place.

export const COMFY_TEXTS = {
  stopped: "已停止",
  connect: (base: string, cause: string) =>
    `连不上实例（${base}）。可能是：①实例没开机；②ComfyUI 没监听 0.0.0.0；③没开 CORS（镜像启动加 --enable-cors-header "*"）；④地址不对。（原始报错：${cause}）`,
  probeAuth: (status: number) =>
    `实例要求鉴权（HTTP ${status}）——确认直连地址与网关是否放行 ComfyUI 接口`,
  probeFailed: (status: number) => `探活失败（HTTP ${status}）`,
  probeTimeout: (base: string, seconds: number) =>
    `实例没有应答（${base} 在 ${seconds} 秒内无响应）——实例可能卡死或过载，请到云端控制台查看或重启实例`,
  submitTimeout: (base: string, seconds: number) =>
    `提交超时（${base} 在 ${seconds} 秒内无响应）——实例可能卡死或过载；任务可能已进入实例队列，可到实例的 ComfyUI 页面查看`,
  noAnswerWithin: (seconds: number) => `${seconds} 秒内无响应`,
  freeFailed: (status: number) =>
    `释放失败（HTTP ${status}）——实例上的 ComfyUI 版本过旧可能无此接口`,
  missingInputHead: (nodeId: string, cls: string, detail: string) =>
    `节点 ${nodeId}（${cls}）缺少必填输入${detail ? `「${detail}」` : ""}`,
  missingInputTail:
    "——这是工作流 JSON 本身不完整（节点或连线没导出全），不是实例缺节点。请在 ComfyUI 里用「Save (API Format)」重新导出完整工作流后替换。",
  nodeErrorHead: (nodeId: string, cls: string, message: string, detail: string) =>
    `节点 ${nodeId}（${cls}）报错——${message || "未知"}${detail ? `（${detail}）` : ""}`,
  nodeErrorTail: "。可能是实例里缺这个自定义节点/模型，或工作流与实例版本不一致。",
  valueErrorHead: (nodeId: string, cls: string, input: string, message: string) =>
    `节点 ${nodeId}（${cls}）的输入${input ? `「${input}」` : ""}取值不合要求——${message || "未知"}`,
  valueErrorTail:
    "——这是工作流或节点参数里填的值不对，不是实例缺节点或模型，换一台实例也一样，所以没有再换机重试。请检查该输入的取值（范围、类型）后重试。",
  nodeErrors: (heads: string[], tail: string) => `工作流执行不了：${heads.join("；")}${tail}`,
  missingNodes: (nodes: string) =>
    `实例里没有工作流用到的节点：${nodes}——请在该实例的 ComfyUI 里装好对应自定义节点/模型后重试`,
  submitFailed: (status: number, reason: string) => `提交失败（HTTP ${status}）：${reason}`,
  noPromptId: (raw: string) => `提交未返回 prompt_id。原始响应：${raw}`,
  pollLost: (limit: number) =>
    `实例失联（连续 ${limit} 次请求无响应）——实例可能已关机或网络断开；云端任务可能仍在跑，恢复后可到实例的 ComfyUI 页面查看`,
  pollSilent: (seconds: number) =>
    `实例失联（${seconds} 秒没有任何应答）——实例可能卡死、关机或网络断开；云端任务可能仍在跑，恢复后可到实例的 ComfyUI 页面查看`,
  machineGone: (n: number) =>
    `实例已不在（连续 ${n} 次拒绝连接：ComfyUI 进程已退出或实例已关机）——任务没有在这台机器上跑完，它的队列也随进程没了。请确认实例已开机后重新运行`,
  historyFailed: (status: number) => `查询结果失败（HTTP ${status}）`,
  promptGone:
    "任务在实例上已不存在（实例重启或任务被清理，这次运行已丢失）——请确认实例已开机后重新运行",
  interrupted: "任务在实例上被中断",
  noOutputNode: "工作流结束但没有产物输出节点",
  execFailed: (reason: string) =>
    `工作流执行失败：${reason || "实例返回 error（到实例的 ComfyUI 页面看队列日志）"}`,
  refDownloadFailed: (status: number) => `参考图下载失败（HTTP ${status}）`,
  refDownloadStalled: (seconds: number) =>
    `参考图下载失败：${seconds} 秒没有收到数据——图片地址可能已失效或网络不通`,
  refReadFailed: (cause: string) =>
    `参考文件读取失败（${cause}）——文件可能已被移走，请重新添加参考后再试`,
  refUnsupported: (head: string) => `参考图格式不支持：「${head}」——需要本地文件或 http(s) 地址`,
  uploadTimeout: (base: string, seconds: number) =>
    `参考文件上传超时（${base} 在 ${seconds} 秒内没有收完）——实例可能卡死或网络太慢，请稍后重试或换一台实例`,
  uploadTooLarge: (size: string, most: string) =>
    `参考文件太大（${size} MB），超过实例允许的上传上限 ${most} MB——请压缩或裁短后再试`,
  uploadFailed: (status: number, reason: string) =>
    `参考图上传失败（HTTP ${status}）：${reason || "实例未返回文件名"}`,
  summaryEmpty: "空",
  summaryUnreadable: "无法解析",
  noneListed: "无",
  notReceived: "未收到",
  noOutputNodes: "无输出节点",
};

export const POOL_TEXTS = {
  noPromptNode: (name: string) =>
    `工作流「${name}」里找不到可注入提示词的节点——自动识别只认 TextEncode / CLIPTextEncode 类节点；如果提示词在自定义节点上（如 CR Text），请到后台模型表单给「提示词」参数配绑定点`,
  noImageNode: (name: string) =>
    `工作流「${name}」里没有图片输入节点（LoadImage）——参考图无处可放。请在工作流里加一个 LoadImage 并连到首帧/图片参考入口`,
  noRefImage:
    "该模型不支持参考图（后台未配置 ref_image 绑定点）——已拦截，任务未发出；请移除节点上的参考图，或到后台模型表单补配绑定点",
  noRefVideo:
    "该模型不支持参考视频（后台未配置 ref_video 绑定点）——已拦截，任务未发出；请移除参考视频，或到后台模型表单补配绑定点",
  noRefAudio:
    "该模型不支持参考音频（后台未配置 ref_audio 绑定点）——已拦截，任务未发出；请移除参考音频，或到后台模型表单补配绑定点",
  uiFormat: (name: string) =>
    `工作流「${name}」是 ComfyUI 界面格式（含 nodes / links），实例只能执行 API 格式——请在 ComfyUI 里用「Save (API Format)」重新导出后替换，任务未发出`,
  notApiFormat: (name: string) =>
    `工作流「${name}」不是 API 格式的工作流（每个节点都要有 class_type 和 inputs）——请在 ComfyUI 里用「Save (API Format)」重新导出后替换，任务未发出`,
  noPool:
    "没有可用的云端实例——请到 设置 → 云端接口 配置仙宫云访问令牌或 AutoDL Token，并开机一台实例",
  uploadWarn: {
    image: "[ref-image] 第 %n 张上传失败：",
    video: "[ref-video] 第 %n 支上传失败：",
    audio: "[ref-audio] 第 %n 段上传失败：",
  },
  fillWarn: "[ref-fill] 占位补传失败：",
  countShort: (label: string, needed: number, uploaded: number) =>
    `${label}数量不足：工作流绑定点需要 ${needed} 个，实际只上传了 ${uploaded} 个——请在节点上补齐${label}（缺的输入点会带着模板占位文件名提交，实例必报错）`,
  refLabels: { ref_image: "参考图", ref_video: "参考视频", ref_audio: "参考音频" } as Record<
    string,
    string
  >,
  noText: "工作流跑完了但没有文本输出——确认工作流里有 ShowText / PreviewAny 等文本输出节点",
  noFilesLog: "工作流跑完了但没有产物",
  noFiles: (submitted: string, executed: string, summary: string) =>
    `工作流跑完了但没有产物——本次提交的输出节点：${submitted}；实例执行：${executed}；history.outputs=${summary}`,
  historyGoneAsk: (nodes: string) =>
    `任务在实例上的记录已不在（历史被清除或实例已重启），输出节点 ${nodes} 的结果无法按文件名找回——任务可能已经跑完并计费，为免重复付费没有自动重跑；确认需要重新生成请再点一次生成`,
  machineFailed: (name: string, message: string) => `${name}：${message}`,
  poolFailed: (size: number, message: string) =>
    `实例池里 ${size} 台机器都失败了：${message || "未知错误"}`,
};

export const ADAPTER_TEXTS = {
  noToolWorkflow: "该工具还没有可用的工作流（后台「工具工作流」未配置或已停用）",
  noToolBinding: "所选服务商没有配置该工具的工作流",
  runningHubTool:
    "RunningHub 类型的工具工作流暂未接入执行器，请先把该服务商改成 JSON 类型（仙宫云 / autodl）",
  toolName: "工具工作流",
  noLocalWorkflow: "本地工作流不存在（可能已被删除）——请在节点模型选择器「我的工作流」里重新导入",
  localName: "本地工作流",
  noCloudModel: (id: string) => `后台已没有模型「${id}」——请在设置里刷新配置`,
  cloudFetchFailed: (name: string, message: string) => `云端工作流「${name}」拉取失败：${message}`,
};

/** The model picker's group of the user's own imported workflows. */
export const LOCAL_GROUP_TEXTS = {
  group: "我的工作流",
  importButton: "导入工作流 JSON",
  importTip: "在 ComfyUI 里用「Save (API Format)」导出的 JSON 文件",
  empty: "还没有导入的工作流——在 ComfyUI 里用「Save (API Format)」导出 JSON 后导入",
  remove: "移除",
  removeTip: (name: string) => `从「我的工作流」移除「${name}」`,
  notJson: "读不出这个文件：它不是有效的 JSON",
  notApi: "这不是 API 格式的工作流——请在 ComfyUI 里用「Save (API Format)」导出后再导入",
  imported: (name: string) => `已导入「${name}」`,
};
