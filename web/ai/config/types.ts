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
  sub?: string | Record<string, string>;
  keyTip?: string | Record<string, string>;
  order?: Record<string, number>;
  wallet?: { balance: boolean; recharge: string; rechargeUrl?: string };
  [key: string]: unknown;
}

export interface ModelDef {
  id: string;
  provider: string;
  alias?: string;
  mediaType: "text" | "image" | "video" | "audio";
  enabled?: boolean;
  pinned?: boolean;
  params?: unknown;
  paramMapping?: unknown;
  promptDialect?: unknown;
  [key: string]: unknown;
}

export interface PricingRule {
  match: string;
  unit: "image" | "video" | "text" | "audio";
  price?: number | null;
  byRes?: Record<string, number> | null;
  currency?: "CNY" | "USD";
  note?: string;
  label?: string;
}

export interface Registry {
  version: string;
  updatedAt: string;
  providers: ProviderDef[];
  models: ModelDef[];
  fallbacks: Record<"image" | "video" | "audio", unknown[]>;
  pricingRules: PricingRule[];
  descRules: Array<{ match: string; desc: string }>;
  series?: unknown[];
  toolWorkflows?: unknown[];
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
