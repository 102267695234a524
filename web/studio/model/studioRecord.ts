// The project's studio record. The canvas side creates, stores and hands it over without
// reading it; the production studio fills in its fields, defaults and repair here, so that
// every maker and loader keeps calling these two functions.

/** The studio's state of one project, opaque outside the studio. */
export type Studio = Record<string, unknown>;

function isRecord(value: unknown): value is Studio {
  return !!value && typeof value === "object" && !Array.isArray(value);
}

/** A new studio record with its defaults. */
export function defaultStudio(): Studio {
  return {};
}

/**
 * A complete, repaired studio record. Until the studio defines its fields, a stored object is
 * kept whole (and as the same object) so that no studio data is ever lost on a load; anything
 * else gives a new record.
 */
export function normalizeStudio(stored: unknown): Studio {
  return isRecord(stored) ? stored : defaultStudio();
}
