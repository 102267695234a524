// The texts of the notices of the other side's kept versions, in one place.
export const CONFLICT_TEXTS = {
  title: "另一端的修改已另存",
  open: "打开为画布",
  dismiss: "知道了",
};
