// The texts of the store's project operations: the user's messages and the log's lines.
export const PROJECT_TEXTS = {
  unnamed: "未命名项目",
  openTitle: "打开 Kelbo 项目文件夹",
  bindTitle: "选择项目存放位置（将在其中创建项目文件夹）",
  createFailed: "创建项目失败（电脑端未响应）",
  noDesktop: "电脑未连接",
  remoteListFailed: "[storage] 远程项目列表读取失败（电脑可能未开启远程服务）：",
  remoteLoadFailed: "[storage] 远程项目加载失败：",
  loadFailed: "[storage] 项目加载失败（可能已移动/删除）：",
  deleteFailed: "[project] 磁盘目录删除失败（继续移除列表项）",
  notThisProject: "文件夹里的 project.json 不属于这个项目，未删除任何文件",
  saveFailed: "[storage] 项目保存失败",
  saveAsTitle: "另存到…（将在其中创建项目文件夹）",
  unsavedProject: (name: string) => `项目「${name || "未命名项目"}」`,
  savedNow: "已保存",
  savedElsewhere: (dir: string) => `已另存到 ${dir}`,
  savingElsewhere: (dir: string) => `正在把项目的文件另存到 ${dir}…`,
  saveElsewhereFailed: "另存失败",
  notCarried: (dir: string, names: string[]) =>
    `已另存到 ${dir}，但以下文件原文件夹里已没有，未能带过去：${
      names.length > 6 ? `${names.slice(0, 6).join("、")} 等 ${names.length} 个` : names.join("、")
    }`,
  remoteSaveFailed: "[storage] 远程保存失败",
  persistFailed: "[storage] 保存失败",
  someNotSaved: (names: string[]) => `有项目未能保存：${names.join("、")}`,
  reloadFailed: "[storage] 读取磁盘变更失败",
  copyProjectGone: "这个版本所在的项目已不在列表中",
  notSaved: (name: string, reason: string) => `${name}（${reason}）`,
};
