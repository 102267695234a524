// The user texts of the store's group, canvas, connection and file actions.
export const GROUP_TEXTS = {
  storyboardNeedsTwo: "分镜组只收图片，至少选择 2 张图片",
  storyboardSkipped: (n: number) => `分镜组只收图片，已跳过 ${n} 个非图片节点`,
  noImageToConvert: "组内没有图片，无法转为分镜组",
  movedOut: (n: number) => `分镜组只收图片，已将 ${n} 个非图片节点移出编组`,
  onlyImages: "分镜组只收图片，视频/音频/文本不能加入",
  filesSkipped: (n: number) => `分镜组只收图片，已跳过 ${n} 个非图片文件`,
} as const;

export const CONNECT_TEXTS = {
  refused: (target: string, source: string, accepted: string) =>
    `${target}节点不能接${source}节点的连线（${target}只接受 ${accepted}）`,
  acceptedJoin: " / ",
  noCapability: (refName: string, kind: string) =>
    `当前模型不支持${refName}，无法连线；如需使用请到后台给该模型配置 ref_${kind} 参数`,
  limit: (max: number, refName: string) => `该模型最多支持 ${max} 个${refName}，已达上限`,
  cutTitle: "断开连线（Delete）",
} as const;

export const FILE_TEXTS = {
  untitled: "未命名",
  uploadFailedLog: "[upload] 素材读取/落盘失败：",
  nodeMissing: "节点不存在",
  typeMismatch: (kindName: string) => `文件类型不匹配——这个节点只接受${kindName}，请重新选择`,
  anyKindName: "素材",
  replaceTitle: "替换素材",
  storeFailed: (message: string) => `素材读取/落盘失败：${message}`,
  /** What `storeFailed` says when the failure gave no reason of its own. */
  storeUnknown: "请确认文件可读、项目目录可写后重试",
  noOutput: "素材读取失败（未得到产物）",
  unsupportedType: "不支持的文件类型",
  pictureUndecodable: "图片无法解码，文件可能已损坏",
  pictureCut: "图片文件不完整，可能在下载或复制时被截断，只能显示一部分：请重新下载或复制一份",
  /** What to turn a file of a kind the page cannot show into, by its extension. */
  convertTo: {
    heic: "HEIC 照片无法直接显示：请先转成 JPG 或 PNG 后再导入（苹果手机可在“设置 › 相机 › 格式”里选“兼容性最佳”）",
    heif: "HEIF 照片无法直接显示：请先转成 JPG 或 PNG 后再导入",
    opus: "Opus 音频无法直接使用：请先转成 MP3、M4A 或 WAV 后再导入",
  } as Readonly<Record<string, string>>,
  mediaUnreadable: "文件无法读取，可能已损坏",
  /** One line for the files an import did not take: the names, grouped by their reason. */
  notImported: (count: number, groups: string) =>
    count === 1 ? `未导入 ${groups}` : `${count} 个文件未导入：${groups}`,
  failureGroup: (names: string, reason: string) => `${names}（${reason}）`,
  moreNames: (names: string, more: number) => `${names} 等 ${more} 个`,
  nameJoin: "、",
  groupJoin: "；",
  noCanvas: "没有打开的画布",
  nothingToSplit: "节点没有可切分的图片产物",
  splitLoadLog: "[grid-split] 图片加载失败：",
  splitLoadFailed: "图片产物读取失败——文件可能已被移动/删除，或远程地址已失效",
  splitTooSmall: (w: number, h: number, rows: number, cols: number) =>
    `图片尺寸（${w}×${h}）小于切分行列数（${rows}行×${cols}列）`,
  noContext: "无法创建画布上下文",
  encodeRefused: "图片切分失败（画布读取被拒，可能为跨域图片）",
  splitStoreLog: "[grid-split] 落盘失败，降级 data URL：",
  imageTitle: "图片",
  splitGroupSuffix: " · 切分",
  pickFolderTitle: "选择导出文件夹",
  downloadLog: "[download] 产物读取/写入失败：",
  badDataUrl: "data URL 格式异常",
  httpStatus: (status: number) => `HTTP ${status}`,
  noSource: "素材无可用来源（项目未绑定目录？）",
  zipTooLarge: "[download] 导出内容超出 ZIP 格式上限（65535 个条目或 4 GiB）：",
  archivePrefix: "画布产物-",
} as const;

export const HISTORY_TEXTS = {
  leftUndo: (n: number) => `${n} 处已在别处改过（另一端或工作室），撤销时保留了现在的内容`,
  leftRedo: (n: number) => `${n} 处已在别处改过（另一端或工作室），重做时保留了现在的内容`,
} as const;

export const VIEW_ONLY_TEXTS = {
  /** Why nothing can be run, changed or saved in a version opened to look at. */
  reason: "这是另一端版本的只读查看：不能运行、修改或保存",
} as const;
