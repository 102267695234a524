// The text models the studio can call: each model of a text provider the user holds a key for,
// then the cloud text workflows of the catalogue.
import { listModels } from "../ai/catalogue/modelRegistry";
import { pickerProviders } from "../ai/catalogue/pickerGroups";

/** One usable text model: a text provider with a key and one of its models, or a cloud workflow. */
export interface TextModelEntry {
  key: string;
  providerId: string;
  providerName: string;
  modelId: string;
  alias: string;
  cloud?: true;
}

const CLOUD_PROVIDER_ID = "__cloud__";
const CLOUD_PROVIDER_NAME = "云端工作流";

export function listStudioTextModels(): TextModelEntry[] {
  const out: TextModelEntry[] = [];
  for (const group of pickerProviders("text")) {
    if (!group.hasKey || group.kind === "cloud") continue;
    for (const m of group.models)
      out.push({
        key: `${group.providerId}::${m.id}`,
        providerId: group.providerId,
        providerName: group.providerName,
        modelId: m.id,
        alias: m.alias,
      });
  }
  for (const m of listModels("text")) {
    if (m.direct !== true || m.mediaType !== "text") continue;
    out.push({
      key: `cloud::${m.id}`,
      providerId: CLOUD_PROVIDER_ID,
      providerName: CLOUD_PROVIDER_NAME,
      modelId: m.id,
      alias: m.alias || m.id,
      cloud: true,
    });
  }
  return out;
}

/** The workbench's name for the same list. */
export const listTextModels = listStudioTextModels;

export function pickTextModel(key?: string | null): TextModelEntry | null {
  const list = listStudioTextModels();
  return list.find((m) => m.key === key) ?? list[0] ?? null;
}

export function pickKeyTextModel(key?: string | null): TextModelEntry | null {
  const list = listStudioTextModels().filter((m) => !m.cloud);
  return list.find((m) => m.key === key) ?? list[0] ?? null;
}
