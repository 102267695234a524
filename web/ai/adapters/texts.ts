// The hosted providers' user texts, exactly as the node shows them.
export const HOSTED_TEXTS = {
  noModel: "请先在编辑框选择模型",
  noPrompt: "请先输入提示词",
  noLine: "请先输入台词",
  refTextHead: "参考文本：",
  modelGone: (id: string) => `模型「${id}」在后台已不存在（可能已重命名或删除），请重新选择模型`,
  imageUnsupported: (id: string) =>
    `模型「${id}」暂未接入真实生成（当前支持 Seedream / GPT-4o Image 文生图）`,
  badId: (what: string) => `任务标识不合法，已拦截：「${what.slice(0, 80)}」`,
  noVolcKey: "未配置火山引擎 API Key（设置 → 媒体模型 → 火山引擎）",
  noApimartKey: "未配置 APIMart API Key（设置 → 媒体模型 → APIMart）",
  refReadFailed: (status: number) => `参考图读取失败（HTTP ${status}）`,
  refEncodeFailed: "参考图转码失败",
  refUnsupported: (ref: string) =>
    `参考图格式不支持：「${ref.slice(0, 80)}」——需要 data/blob/http(s) 地址`,
  submitFailed: (status: number) => `生成请求失败（HTTP ${status}）`,
  noImageUrl: "接口未返回图片地址",
  noImageOrTask: (raw: string) => `接口未返回图片地址或任务 ID。原始响应：${raw}`,
  pollFailed: (status: number) => `任务查询失败（HTTP ${status}）`,
  lost: (limit: number, where = "") =>
    `服务失联（连续 ${limit} 次请求无响应）——请检查网络；云端任务可能仍在跑${where ? `；可到 ${where} 任务页查看` : ""}`,
  taskNoImages: "任务完成但未返回图片地址",
  taskFailed: "生成任务失败",
  uploadFailed: (status: number) => `参考图上传失败（HTTP ${status}）`,
  uploadNoUrl: (raw: string) => `参考图上传未返回图片地址。原始响应：${raw}`,
  seedRange: (first: number, last: number) => `${first}~${last}（多张递增）`,
  // official API
  noApiConfig: (id: string) =>
    `模型「${id}」未配置官方接口，无法生成（请到后台补「官方接口配置」）`,
  noProvider: (id: string) => `模型「${id}」找不到所属供应商，无法确定请求地址`,
  unsafePath: (id: string) => `模型「${id}」的官方接口配置无效（请求路径不安全），已拦截`,
  noProviderKey: (name: string) => `未配置「${name}」的 API Key（设置 → 媒体模型 → ${name}）`,
  mediaReadFailed: (status: number) => `参考素材读取失败（HTTP ${status}）`,
  mediaEncodeFailed: "参考素材转码失败",
  officialSubmitFailed: (status: number, snippet: string) =>
    `生成请求失败（HTTP ${status}）：${snippet}`,
  autoDlRejected: (snippet: string) =>
    `AutoDL 工作流不认这次提交的参数（已自动去掉多余参数重试一次）。原始响应：${snippet}`,
  noResult: (snippet: string) => `接口未返回产物地址。原始响应：${snippet}`,
  noTaskId: (path: string, snippet: string) =>
    `接口未返回任务 ID（读取路径「${path}」）。原始响应：${snippet}`,
  noPollPath: "官方接口配置缺少异步轮询路径（后台「轮询路径」必填）",
  officialPollFailed: (status: number, snippet: string) =>
    `任务查询失败（HTTP ${status}）：${snippet}`,
  statusText: (status: string) => `状态：${status}`,
  taskNoResult: (status: string, snippet: string) =>
    `任务完成但未返回产物地址（状态：${status}）。原始响应：${snippet}`,
  longText: (head: string, length: number) => `${head}…（${length} 字符）`,
} as const;

export const AUTODL_TEXTS = {
  noToken: "未配置 AutoDL Token（设置 → 媒体模型 → AutoDL 算力云，令牌分组选 ComfyUI）",
  submitFailed: (status: number) => `任务提交失败（HTTP ${status}）`,
  badToken: "AutoDL Token 无效或分组不对（须选 ComfyUI 分组），请到令牌管理页核对",
  needImages: (n: number, k: number) =>
    `这个工作流至少需要 ${n} 张参考图（当前已连 ${k} 张）——请再连线 ${n - k} 个图片节点后重新生成`,
  needAudios: (n: number, k: number) =>
    `这个工作流至少需要 ${n} 段参考音频（当前已连 ${k} 段）——请再连线 ${n - k} 个音频节点后重新生成`,
  needVideos: (n: number, k: number) =>
    `这个工作流至少需要 ${n} 支参考视频（当前已连 ${k} 支）——请再连线 ${n - k} 个视频节点后重新生成`,
  unavailable:
    "AutoDL 提示该工作流不可用——它可能已在 AutoDL 账号里下线或 ID 有误。请到 AutoDL 控制台「ComfyUI 工作流托管」核对，并让管理员在后台更换为可用的工作流",
  needVoice:
    "工作流要求提供参考音频（音色来源）：点击音频节点顶栏 + 上传本地音频，或从音频节点连线接入",
  noTaskId: (raw: string) => `接口未返回任务 ID。原始响应：${raw}`,
  lost: (limit: number) =>
    `服务失联（连续 ${limit} 次请求无响应）——请检查网络；云端任务可能仍在跑，可到 AutoDL 控制台查看任务`,
  pollFailed: (status: number) => `任务查询失败（HTTP ${status}）`,
  noVideo: "任务成功但未返回视频地址",
  noAudio: "任务成功但未返回音频地址",
  workflowFailed: "工作流执行失败",
  videoUnsupported: (id: string) =>
    `模型「${id}」暂未接入真实视频生成（当前支持 AutoDL MiniMax H3 工作流）`,
  audioUnsupported: (id: string) =>
    `模型「${id}」暂未接入真实音频生成（当前支持 AutoDL IndexTTS2 语音合成）`,
} as const;

export const TEXT_TEXTS = {
  runningHubText: "RunningHub 文本工作流暂不支持返回文本结果（RunningHub 只回媒体产物）",
  unsupported: (id: string) =>
    `模型「${id}」暂未接入文本生成（当前支持 豆包 / DeepSeek / GPT·Claude·Gemini）`,
  noKey: (label: string) => `未配置 ${label} API Key（设置 → 文本模型）`,
  noContent: "接口未返回文本内容（回复为空）——请点「生成」重新运行",
  cutBody: "接口的回复中途断了（内容不完整）——请点「生成」重新运行",
  timedOut: (minutes: number) =>
    `文本模型超过 ${minutes} 分钟没有答完，已停止等待——请检查网络后重新运行，或换一个文本模型`,
} as const;

export const RESUME_TEXTS = {
  gatewayLost: (limit: number) => `APIMart 服务失联（连续 ${limit} 次请求无响应）`,
  gatewayPollFailed: (status: number) => `APIMart 任务查询失败（HTTP ${status}）`,
  gatewayNoImages: "APIMart 任务完成但未返回图片地址",
  gatewayFailed: "APIMart 生成任务失败",
  hostedLost: (limit: number) => `AutoDL 服务失联（连续 ${limit} 次请求无响应）`,
  hostedPollFailed: (status: number) => `AutoDL 任务查询失败（HTTP ${status}）`,
  hostedNoAudio: "AutoDL 音频任务成功但未返回地址",
  hostedNoVideo: "AutoDL 视频任务成功但未返回地址",
  hostedFailed: "AutoDL 工作流执行失败",
} as const;
