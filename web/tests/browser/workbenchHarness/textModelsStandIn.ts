// The text-model list of a page with one provider key set: the workbench's AI start is allowed.
import type { TextModelEntry } from "../../../studio/textModels";

export type { TextModelEntry };

export function listTextModels(): TextModelEntry[] {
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
