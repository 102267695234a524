/**
 * The secrets this page holds, by value: provider keys and sign-in tokens. Their shape says
 * nothing (a provider may hand out a UUID or 32 hex digits), so a pattern cannot find them in a
 * text; whatever keeps one registers where its values are read, and everything logged, kept or
 * shown is passed through `maskSecrets`.
 */
export const MASK = "***";

/** Shorter values would wipe ordinary words out of every text; no real key is this short. */
const MIN_SECRET_LENGTH = 6;

type SecretSource = () => Iterable<unknown>;

const sources = new Set<SecretSource>();

/** Registers where values are read; answers the function that takes the source back. */
export function addSecretSource(source: SecretSource): () => void {
  sources.add(source);
  return () => sources.delete(source);
}

/** Every value held now, also in its URL-encoded form, longest first. */
export function knownSecrets(): string[] {
  const found = new Set<string>();
  for (const source of sources) {
    let values: Iterable<unknown>;
    try {
      values = source();
    } catch {
      continue;
    }
    for (const value of values) {
      if (typeof value !== "string") continue;
      const text = value.trim();
      if (text.length < MIN_SECRET_LENGTH) continue;
      found.add(text);
      const encoded = encodeURIComponent(text);
      if (encoded !== text) found.add(encoded);
    }
  }
  return [...found].sort((a, b) => b.length - a.length);
}

/** The text with every held secret replaced by the mask. */
export function maskSecrets(text: string, secrets: readonly string[] = knownSecrets()): string {
  let out = text;
  for (const secret of secrets) if (out.includes(secret)) out = out.split(secret).join(MASK);
  return out;
}
