// What the cloud host clients, the cloud panel and instance creation tell the user, in one place.

const powerWord = (on: boolean) => (on ? "开机" : "关机");

export const XGY_TEXTS = {
  tokenList: "仙宫云访问令牌无效或无权限——到控制台生成「访问令牌」后填进 设置 → 云端接口 → 仙宫云",
  token: "仙宫云访问令牌无效或无权限",
  listFailed: (status: number) => `实例列表拉取失败（HTTP ${status}）`,
  listFallback: "实例列表拉取失败",
  powerStatus: (on: boolean, status: number) => `${powerWord(on)}失败（HTTP ${status}）`,
  powerFallback: (on: boolean) => `${powerWord(on)}失败`,
  gpusFailed: (msg: string, status: number) =>
    `机型列表拉取失败${msg ? `：${msg}` : `（HTTP ${status}）`}`,
  deployStatus: (status: number) => `创建实例失败（HTTP ${status}）`,
  deployFallback: "创建实例失败",
  deployNoAnswer: "创建实例失败（创建接口无响应）",
  deployNoId: "创建接口未返回实例 ID",
  detailFailed: (msg: string, status: number) =>
    `实例详情拉取失败${msg ? `：${msg}` : `（HTTP ${status}）`}`,
  destroyStatus: (status: number) => `销毁失败（HTTP ${status}）`,
  destroyFallback: "销毁失败",
  destroyed: "实例已被销毁，创建失败",
  endState: (state: string) => `实例创建失败（当前状态：${state}）——通常是库存被抢光，可重新抢机`,
  startTimeout: (minutes: number) =>
    `实例启动超时（${minutes} 分钟仍未运行）——请到仙宫云控制台查看状态`,
  noModels: "请先选择机型",
  grabLimit: (minutes: number, last: string) =>
    `抢机到达 ${minutes} 分钟上限${last ? `：${last}` : "：所选机型一直无货"}`,
};

export const AUTODL_TEXTS = {
  noToken: "未配置 AutoDL 开发者 Token（设置 → 云端接口 → AutoDL 云端）",
  listAuth:
    "AutoDL Token 无效或无实例 API 权限（开发者 Token 在控制台「设置 → 开发者 Token」生成；注意令牌分组）",
  listFailed: (status: number) => `实例列表拉取失败（HTTP ${status}）`,
  listFallback: "实例列表返回异常",
  powerStatus: (on: boolean, status: number) => `实例${powerWord(on)}请求失败（HTTP ${status}）`,
  powerFallback: (on: boolean) => `实例${powerWord(on)}返回异常`,
  snapshotStatus: (status: number) => `实例详情拉取失败（HTTP ${status}）`,
  snapshotFallback: "实例详情返回异常",
  noService: (label: string) =>
    `实例「${label}」没有公网服务地址——镜像需把 ComfyUI 暴露在 6006 等端口（AutoDL 应用市场镜像默认如此）`,
  balanceStatus: (status: number) => `余额查询失败（HTTP ${status}）`,
  balanceFallback: "余额返回异常",
};

export const POOL_HOST_TEXTS = {
  xgyAllOff: "仙宫云实例都处于关机状态——请到云端面板（或仙宫云控制台）开机后再生成",
  autodlAllOff: "AutoDL 实例都处于关机状态——请到云端面板（或 AutoDL 控制台）开机后再生成",
};
