import { openExternal } from "../shells/openExternal";

export interface LinkRow {
  label: string;
  href: string;
  shown: string;
}

/** Rows of outside addresses, each opened in the system browser. */
export function LinkRows({ links }: { links: readonly LinkRow[] }) {
  return (
    <>
      {links.map((l) => (
        <button
          key={l.label}
          type="button"
          className="set-link-row"
          onClick={() => void openExternal(l.href)}
        >
          <span>{l.label}</span>
          <span className="set-link-value">{l.shown}</span>
          <span>↗</span>
        </button>
      ))}
    </>
  );
}
