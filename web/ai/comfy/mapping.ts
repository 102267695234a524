// A model's parameter mapping: which workflow node inputs take each generation value, as a
// flat node-info list (RunningHub's shape) or written straight into a workflow.
import { coerceLike, isRecord, type ApiWorkflow } from "./apiShapes";

type Rec = Record<string, unknown>;

export interface MappingTarget {
  node: string;
  field: string;
  value?: unknown;
}

export interface NodeInfo {
  nodeId: string;
  fieldName: string;
  fieldValue: string;
}

const idText = (v: unknown): string => (v === undefined || v === null ? "" : String(v));

export function mappingTargets(entry: unknown): MappingTarget[] {
  if (!isRecord(entry)) return [];
  const keep = (list: MappingTarget[]) => list.filter((t) => t.node && t.field);
  if (Array.isArray(entry.targets)) {
    return keep(
      entry.targets.filter(isRecord).map((t) => {
        const target: MappingTarget = {
          node: idText(t.node ?? t.nodeId),
          field: idText(t.field ?? t.fieldName),
        };
        if ("value" in t) target.value = t.value;
        return target;
      }),
    );
  }
  if (entry.mode === "fit" && isRecord(entry.width) && isRecord(entry.height)) {
    const w = entry.width;
    const h = entry.height;
    return keep([
      { node: idText(w.node ?? w.nodeId), field: idText(w.field) },
      { node: idText(h.node ?? h.nodeId), field: idText(h.field) },
    ]);
  }
  const node = idText(entry.node ?? entry.nodeId);
  if (node && Array.isArray(entry.fields) && entry.fields.length > 0) {
    return keep(entry.fields.map((f) => ({ node, field: idText(f) })));
  }
  const field = idText(entry.field ?? entry.fieldName);
  return keep([{ node, field }]);
}

const listKey = (entry: Rec): string => idText(entry.from ?? entry.key ?? entry.param);

export function mappingHas(mapping: unknown, key: string): boolean {
  if (Array.isArray(mapping)) return mapping.some((e) => isRecord(e) && listKey(e) === key);
  if (isRecord(mapping)) return mappingTargets(mapping[key]).length > 0;
  return false;
}

/** Every input a mapping binds `key` to, in both forms, in the order they are written. */
export function mappingTargetsOf(mapping: unknown, key: string): MappingTarget[] {
  if (isRecord(mapping)) return mappingTargets(mapping[key]);
  if (!Array.isArray(mapping)) return [];
  const out: MappingTarget[] = [];
  for (const entry of mapping) {
    if (!isRecord(entry) || listKey(entry) !== key) continue;
    const targets = mappingTargets(entry);
    if (targets.length > 0) {
      out.push(...targets);
      continue;
    }
    const dot = typeof entry.to === "string" ? entry.to.indexOf(".") : -1;
    const to =
      dot > 0 ? [(entry.to as string).slice(0, dot), (entry.to as string).slice(dot + 1)] : [];
    const node = idText(entry.nodeId ?? entry.node) || (to[0] ?? "");
    const field = idText(entry.fieldName ?? entry.field) || (to[1] ?? "");
    if (node && field) out.push({ node, field });
  }
  return out;
}

const SPLIT_RE = /[×✕xX·•*,、]/;
const NUMBER_RE = /^-?\d+(\.\d+)?$/;

export function splitValueList(value: unknown): unknown[] {
  if (Array.isArray(value)) return value;
  if (value === undefined || value === null) return [];
  // a record is one value (sent as its JSON text), never "[object Object]"
  if (isRecord(value)) return [value];
  const text = String(value).trim();
  if (!text) return [];
  const parts = text
    .split(SPLIT_RE)
    .map((p) => p.trim())
    .filter((p) => p !== "");
  if (parts.length >= 2 && parts.every((p) => NUMBER_RE.test(p))) return parts;
  return [text];
}

export const cleanNodeId = (v: unknown): string =>
  idText(v)
    .trim()
    .replace(/^node\s*/i, "")
    .trim();

function tableValue(entry: Rec, values: Rec): unknown[] | null {
  if (!isRecord(entry.map) || entry.ratioKey === undefined || entry.resolutionKey === undefined)
    return null;
  const byRatio = entry.map[idText(values[idText(entry.ratioKey)])];
  const list = isRecord(byRatio) ? byRatio[idText(values[idText(entry.resolutionKey)])] : undefined;
  return Array.isArray(list) ? list.map((v) => idText(v)) : null;
}

const PORTRAIT_RE = /^\s*(\d+)\s*:\s*(\d+)\s*$/;

function orient(key: string, list: unknown[], values: Rec): unknown[] {
  if (key !== "resolution_xy" || list.length !== 2) return list;
  const [a, b] = list.map(Number);
  if (!Number.isFinite(a) || !Number.isFinite(b) || !(a > b)) return list;
  const m = typeof values.ratio === "string" ? PORTRAIT_RE.exec(values.ratio) : null;
  return m && Number(m[2]) > Number(m[1]) ? [list[1], list[0]] : list;
}

export function buildNodeInfoList(mapping: unknown, values: Rec): NodeInfo[] {
  const out: NodeInfo[] = [];
  const add = (node: unknown, field: unknown, value: unknown) => {
    if (value === undefined || value === null) return;
    const text = typeof value === "object" ? JSON.stringify(value) : String(value);
    if (!text.trim()) return;
    const nodeId = cleanNodeId(node);
    const fieldName = idText(field).trim();
    if (!nodeId || !fieldName) return;
    out.push({ nodeId, fieldName, fieldValue: text });
  };
  const distribute = (key: string, entry: Rec, targets: MappingTarget[]) => {
    const fixedOnly = targets.every((t) => "value" in t);
    const list = orient(
      key,
      tableValue(entry, values) ?? (fixedOnly ? [] : splitValueList(values[key])),
      values,
    );
    let index = 0;
    for (const t of targets) {
      if (t.value !== undefined && t.value !== null && t.value !== "")
        add(t.node, t.field, t.value);
      else if (index < list.length) add(t.node, t.field, list[index++]);
    }
  };
  if (Array.isArray(mapping)) {
    for (const entry of mapping) {
      if (!isRecord(entry)) continue;
      const key = listKey(entry);
      const targets = mappingTargets(entry);
      if (targets.length > 0) {
        distribute(key, entry, targets);
        continue;
      }
      let node = idText(entry.nodeId ?? entry.node);
      let field = idText(entry.fieldName ?? entry.field);
      if ((!node || !field) && typeof entry.to === "string") {
        const dot = entry.to.indexOf(".");
        if (dot > 0) {
          node = node || entry.to.slice(0, dot);
          field = field || entry.to.slice(dot + 1);
        }
      }
      add(node, field, values[key]);
    }
  } else if (isRecord(mapping)) {
    for (const [key, entry] of Object.entries(mapping)) {
      if (!isRecord(entry)) continue;
      const targets = mappingTargets(entry);
      if (targets.length > 0) distribute(key, entry, targets);
    }
  }
  return out;
}

export function applyMapping(workflow: ApiWorkflow, mapping: unknown, values: Rec): ApiWorkflow {
  if (mapping === undefined || mapping === null) return workflow;
  const copy: ApiWorkflow = structuredClone(workflow);
  for (const info of buildNodeInfoList(mapping, values)) {
    const node = copy[info.nodeId];
    if (!node) {
      console.warn(`[mapped] SKIP node ${info.nodeId} 不存在`);
      continue;
    }
    if (!isRecord(node.inputs)) {
      console.warn(`[mapped] SKIP node ${info.nodeId} 无 inputs`);
      continue;
    }
    if (!Object.prototype.hasOwnProperty.call(node.inputs, info.fieldName)) {
      console.warn(
        `[mapped] SKIP node ${info.nodeId} ${node.class_type} 无 field ${info.fieldName} 现有 fields: ${Object.keys(node.inputs).join(", ")}`,
      );
      continue;
    }
    node.inputs[info.fieldName] = coerceLike(info.fieldValue, node.inputs[info.fieldName]);
  }
  return copy;
}
