// RunningHub's user texts, exactly as the node and the panel show them.
export const RH_TEXTS = {
  connectHint: "——若浏览器控制台提示 CORS，请让后台开启 /proxy/runninghub 转发",
  uploadName: "RunningHub 素材上传",
  requestFailed: (status: number) => `RunningHub 请求失败（HTTP ${status}）`,
  keyRefused: (text: string) => `RunningHub API Key 无效：${text}`,
  noKey: "缺少 RunningHub API Key",
  noWorkflowId: "该模型未配置 RunningHub workflowId（后台模型管理里填写）",
  noEntries: "该模型未配置参数映射（后台 paramMapping），无法把提示词写进工作流节点",
  noTaskId: (raw: string) => `RunningHub 未返回任务 ID。原始响应：${raw}`,
  noContent: "缺少待上传的素材内容",
  uploadFailed: (status: number) => `RunningHub 素材上传失败（HTTP ${status}）`,
  uploadCode: (code: unknown) => `RunningHub 素材上传失败（code=${String(code)}）`,
  uploadNoName: (raw: string) => `RunningHub 素材上传未返回文件名。原始响应：${raw}`,
  noBalance: "RunningHub 余额返回里没有可识别的金额字段",
  // adapter
  noUserKey: "未配置 RunningHub API Key（设置 → 媒体模型 → RunningHub）",
  modelGone: (id: string) => `后台已没有模型「${id}」——请在设置里刷新配置`,
  noRefImageBinding:
    "该模型不支持参考图（后台未配置 ref_image 绑定点）——已拦截，任务未发出；请移除节点上的参考图，或到后台模型表单补配绑定点",
  noRefVideoBinding:
    "该模型不支持参考视频（后台未配置 ref_video 绑定点）——已拦截，任务未发出；请移除节点上的参考视频，或到后台模型表单补配绑定点",
  imageReadFailed: (status: number) => `参考图读取失败（HTTP ${status}）`,
  videoReadFailed: (status: number) => `参考视频读取失败（HTTP ${status}）`,
  noMapping: "该模型未配置 RunningHub 参数映射（后台 paramMapping），无法把提示词写进工作流节点",
  lost: (limit: number) =>
    `服务失联（连续 ${limit} 次请求无响应）——请检查网络；云端任务可能仍在跑，可到 RunningHub 任务记录查看`,
  noOutput: "RunningHub 任务完成但未返回产物地址",
  failed: (text: string) => `RunningHub 执行失败：${text}`,
  failedNoReason: "RunningHub 执行失败（云端未返回原因，可到 RunningHub 任务记录查看）",
  // panel
  title: "RunningHub",
  refresh: "刷新余额",
  querying: "查询中…",
  balanceLabel: "账户余额",
  balanceUnknown: "点击下方按钮到官网查看",
  balanceFailed: "余额查询失败",
  note: "RunningHub 为托管式 ComfyUI 云（SaaS），无需开关机；余额与充值以官网为准",
  site: "官网",
  recharge: "去 RunningHub 官网充值",
  emptyTitle: "尚未配置 RunningHub API Key",
  emptyHint:
    "RunningHub 注册后自动生成 32 位 API Key，填到「设置 → 媒体模型 → RunningHub」即可生成",
  goSettings: "去设置填写",
} as const;
