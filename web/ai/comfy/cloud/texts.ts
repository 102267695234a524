// What the cloud instance panel and instance creation show, in one place.

// Configuration: AutoDL's hosted-workflow gateway, and Xiangongyun's home page.
const AUTODL_GATEWAY_DOMAIN = "api.autodl.com";
export const XGY_HOME_URL = "https://www.xiangongyun.com";
// Configuration: AutoDL's recharge page (as in the built-in catalogue).
export const AUTODL_RECHARGE_URL = "https://www.autodl.com/console/cost";

const G = AUTODL_GATEWAY_DOMAIN;

export const CLOUD_HELP: Record<string, string[]> = {
  "autodl-cloud": [
    `生成路径有两条：官方模型（H3 等）走 ${G} 网关，不经过你的实例，无需任何选择`,
    "「我的工作流」可直连你自己的实例调试：运行中的实例点「设为生成实例」加入生成池——可多选几台、甚至和仙宫云的机器混编，任务轮询分发、单机失败自动换机",
    "直连地址自动从实例详情拿（镜像需把 ComfyUI 暴露在 6006 等端口，应用市场镜像默认如此）；入池自动探活，⋯ 菜单可手动探活/释放显存",
    `仅显示「容器实例 Pro」和 ${G}「应用实例」；控制台常规租用的普通实例无官方 API，看不到`,
    "开机即按小时计费；余额与充值点头部的余额徽章（跳 AutoDL 官网，充值无 API）",
  ],
  xinggongyun: [
    "生成路径：直连你实例的 ComfyUI——先「设为生成实例」加入生成池（可多选几台并行跑、也可和 AutoDL 的机器混编；显示「生成中」的都在池里，再点一次移出）",
    // the loop runs every 500 ms; its limit is the one chosen in the picker
    "「新建实例」按机型创建：有货立即创建，无货可排队抢机（0.5 秒一轮、最长 30 分钟）；创建成功自动加入生成池并探活",
    "实例地址按公式自动拼，无需手填；入池自动探活，⋯ 菜单可手动探活/释放显存/销毁",
    "关机即释放 GPU、停止算力计费；销毁不可恢复，需二次确认",
    '镜像启动命令必须带 --listen 0.0.0.0 --enable-cors-header "*"，否则画布连不上',
  ],
};

const STATUS_LABELS: Record<string, string> = { running: "运行中", off: "已关机" };
export const statusLabel = (s: string) => STATUS_LABELS[s] ?? "状态未知";

export const PANEL_TEXTS = {
  title: "云端实例",
  poolTitle: "弹性部署：生成任务在这些机器间轮询分发，单机失败自动换机",
  poolBadge: (n: number) => `弹性部署 ×${n}`,
  recharge: "充值",
  home: "官网",
  refreshTitle: "刷新全部平台实例列表",
  genTag: "生成",
  noKey: "未配置",
  running: (n: number) => `${n} 台运行中`,
  loading: "加载中…",
  noneRunning: "无运行中",
  helpTitle: "这个平台怎么玩？",
  soon: (name: string) => `${name || "该平台"}即将接入`,
  balance: (n: number) => `余额 ¥${n.toFixed(2)}`,
  voucher: (n: number) => `代金券 ¥${n.toFixed(2)}`,
  adlBalanceTitle: "AutoDL 余额（点击前往官网充值，充值无 API，仅网页入口）",
  xgyBalanceTitle: "仙宫云余额（点击前往仙宫云官网充值）",
  adlEmptyTitle: "尚未配置 AutoDL Token",
  adlEmptyText: "到 AutoDL 控制台「设置 → 开发者 Token」生成后，粘贴进设置页的 AutoDL 云端条目",
  xgyEmptyTitle: "尚未配置仙宫云访问令牌",
  xgyEmptyText:
    "到仙宫云控制台生成「访问令牌」后，粘贴进设置页的仙宫云条目——画布会自动列出你的实例并拼出直连地址",
  goSettings: "去设置填写",
  listLoading: "正在拉取实例列表…",
  listFailed: "实例列表拉取失败",
  adlEmptyList: `账号下暂无可管理的实例——面板覆盖「容器实例 Pro」和 ${G}「应用实例」两类； 控制台常规租用的普通容器实例无官方 API，不会出现在这里（不影响在网页端发布工作流）`,
  adlFoot: `开机即产生算力计费；官方模型走 ${G} 网关（与实例无关），「我的工作流」可设为生成实例直连调试`,
  xgyEmptyList: "账号下暂无实例——点上方「新建实例」按机型创建，或到仙宫云控制台租用",
  xgyFoot: "关机即释放 GPU 并停止算力计费；销毁会清除实例内数据（⋯ 菜单，需二次确认）",
  unnamed: "未命名实例",
  powerOff: "关机",
  powerOn: "开机",
  busy: "处理中…",
  refresh: "刷新",
  refreshTip: "状态未识别，点刷新重试",
  inPool: "生成中",
  inPoolTitle: "在生成池中——任务轮询打到池内机器，点击移出",
  addPool: "设为生成实例",
  probe: "探活",
  probeTipOff: "仅运行中且已知直连地址的机器可探活",
  free: "释放显存",
  freeTip: "卸载已驻留的模型，释放显存/内存（不影响生成中的任务勿点）",
  freeTipOffAdl: "仅运行中且已知直连地址的机器可释放",
  freeTipOffXgy: "仅运行中的机器可释放",
  destroy: "销毁",
  destroyTip: "销毁后实例与实例内数据都不可恢复",
  probing: "探测中…",
  probeOk: "ComfyUI 可直连，可以用来生成",
  probeFailed: "探活失败",
  freeing: "正在释放显存…",
  freeOk: "显存/内存已释放（下次生成重新加载模型，首张图稍慢属正常）",
  freeFailed: "释放失败",
  powerFailed: (on: boolean) => (on ? "开机失败" : "关机失败"),
};

export const CREATE_TEXTS = {
  newInstance: "新建实例",
  backToList: "返回实例列表",
  gpuLoading: "正在拉取机型库存…",
  gpuFailed: "机型列表拉取失败",
  gpuMeta: (mem: number, price: number) => `${mem}G · ¥${price.toFixed(2)}/时`,
  stock: (n: number) => (n > 0 ? `可用 ${n}` : "无货"),
  limitLabel: "抢机上限",
  minutes: (n: number) => `${n} 分钟`,
  stop: "停止",
  createNow: "立即创建",
  grab: "排队抢机",
  noStock: "所选机型当前无货——可点「排队抢机」自动等库存",
  creating: "正在创建实例…",
  createFailed: "创建失败",
  stopped: "已停止",
  grabbing: "抢机中…",
  grabWaited: (waited: string, limit: number) => `抢机中 · 已等待 ${waited} / 上限 ${limit} 分钟`,
  grabStopped: "已停止抢机",
  grabFailed: "抢机失败",
  deploying: "部署中…",
  deployingAt: (p: number) => `部署中 ${p}%`,
  ready: "实例已就绪，已加入生成池",
  destroyWarning:
    "关机后，实例销毁后停止计费，实例内数据将被清除，且无法恢复。请确认是否已将重要数据储存为镜像、保存至云储存或其他位置。",
  destroyFailed: "销毁失败",
};
