// The user texts of the canvas menus.
export const MENU_TEXTS = {
  newNode: "新建节点",
  newNodeMark: "›",
  pasteEmpty: "先复制一个节点",
  panelTitle: "添加节点",
  fromAssets: "从资产库添加",
  localUpload: "本地上传",
  deleteEdge: "删除连线",
  incompatible: (m: string, i: string) => `${m}节点不能接${i}节点的连线`,
  moreTitle: "更多操作",
  moreMark: "⋯",
  uploadLog: "[upload] 本地上传导入失败：",
} as const;

/** The kinds of file the local upload chooser offers. */
export const UPLOAD_ACCEPT = "image/*,video/*,audio/*,.mkv,.flac";
