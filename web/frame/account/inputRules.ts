// The account forms' input rules; the forms enable their buttons only while these hold.

export function isEmail(text: string): boolean {
  const t = text.trim();
  if (/\s/.test(t)) return false;
  const at = t.indexOf("@");
  if (at <= 0 || t.indexOf("@", at + 1) !== -1) return false;
  const domain = t.slice(at + 1);
  // some dot in the domain with text on both sides
  return [...domain].some((c, i) => c === "." && i > 0 && i < domain.length - 1);
}

/** Code sign-in: an e-mail, a phone number of 7 to 15 digits, or a user name of 3+ characters. */
export function isCodeAccount(text: string): boolean {
  const t = text.trim();
  return isEmail(t) || /^\d{7,15}$/.test(t) || /^[A-Za-z0-9_\-\u4e00-\u9fa5]{3,}$/.test(t);
}

/** 8 to 64 characters with at least one ASCII letter and one ASCII digit. */
export function isNewPassword(text: string): boolean {
  return text.length >= 8 && text.length <= 64 && /[A-Za-z]/.test(text) && /[0-9]/.test(text);
}

export const AVATAR_MAX_BYTES = 2_097_152;
export const CAPTCHA_MAX_LENGTH = 4;
export const NICKNAME_MAX_LENGTH = 16;
export const NICKNAME_MIN_LENGTH = 2;
