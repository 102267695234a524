// The file ending a media type is stored or sent under. Only letters and digits ever make an
// ending, so a type from outside (a data URL, a server's answer) can never reach into a path.
const SHORT_FORM: Readonly<Record<string, string>> = { jpeg: "jpg", mpeg: "mp3" };

export function extensionOfType(type: string, fallback: string): string {
  const slash = type.indexOf("/");
  const sub =
    slash < 0
      ? ""
      : type
          .slice(slash + 1)
          .split(";")[0]
          .trim()
          .toLowerCase();
  if (!/^[a-z0-9]+$/.test(sub)) return fallback;
  return SHORT_FORM[sub] ?? sub;
}
