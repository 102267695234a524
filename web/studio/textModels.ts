/** One usable text model: a text provider with a key and one of its models, or a cloud workflow. */
export interface TextModelEntry {
  key: string;
  providerId: string;
  providerName: string;
  modelId: string;
  alias: string;
  cloud?: true;
}

/**
 * The text models the studio can call. The studio's text calls are not connected yet, so no
 * model is usable and callers show their "configure a provider key" message.
 */
export function listTextModels(): TextModelEntry[] {
  return [];
}
