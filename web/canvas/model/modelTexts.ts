// The user texts of the store's editing actions.
export const MODEL_TEXTS = {
  modelLacksRef: (kindName: string) => `该模型不支持${kindName}，已忽略`,
  modelLacksRefJoin: "；",
  currentModelLacks: (kindName: string) => `当前模型不支持${kindName}`,
  refLimit: (max: number, kindName: string) => `该模型最多支持 ${max} 个${kindName}，已达上限`,
  pickSelf: "不能把节点自己的产物填进自己的参考槽",
  nodeNotFound: "找不到节点",
  cannotFill: (sourceName: string, kindMediaName: string) =>
    `${sourceName}节点不能填${kindMediaName}参考槽`,
  noOutputYet: "该节点还没有产物，请先生成或上传",
  storyboardGroupName: "分镜组",
  normalGroupName: "编组",
} as const;
