// Log entries are exported and uploaded: secrets never enter them in the first place.
import { knownSecrets, maskSecrets, MASK } from "../secretValues";

const REDACTED = MASK;

const SECRET_KEY =
  /^(authorization|proxy-authorization|cookie|set-cookie|password|passwd|pwd|secret|client_?secret|token|access_?token|refresh_?token|id_?token|auth_?token|api_?key|apikey|x-api-key|key|ticket|relay_?ticket|captcha_?token)$/i;
const SECRET_KEY_PART =
  /(password|passwd|secret|api[-_]?key|authorization|cookie|(access|refresh|auth|session|bearer|id)[-_]?token)/i;

const TEXT_RULES: Array<[RegExp, string]> = [
  // Authorization header values, in any text
  [/\b(Bearer|Basic|Token)\s+[A-Za-z0-9\-._~+/]+=*/gi, `$1 ${REDACTED}`],
  // JSON Web Tokens
  [/\beyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]*/g, REDACTED],
  // "sk-..." style provider keys
  [/\bsk-[A-Za-z0-9_-]{8,}/g, REDACTED],
  // key=value pairs in URLs, query strings and messages
  [
    /\b(access_token|refresh_token|token|api_key|apikey|key|password|passwd|secret|ticket|authorization)=([^&\s"'#]+)/gi,
    `$1=${REDACTED}`,
  ],
  // "password": "..." style pairs inside JSON text
  [
    /("(?:[a-z_]*(?:password|secret|token|api_?key|apikey|authorization)[a-z_]*)"\s*:\s*)"(?:[^"\\]|\\.)*"/gi,
    `$1"${REDACTED}"`,
  ],
];

/** The text without the secrets held now (`secrets`, when the caller has read them already). */
export function redactText(text: string, secrets: readonly string[] = knownSecrets()): string {
  let out = maskSecrets(text, secrets);
  for (const [pattern, replacement] of TEXT_RULES) out = out.replace(pattern, replacement);
  return out;
}

function isSecretKey(key: string): boolean {
  return SECRET_KEY.test(key) || SECRET_KEY_PART.test(key);
}

// Only a guard against exhausting the call stack: real extras (workflow JSON, server answers)
// stay far below it.
const MAX_DEPTH = 1000;

/**
 * A copy of the value with secret-named fields masked and secret-looking texts rewritten.
 * An object met again below itself (a cycle) becomes "[…]"; the same object reached along
 * two paths is copied at both places.
 */
export function redactValue(value: unknown): unknown {
  const path = new WeakSet<object>();
  const secrets = knownSecrets();
  const walk = (v: unknown, depth: number): unknown => {
    if (typeof v === "string") return redactText(v, secrets);
    if (v === null || typeof v !== "object") return v;
    if (depth > MAX_DEPTH || path.has(v)) return "[…]";
    path.add(v);
    try {
      if (Array.isArray(v)) return v.map((item) => walk(item, depth + 1));
      const out: Record<string, unknown> = {};
      for (const [k, item] of Object.entries(v)) {
        out[k] =
          isSecretKey(k) && item !== null && item !== undefined && item !== ""
            ? REDACTED
            : walk(item, depth + 1);
      }
      return out;
    } finally {
      path.delete(v);
    }
  };
  return walk(value, 0);
}
