import type { ProviderEntry } from "../catalogue/types";

const TAG_CLASS: Record<string, string> = { 官方: "official", 云端: "cloud" };

/** The provider's tile, name with its tag, and subtitle: as in the list row and the dialog title. */
export function ProviderHead({ provider }: { provider: ProviderEntry }) {
  return (
    <>
      <span className={`prov-tile ${provider.id}`}>{Array.from(provider.name ?? "")[0] ?? ""}</span>
      <span className="prov-text">
        <span className="prov-name">
          {provider.name}
          {provider.tag ? (
            <span className={`prov-tag ${TAG_CLASS[provider.tag] ?? "third"}`}>{provider.tag}</span>
          ) : null}
        </span>
        <span className="prov-sub">{provider.sub}</span>
      </span>
    </>
  );
}
