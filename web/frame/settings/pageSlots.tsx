// Pages that other parts of the program build. Each is looked up at build time; a page that
// has not landed yet shows nothing, and shows itself once its module exists.
import { lazy, Suspense, type ComponentType } from "react";

type Loader = () => Promise<Record<string, unknown>>;

function slot<P extends object>(modules: Record<string, Loader>, name: string): ComponentType<P> {
  const load = Object.values(modules)[0];
  if (!load) return () => null;
  const Lazy = lazy(async () => {
    const mod = await load();
    const C = mod[name] as ComponentType<P> | undefined;
    return { default: C ?? (() => null) };
  });
  return (props: P) => (
    <Suspense fallback={null}>
      <Lazy {...props} />
    </Suspense>
  );
}

export interface ProviderListProps {
  kind: "text" | "media" | "cloud";
  description: string;
  providers?: unknown[];
  openProviderId?: string | null;
  onDeepLinkUsed?: () => void;
}

export const LogsPage = slot<object>(
  import.meta.glob<Record<string, unknown>>("../logging/LogsPage.tsx"),
  "LogsPage",
);
export const ProviderList = slot<ProviderListProps>(
  import.meta.glob<Record<string, unknown>>("../../ai/**/ProviderList.tsx"),
  "ProviderList",
);

// The configuration registry's model lookup, once it exists: answers the ids of the providers
// with an enabled model of a kind.
const registries = import.meta.glob("../../ai/**/modelRegistry.ts", { eager: true }) as Record<
  string,
  { listModelsOfKind?: (kind: string) => Array<{ provider?: string; providerId?: string }> }
>;

export function providerHasModels(providerId: string, kinds: string[]): boolean {
  const list = Object.values(registries)[0]?.listModelsOfKind;
  if (!list) return false;
  return kinds.some((k) => list(k).some((m) => (m.providerId ?? m.provider) === providerId));
}
