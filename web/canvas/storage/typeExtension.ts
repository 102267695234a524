// The file ending a media type is stored or sent under. Only letters and digits ever make an
// ending, so a type from outside (a data URL, a server's answer) can never reach into a path.
// The usual ending of sub-types whose name is not their ending ("x-" ones read without it).
const SHORT_FORM: Readonly<Record<string, string>> = {
  jpeg: "jpg",
  mpeg: "mp3",
  wave: "wav",
  quicktime: "mov",
  matroska: "mkv",
  "svg+xml": "svg",
};

export function extensionOfType(type: string, fallback: string): string {
  const slash = type.indexOf("/");
  const full =
    slash < 0
      ? ""
      : type
          .slice(slash + 1)
          .split(";")[0]
          .trim()
          .toLowerCase();
  const sub = full.replace(/^x-/, "");
  if (Object.hasOwn(SHORT_FORM, sub)) return SHORT_FORM[sub];
  return /^[a-z0-9]+$/.test(sub) ? sub : fallback;
}
