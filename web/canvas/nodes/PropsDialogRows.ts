// The rows of the node properties dialog, from the node, the file facts gathered for it and the
// catalogue's names.
import type { CanvasNode } from "../model/records";
import { formatDateTime, formatFileSize } from "./format";
import { PROPS_TEXTS } from "./mediaTexts";

export interface FileFacts {
  size?: number;
  mtime?: number;
  dims?: string;
}

export interface CatalogueNames {
  providerName: (modelId: string) => string;
  alias: (modelId: string) => string | undefined;
}

export interface PropsRow {
  key: string;
  value: string;
}

const LOCAL = "local:";
const URL_VALUE = /^(data:|https?:|blob:)/;

/** The node's current output: its first entry when a list; "" when it has none. */
export function currentOutput(node: Pick<CanvasNode, "output">): string {
  const v = Array.isArray(node.output) ? node.output[0] : node.output;
  return typeof v === "string" ? v : "";
}

/** Whether the output names a file of the project folder rather than a URL. */
export const isProjectFile = (output: string) => output !== "" && !URL_VALUE.test(output);

const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : "");

export function propsRows(node: CanvasNode, facts: FileFacts, names: CatalogueNames): PropsRow[] {
  const empty = PROPS_TEXTS.empty;
  const model = text(node.params?.model);
  const local = model.startsWith(LOCAL);
  const platform = local
    ? PROPS_TEXTS.localWorkflow
    : (model && names.providerName(model)) || empty;
  const modelName =
    (local && model.slice(LOCAL.length)) || (model && names.alias(model)) || model || empty;
  const dims = facts.dims || text(node.params?.resolution) || text(node.params?.size) || empty;
  const output = currentOutput(node);
  const fileName =
    output && !output.startsWith("data:")
      ? output.slice(output.lastIndexOf("/") + 1) || empty
      : empty;
  const time = formatDateTime(node.startedAt) || formatDateTime(facts.mtime) || empty;
  return [
    { key: PROPS_TEXTS.platform, value: platform },
    { key: PROPS_TEXTS.model, value: modelName },
    { key: PROPS_TEXTS.dims, value: dims },
    { key: PROPS_TEXTS.fileName, value: fileName },
    { key: PROPS_TEXTS.node, value: node.title || empty },
    { key: PROPS_TEXTS.time, value: time },
    { key: PROPS_TEXTS.size, value: formatFileSize(facts.size) || empty },
  ];
}

/** The parameters the last generation sent, with its time; null when it never submitted. */
export function submitRows(node: CanvasNode): PropsRow[] | null {
  const record = node.submitRecord;
  const values = Array.isArray(record?.values) ? record.values : [];
  if (values.length === 0) return null;
  return [
    ...values.map(([key, value]) => ({ key: String(key), value: String(value) })),
    { key: PROPS_TEXTS.submitTime, value: formatDateTime(record?.time) || PROPS_TEXTS.empty },
  ];
}
