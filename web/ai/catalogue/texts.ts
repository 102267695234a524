// The catalogue's user texts and console lines, exactly as the user sees them.
export const CATALOGUE_TEXTS = {
  noWorkflowModel: "缺少工作流模型 id",
  workflowFromCache: (message: string) => `[config] 工作流接口不可用，使用本地缓存（${message}）`,
  unreachable: (message: string) => `无法连接后台（${message}）`,
  notApiFormat: "后台下发的工作流不是 ComfyUI API 格式",
  toolNotApiFormat: "后台下发的工具工作流不是 ComfyUI API 格式",
} as const;

export const NETWORK_TEXTS = {
  connectFailed: "连接失败",
  checkNetwork: "——请检查网络后重试",
  // the maker's own API, reached without a provider
  makerServer: "Kelbo 服务器",
} as const;

export const KEY_TEXTS = {
  // Said once when the desktop has no secret service to keep the provider keys in.
  notRemembered:
    "系统密钥服务不可用（未找到或没有应答），供应商 Key 仅在本次运行中有效，重启后需要重新填写",
  refusedDestination: (what: string) => `供应商请求地址不合法，已拦截：${what}`,
} as const;

export const PARAM_TEXTS = {
  required: (label: string) => `「${label}」为必填项，请填写后再生成`,
  refRequired: (kindName: string, nodeName: string) =>
    `该模型需要${kindName}：请从画布${nodeName}节点连线或本地上传`,
  refKindNames: { image: "参考图", video: "参考视频", audio: "参考音频", text: "参考文本" },
  refNodeNames: { image: "图片", video: "视频", audio: "音频", text: "文本" },
  placeholders: {
    video:
      "描述主体、动作、场景、镜头运动与画质。\n示例：一只橘猫在窗台伸懒腰，阳光洒进室内，镜头缓慢推近，电影感画面，4K。",
    image:
      "描述主体、风格、构图与光线。\n示例：赛博朋克城市夜景，霓虹灯倒映在湿漉漉的街道，广角构图，电影感光影。",
    audio: "输入要合成的台词文本；长句建议按标点断句，可写入语气词增强自然度。",
    text: "输入提示词描述要生成的正文，可指定文体、篇幅与结构。",
  },
  approx: (money: string) => `约 ${money}`,
} as const;

export const DIALECT_TEXTS = {
  missingRef: (n: number, count: number) =>
    `提示词引用了 @${n}，但参考素材只有 ${count} 个，请检查引用或补充素材`,
  unsupportedKind: (label: string) => `该模型不支持引用${label}`,
  badMarker: (text: string) => `方言标记 ${text} 无法对应参考素材，请检查`,
  noDialect:
    "当前模型不支持 @ 引用：请直接使用该模型的参考标记格式，或在后台为模型配置参考标记格式",
  unmapped: (markers: string[]) => `引用 ${markers.join("、")} 无法对应参考素材，已保留原文`,
} as const;

export const PROVIDER_SETTINGS_TEXTS = {
  emptyList: "后台暂未配置该类型的供应商（名单由后台统一维护）",
  configured: "已配置",
  configuredModels: (n: number) => `已配置 · ${n} 个模型`,
  notConfigured: "未配置",
  deepLinkMissing: (id: string, kind: string) =>
    `[settings] 深链厂商 ${id} 不在当前${kind}页列表（后台/快照不一致？）`,
  saved: "已保存模型配置",
  save: "保存",
  close: "关闭",
  baseUrlLabel: "Base URL（预置，一般不用改）",
  baseUrlPlaceholder: "https://…",
  defaultKeyLabel: "API Key",
  autosaved: "✓ 已自动保存",
  keyPlaceholder: (label: string) => `粘贴${label}…`,
  defaultKeyPlaceholder: "sk-…",
  linkArrow: " →",
  // Where the key is kept and which way calls carry it: the user must know both.
  keyStorage: {
    secretStore: "Key 保存在本机系统密钥库",
    memoryOnly: "系统密钥服务不可用（未找到或没有应答），Key 仅保存在本次运行的内存中",
    localStorage: "Key 保存在本浏览器的本地存储中",
    proxied: "生成时会经 Kelbo 服务器转发给该厂商",
    direct: "生成时直接发送给 RunningHub",
  },
  modelList: "模型列表",
  modelCount: (n: number) => `（${n}）`,
  noCloudModels:
    "云端接入点无需配置模型——填好 Token 后，点画布左侧工具栏「云端」按钮管理实例 / 查看余额",
  noModels: "后台暂未配置该类型的模型（名单由后台统一维护，配好 Key 即可在节点使用）",
  pinnedTip: "后台强制启用，不可取消",
  disableTip: "停用",
  enableTip: "启用",
  noDesc: "暂无该模型介绍与参考价格，可在供应商控制台查看详情。",
  mediaGroups: ["图像", "视频", "音频"],
} as const;

export const PICKER_TEXTS = {
  cloudGroup: "云端工作流",
  pickModel: "选择模型",
  current: (name: string) => `当前模型：${name}`,
  noKey: "未配置",
  noCloudModels: "后台还没有录入云端工作流",
  cloudNote:
    "生成会直连你选中的实例（同一条工作流可跑仙宫云 / AutoDL）——在画布左侧「云端」面板选择实例；未配置平台访问令牌时到设置页填写",
  cloudRowTip: (id: string) => `${id} · 云端工作流（可跑仙宫云 / AutoDL）`,
  ungrouped: "未分组",
  required: "必填",
  random: (low: number, high: number) => `随机 ${low} ~ ${high}`,
  clamped: (value: number, bounds: string) => `已调整为 ${value}（范围 ${bounds}）`,
} as const;
