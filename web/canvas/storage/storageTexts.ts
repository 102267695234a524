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

export const PROJECT_FILE_INVALID = "project.json 结构无效";
export const NOT_A_PROJECT = "所选文件夹不是 Kelbo 项目（未找到 project.json）";
export const canvasConflict = (name: string, file: string) =>
  `画布「${name}」在另一端也有修改，对方的版本已另存为 ${file}`;
export const projectConflict = (file: string) =>
  `项目信息在另一端也有修改，对方的版本已另存为 ${file}`;
export const sideCopyName = (name: string) => `${name}（另一端的版本）`;
export const SIDE_COPY_UNREADABLE = (cause: string) => `无法打开另一端的版本：${cause}`;
export const folderUnwritable = (folder: string) => `项目文件夹不存在或不可写：${folder}`;
export const RESTORED_FROM_BAK = "已从备份恢复（可能缺少最近一次保存）";
export const PROJECT_UNREADABLE = "项目文件无法读取";
