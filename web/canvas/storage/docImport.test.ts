import { describe, expect, it, vi } from "vitest";
import { desktopPage } from "../../tests/support/storageModes";
import { makeDocx, makeDocxWithParts, makePdf } from "../../tests/support/docFixtures";
import {
  encodeDoubleByte,
  encodeUtf16,
  seededBytes,
  utf8WithBom,
} from "../../tests/support/textEncodings";

// PDF files are read in docImportPdf.test.ts through pdf.js's build for node, and in Chromium
// through the page's own build and worker asset (tests/browser/workbench.test.ts).
// The page gets mammoth's browser build, which reads an ArrayBuffer; node would resolve its
// file-path build.
vi.mock("mammoth", async () => {
  // @ts-expect-error the browser build ships without its own declarations
  const browserBuild = await import("mammoth/mammoth.browser.js");
  return browserBuild.default;
});

const LIST = "txt / md / markdown / srt / json / csv / rtf / log / docx / pdf";
const DIR = "/home/user/docs";

async function withFiles(files: Record<string, string | Uint8Array>) {
  const shell = desktopPage();
  for (const [name, content] of Object.entries(files)) shell.disk.put(`${DIR}/${name}`, content);
  const mod = await import("./docImport");
  return { read: (name: string) => mod.readDocText(`${DIR}/${name}`), mod };
}

describe("readDocText", () => {
  it("lists the ten extensions in their order", async () => {
    const { mod } = await withFiles({});
    expect(mod.DOC_EXTENSIONS.join(" / ")).toBe(LIST);
  });

  it.each([
    ["Story.TXT", "  第一章 月光\n\n", "第一章 月光"],
    ["notes.md", "# 标题\n正文", "# 标题\n正文"],
    [
      "sub.srt",
      "1\n00:00:01,000 --> 00:00:02,000\n你好\n",
      "1\n00:00:01,000 --> 00:00:02,000\n你好",
    ],
    ["a.rtf", "{\\rtf1 Hello}", "Hello"],
    ["plain.rtf", "不是 RTF 的文本", "不是 RTF 的文本"],
    ["folder.v2/剧本.log", "开场", "开场"],
  ])("reads %s as plain text, trimmed", async (name, content, text) => {
    const { read } = await withFiles({ [name]: content });
    expect(await read(name)).toBe(text);
  });

  it.each([
    [
      "old.doc",
      `不支持的格式 .doc（支持 ${LIST}）：这是旧版 Word 文档，请在 Word 或 WPS 里打开，另存为 .docx 后再导入`,
    ],
    ["README", `不支持的格式 .未知（支持 ${LIST}）`],
    ["dots.", `不支持的格式 .未知（支持 ${LIST}）`],
  ])("refuses %s with the supported list", async (name, message) => {
    const { read } = await withFiles({ [name]: "x" });
    await expect(read(name)).rejects.toThrow(message);
  });

  it("fails on a text file of blanks and line breaks, and passes read errors through", async () => {
    const { read } = await withFiles({ "blank.txt": "  \n\t\n  " });
    await expect(read("blank.txt")).rejects.toThrow("文件里没有可读文本");
    await expect(read("missing.txt")).rejects.toThrow(/No such file/);
  });

  // A chapter as novels are kept: simplified, with full-width punctuation, quotes and a blank.
  const SIMPLIFIED =
    "第一章 月光下的少年\n\n他推开门，看见了海。远处的灯塔一闪一闪，像是在说着什么。" +
    "\n“你回来了？”她问。他没有回答，只是把那封信放在桌上——信封上写着 2024 年。\n";
  const TRADITIONAL =
    "第一章 月光下的少年\n\n他推開門，看見了海。遠處的燈塔一閃一閃，像是在說著什麼。" +
    "\n「你回來了？」她問。他沒有回答，只是把那封信放在桌上。\n";
  const NOT_TEXT =
    "文件内容不是文本：它的字节在 UTF-8、UTF-16、GBK/GB18030、Big5 等编码里都读不成文字，" +
    "可能是其他类型的文件或已严重损坏；请确认选对了文件";

  it.each([
    ["GBK", "gbk.txt", encodeDoubleByte(SIMPLIFIED, "gbk"), SIMPLIFIED],
    [
      "GB18030 with a four-byte character",
      "gb18030.txt",
      encodeDoubleByte(SIMPLIFIED + "\u{20000}。", "gb18030"),
      SIMPLIFIED + "\u{20000}。",
    ],
    ["Big5", "big5.txt", encodeDoubleByte(TRADITIONAL, "big5"), TRADITIONAL],
    ["UTF-16 LE with BOM", "le-bom.txt", encodeUtf16(SIMPLIFIED, "le", true), SIMPLIFIED],
    ["UTF-16 BE with BOM", "be-bom.txt", encodeUtf16(SIMPLIFIED, "be", true), SIMPLIFIED],
    ["UTF-16 LE without BOM", "le.txt", encodeUtf16(SIMPLIFIED, "le", false), SIMPLIFIED],
    ["UTF-16 BE without BOM", "be.txt", encodeUtf16(SIMPLIFIED, "be", false), SIMPLIFIED],
    ["UTF-8 with BOM", "bom.md", utf8WithBom(SIMPLIFIED), SIMPLIFIED],
    [
      "Big5 subtitles",
      "sub.srt",
      encodeDoubleByte(`1\n00:00:01,000 --> 00:00:02,000\n${TRADITIONAL}`, "big5"),
      `1\n00:00:01,000 --> 00:00:02,000\n${TRADITIONAL}`,
    ],
  ])("decodes %s to the original text", async (_kind, name, bytes, original) => {
    const { read } = await withFiles({ [name]: bytes });
    const text = await read(name);
    expect(text).toBe(original.trim());
    expect(text).not.toContain("\ufffd");
  });

  it.each([
    ["random bytes", seededBytes(4096)],
    [
      "UTF-8 cut inside a character, then binary",
      Uint8Array.from([...new TextEncoder().encode("第一章"), 0xe4, 0x00, 0x01, 0x02, 0x03]),
    ],
  ])("refuses %s as no text", async (_kind, bytes) => {
    const { read } = await withFiles({ "odd.txt": bytes });
    await expect(read("odd.txt")).rejects.toThrow(NOT_TEXT);
  });

  it.each([
    ["a UTF-8 novel with a stray byte", "a.txt", [0xff], "有 1 处无法识别的字符已替换为 \ufffd"],
    ["a clean one", "b.txt", [], null],
  ])("reads %s and says how many characters were replaced", async (_k, name, stray, note) => {
    const bytes = Uint8Array.from([...new TextEncoder().encode(SIMPLIFIED), ...stray]);
    const { mod } = await withFiles({ [name]: bytes });
    const read = await mod.readDocument(`${DIR}/${name}`);
    expect(read.text).toBe((SIMPLIFIED + (note ? "\ufffd" : "")).trim());
    expect(read.notes).toEqual(note ? [note] : []);
  });

  it("reads an RTF file's text in its code page, not its markup", async () => {
    const gbk = [...encodeDoubleByte("第一章 风起", "gbk")]
      .map((b) => (b < 0x80 ? String.fromCharCode(b) : `\\'${b.toString(16)}`))
      .join("");
    const rtf = `{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0 ${gbk}\\par}`;
    const { read } = await withFiles({ "novel.RTF": rtf });
    expect(await read("novel.RTF")).toBe("第一章 风起");
  });

  it.each([
    [
      "a PDF named .docx",
      "story.docx",
      async () => makePdf([{ lines: ["x"] }]),
      "这个文件其实是 PDF，不是 Word 文档：请把扩展名改为 .pdf 后再导入",
    ],
    [
      "a cut Word document",
      "cut.docx",
      async () => (await makeDocx(["第一章 风起"])).slice(0, 200),
      "Word 文件已损坏或不完整：请在 Word 里打开并重新保存后再导入",
    ],
    [
      "an old .doc renamed",
      "old.docx",
      async () => Uint8Array.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]),
      "这不是 Word（.docx）文件：旧版 .doc 或其他格式请在 Word 里另存为 .docx 后再导入",
    ],
    [
      "a Word document named .pdf",
      "story.pdf",
      () => makeDocx(["第一章"]),
      "这个文件其实是 Word 文档，不是 PDF：请把扩展名改为 .docx 后再导入",
    ],
    [
      "a picture named .pdf",
      "scan.pdf",
      async () => Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a]),
      "这不是 PDF 文件：请确认文件类型，把扩展名改对后再导入",
    ],
  ])("%s is refused in Chinese with what to do", async (_kind, name, make, message) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { read } = await withFiles({ [name]: await make() });
    await expect(read(name)).rejects.toThrow(message);
  });

  it("takes a Word document's raw text", async () => {
    const docx = await makeDocx(["第一章 风起", "", "他推开门，看见了海。"]);
    const { read } = await withFiles({ "novel.DOCX": docx, "empty.docx": await makeDocx([]) });
    expect(await read("novel.DOCX")).toBe("第一章 风起\n\n\n\n他推开门，看见了海。");
    await expect(read("empty.docx")).rejects.toThrow("文件里没有可读文本");
  });

  it("brings a Word document's footnotes along at the end, and counts the pictures left out", async () => {
    const docx = await makeDocxWithParts(
      ["第一章 风起[1]", "[图]他推开门[2]，看见了海。[图]"],
      ["旧城在今天的河北。", "海 & 天 <同色>。"],
    );
    const plain = await makeDocx(["没有脚注"]);
    const { mod } = await withFiles({ "notes.docx": docx, "plain.docx": plain });
    expect(await mod.readDocument(`${DIR}/notes.docx`)).toEqual({
      text: "第一章 风起\n\n他推开门，看见了海。\n\n注释\n[1] 旧城在今天的河北。\n[2] 海 & 天 <同色>。",
      notes: ["Word 文件里的 2 张图片未导入（只导入文字）"],
    });
    expect(await mod.readDocument(`${DIR}/plain.docx`)).toEqual({ text: "没有脚注", notes: [] });
  });
});
