// Pages that other parts of the program build. The logs page is looked up at build time; a page
// that has not landed yet shows nothing, and shows itself once its module exists. The provider
// pages and their model lookup belong to the catalogue above the frame, which registers them at
// boot; until then they show nothing too.
import { lazy, Suspense, type ComponentType } from "react";

type Loader = () => Promise<Record<string, unknown>>;

function slot<P extends object>(
  loaderOf: () => Loader | undefined,
  name: string,
): ComponentType<P> {
  const Lazy = lazy(async () => {
    const load = loaderOf();
    const mod = load ? await load() : {};
    const C = mod[name] as ComponentType<P> | undefined;
    return { default: C ?? (() => null) };
  });
  return (props: P) =>
    loaderOf() ? (
      <Suspense fallback={null}>
        <Lazy {...props} />
      </Suspense>
    ) : null;
}

export interface ProviderListProps {
  kind: "text" | "media" | "cloud";
  description: string;
  providers?: unknown[];
  openProviderId?: string | null;
  onDeepLinkUsed?: () => void;
}

export interface ProviderSettings {
  /** Loads the module whose `ProviderList` draws a kind's provider page. */
  loadProviderList: Loader;
  /** The configuration registry's enabled models of a kind. */
  listModelsOfKind: (kind: string) => Array<{ provider?: string; providerId?: string }>;
}

let providerSettings: ProviderSettings | null = null;

export function registerProviderSettings(parts: ProviderSettings): void {
  providerSettings = parts;
}

const logsPage = Object.values(
  import.meta.glob<Record<string, unknown>>("../logging/LogsPage.tsx"),
)[0];

export const LogsPage = slot<object>(() => logsPage, "LogsPage");
export const ProviderList = slot<ProviderListProps>(
  () => providerSettings?.loadProviderList,
  "ProviderList",
);

/** Whether a provider has an enabled model of one of the kinds. */
export function providerHasModels(providerId: string, kinds: string[]): boolean {
  const list = providerSettings?.listModelsOfKind;
  if (!list) return false;
  return kinds.some((k) => list(k).some((m) => (m.providerId ?? m.provider) === providerId));
}
