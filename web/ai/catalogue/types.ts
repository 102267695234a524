export type SettingsKind = "text" | "media" | "cloud";
export type MediaType = "text" | "image" | "video" | "audio";
export type RefKind = "image" | "video" | "audio" | "text";

export interface ProviderDef {
  id: string;
  name: string;
  tag: string;
  mediaTypes: string[];
  group?: string;
  baseUrl?: string;
  proxy?: string | true;
  keyUrl?: string;
  keyLinkText?: string;
  keyLabel?: string;
  sub?: string | Partial<Record<SettingsKind, string>>;
  keyTip?: string | Partial<Record<SettingsKind, string>>;
  order?: Partial<Record<SettingsKind, number>>;
  wallet?: { balance: boolean; recharge: string; rechargeUrl?: string };
  [key: string]: unknown;
}

interface ParamOptionInput {
  label?: unknown;
  value?: unknown;
  enabled?: boolean;
  recommended?: boolean;
}

export interface ParamDef {
  key: string;
  label?: string;
  type?: string;
  options?: Array<string | ParamOptionInput>;
  def?: string | number | boolean | null;
  min?: number;
  max?: number;
  step?: number;
  show?: boolean;
  panel?: boolean;
  enabled?: boolean;
  required?: boolean;
  requiredTip?: string;
  help?: string;
  tip?: string;
  summary?: string | boolean;
  hint?: string;
  random?: boolean;
  apiField?: string;
  maxCount?: number;
  max_count?: number;
  [key: string]: unknown;
}

export interface ModelDef {
  id: string;
  provider: string;
  alias?: string;
  mediaType: MediaType;
  enabled?: boolean;
  pinned?: boolean;
  group?: string;
  desc?: string;
  promptTip?: string;
  pricing?: { unit?: string; price?: number | null; currency?: string; note?: string };
  params?: unknown;
  capabilities?: string[];
  direct?: boolean;
  workflowHash?: string;
  workflow?: string;
  workflowId?: string;
  paramMapping?: unknown;
  apiConfig?: unknown;
  refMark?: unknown;
  promptDialect?: unknown;
  optimizeEnabled?: boolean;
  optimizeNote?: string;
  [key: string]: unknown;
}

export interface PricingRule {
  match: string | RegExp;
  unit: "image" | "video" | "text" | "audio";
  price?: number | null;
  byRes?: Record<string, number> | null;
  currency?: "CNY" | "USD";
  note?: string;
  label?: string;
}

interface DescRule {
  match: string | RegExp;
  desc: string;
}

export interface SeriesDef {
  name: string;
  enabled?: boolean;
  sort?: number;
  grouped?: boolean;
}

export interface ToolWorkflowProvider {
  providerId: string;
  enabled?: boolean;
  nodeMapping?: Array<{ slot: string; node: string; field: string }>;
}

export interface ToolWorkflowDef {
  id: string;
  tool: string;
  name: string;
  enabled?: boolean;
  providers: ToolWorkflowProvider[];
}

export interface Registry {
  version: string;
  updatedAt: string;
  providers: ProviderDef[];
  models: ModelDef[];
  fallbacks: Partial<Record<"image" | "video" | "audio", ParamDef[]>>;
  pricingRules: PricingRule[];
  descRules: DescRule[];
  series?: SeriesDef[];
  toolWorkflows?: ToolWorkflowDef[];
  [key: string]: unknown;
}

export interface ConfigBundle {
  version: string;
  registry: Registry;
  paramKeys?: string[];
  helps: { version: string; items: unknown[] };
  announcements: { items: unknown[] };
  templates: { version: string; items: unknown[] };
  app: { version: string };
  [key: string]: unknown;
}

export interface ConfigStatus {
  source: "local" | "backend";
  error: string;
  at: number;
}

/** A settings row of one provider's model (also the stored form in a provider record). */
export interface ModelRow {
  id: string;
  alias: string;
  type: string;
  enabled: boolean;
  pinned: boolean;
  fromBackend: true;
  desc: string;
  group: string;
  direct: boolean;
}

/** What the settings pages and the picker show of a provider. */
export interface ProviderEntry {
  id: string;
  name: string;
  tag: string;
  sub: string;
  keyTip: string;
  baseUrl?: string;
  proxy?: string | true;
  keyUrl?: string;
  keyLinkText?: string;
  keyLabel?: string;
  group?: string;
}
