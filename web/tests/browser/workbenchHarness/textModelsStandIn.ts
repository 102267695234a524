// The text-model list of a page with one provider key set: the workbench's AI start is allowed.
import type { TextModelEntry } from "../../../studio/textModels";

export type { TextModelEntry };

export function listStudioTextModels(): TextModelEntry[] {
  return [
    {
      key: "deepseek::deepseek-chat",
      providerId: "deepseek",
      providerName: "DeepSeek",
      modelId: "deepseek-chat",
      alias: "V3",
    },
  ];
}
export const listTextModels = listStudioTextModels;
export const pickTextModel = (key?: string | null) =>
  listStudioTextModels().find((m) => m.key === key) ?? listStudioTextModels()[0];
export const pickKeyTextModel = pickTextModel;
