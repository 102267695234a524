import { describe, expect, it } from "vitest";
import { extensionOfType } from "./typeExtension";

describe("the ending of a media type", () => {
  it.each([
    ["image/jpeg", "jpg"],
    ["audio/mpeg", "mp3"],
    ["image/PNG", "png"],
    ["image/webp; q=1", "webp"],
    ["video/mp4", "mp4"],
    ["audio/x-wav", "wav"],
    ["audio/wave", "wav"],
    ["audio/x-m4a", "m4a"],
    ["video/quicktime", "mov"],
    ["", "bin"],
    ["image/", "bin"],
    ["image/../../evil", "bin"],
    ["image/svg+xml", "svg"],
    ["image/svg+evil", "bin"],
    ["image/constructor", "constructor"],
    ["image/__proto__", "bin"],
  ])("%j is stored as .%s", (type, ext) => expect(extensionOfType(type, "bin")).toBe(ext));
});
