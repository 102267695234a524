// The storage layer's user texts, in one place.

export const UNNAMED_PROJECT = "未命名项目";
export const FIRST_CANVAS_NAME = "画布 1";
export const DEFAULT_CANVAS_NAME = "画布";
export const UNNAMED_GROUP = "未命名组";

export const REMOTE_NOT_READY = "远程数据通道未就绪（未连接电脑）";
export const REMOTE_NO_RENAME = "远程模式不支持重命名";
export const REMOTE_NO_COPY = "远程模式不支持复制文件";
export const LINK_FAILED = "请求失败";

export const badRemotePath = (path: string) => `远程路径不合法：${path}`;
export const badProjectPath = (rel: string) => `项目内路径不合法：${rel}`;
export const readFailed = (status: number, path: string) => `读取失败（HTTP ${status}）：${path}`;
export const writeFailed = (status: number, path: string) => `写入失败（HTTP ${status}）：${path}`;
export const listFailed = (status: number, path: string) => `列目录失败（HTTP ${status}）：${path}`;
export const mkdirFailed = (status: number, path: string) =>
  `建目录失败（HTTP ${status}）：${path}`;
export const removeFailed = (status: number, path: string) => `删除失败（HTTP ${status}）：${path}`;

export const notTextKept = (file: string, n: number, copy: string) =>
  `文件「${file}」里有 ${n} 处字节不是文字（不是 UTF-8 编码，可能被其他程序改过），已显示为 \ufffd；` +
  `原文件已原样另存为「${copy}」，保存后这些位置会写成 \ufffd`;
export const notTextUnkept = (file: string, n: number, reason: string) =>
  `文件「${file}」里有 ${n} 处字节不是文字（不是 UTF-8 编码，可能被其他程序改过），已显示为 \ufffd；` +
  `原文件没能原样另存（${reason}），保存后这些位置会写成 \ufffd：要留住原来的字节，请先在项目文件夹里自己复制一份这个文件再保存`;

export const PROJECT_FILE_INVALID = "project.json 结构无效";
export const NOT_A_PROJECT = "所选文件夹不是 Kelbo 项目（未找到 project.json）";
export const canvasConflict = (name: string, file: string) =>
  `画布「${name}」在另一端也有修改，对方的版本已另存为 ${file}`;
export const sideCopyName = (name: string) => `${name}（另一端的版本）`;
export const SIDE_COPY_UNREADABLE = (cause: string) => `无法打开另一端的版本：${cause}`;
/** The file is there but cannot be read now: it is kept as it is, and this save stops. */
export const unreadableKept = (path: string, cause: string) =>
  `${path} 已被改动，但现在读不出来（${cause}），为免覆盖其中的内容，本次未保存这个文件`;
/** Why a save failed, by its cause; the project folder gone is never made again. */
export const SAVE_FAILURE_TEXTS = {
  folderGone: "项目文件夹不存在（可能已被移动或删除），未保存",
  /** On the desktop, which can save the project elsewhere. */
  folderGoneAt: (folder: string) =>
    `项目文件夹不存在（可能已被移动或删除），未保存：${folder}。可用「另存到…」把项目保存到别处`,
  diskFull: "磁盘空间已满，未能保存",
  readOnly: "磁盘是只读的，未能保存",
  noPermission: "没有写入权限，未能保存",
  computerAway: "连不上电脑（电脑可能未开启或网络已断开），未能保存",
  other: (raw: string) => `保存失败（${raw || "未知原因"}）`,
};
/** The folder at the project's path holds another project: nothing was written there. */
export const folderHoldsAnother = (folder: string) =>
  `项目文件夹里现在是另一个项目，未保存，也没有改动那个项目：${folder}。可用「另存到…」把这个项目保存到别处`;
/** The same, told on the phone, which cannot save elsewhere. */
export const FOLDER_HOLDS_ANOTHER_ON_PHONE =
  "电脑上这个项目的文件夹里现在是另一个项目，未保存，也没有改动那个项目。请在电脑上把项目文件夹放回原处";
export const RESTORED_FROM_BAK = "已从备份恢复（可能缺少最近一次保存）";

// The parts of a project file, as a notice names those changed on both sides.
export const STUDIO_PART_LABELS = {
  episode: (title: string) => `剧集「${title || "未命名"}」`,
  character: (name: string) => `角色「${name || "未命名"}」`,
  scene: (name: string) => `场景「${name || "未命名"}」`,
  prop: (name: string) => `道具「${name || "未命名"}」`,
  voice: (name: string) => `音色「${name || "未命名"}」`,
  shot: (index: number) => `第 ${index} 镜`,
  settings: "项目设置",
  part: (key: string) => STUDIO_PARTS[key] ?? "工作室设置",
};
const STUDIO_PARTS: Record<string, string> = {
  stepDone: "步骤进度",
  creativeStep: "创意步骤",
  creativeDraft: "创意草稿",
  proposal: "创意方案",
  setting: "故事设定",
  outline: "大纲",
  featureModelPrefs: "模型偏好",
  studioSettings: "工作室规则",
  pendingSource: "待处理素材",
  pipelineNodes: "画布联动",
  pipelineOrigin: "画布联动",
  keptReplies: "未取用的 AI 结果",
};
export const canvasPart = (name: string) => `画布「${name || "未命名"}」`;
export const PROJECT_PART_LABELS: Record<string, string> = {
  name: "项目名称",
  createdAt: "创建时间",
  folders: "画布文件夹",
  favorites: "收藏",
  assetCategories: "素材分类",
};
/** The project file changed on both sides: which parts, and where the other side's file is. */
export const projectPartsConflict = (parts: string[], file: string) => {
  const shown =
    parts.length > 3 ? `${parts.slice(0, 3).join("、")} 等 ${parts.length} 处` : parts.join("、");
  return `${shown || "项目信息"}两端都改过，这边的修改已保留；另一端的版本另存为 ${file}，可打开查看或恢复`;
};
/** "恢复此版本" of a copy whose named parts are known: which were taken from it. */
export const restoredParts = (parts: string[]) =>
  `已恢复另一端版本中的：${parts.join("、")}；其余内容保留这一端的`;
export const saveRaced = (path: string) => `另一端正在不停写入，这次未能保存：${path}`;
/** A side copy the other side kept of this side's version, found by the next look. */
export const canvasCopyFound = (name: string, file: string) =>
  `画布「${name}」两端都改过，另一端保存时把这边的一版另存为 ${file}`;
export const projectCopyFound = (file: string) =>
  `项目信息两端都改过，另一端保存时把这边的一版另存为 ${file}，可打开查看或恢复`;
