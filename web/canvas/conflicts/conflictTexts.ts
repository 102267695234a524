// The texts of the notices of the other side's kept versions, in one place.
export const CONFLICT_TEXTS = {
  title: "另一端的修改已另存",
  open: "打开为画布",
  dismiss: "知道了",
  look: "打开查看",
  restore: "恢复此版本",
  restoreAsk:
    "用另一端的这个版本替换当前的项目信息和工作室内容（剧集、角色、场景、道具、音色、分镜与设置）？画布不受影响。",
  restoreWarning: "当前这一端的项目信息将被替换。",
  restoreConfirm: "恢复",
  restoreNamedAsk: (parts: string[]) =>
    `用另一端的版本替换这些内容：${parts.join("、")}？其余内容和画布保留这一端的。`,
  restoreNamedWarning: "这些内容在这一端的修改将被替换。",
  viewOnly: "正在查看另一端的版本：只读，修改不会保存",
  close: "关闭",
};
