import { describe, expect, it, vi } from "vitest";
import { desktopPage } from "../../tests/support/storageModes";
import { makeDocx } from "../../tests/support/docFixtures";

// PDF files are read in Chromium (tests/browser/workbench.test.ts): pdf.js needs the browser's
// drawing and worker classes that node lacks.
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
    ["a.rtf", "{\\rtf1 Hello}", "{\\rtf1 Hello}"],
    ["folder.v2/剧本.log", "开场", "开场"],
  ])("reads %s as plain text, trimmed", async (name, content, text) => {
    const { read } = await withFiles({ [name]: content });
    expect(await read(name)).toBe(text);
  });

  it.each([
    ["old.doc", `不支持的格式 .doc（支持 ${LIST}）`],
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

  it("takes a Word document's raw text", async () => {
    const docx = await makeDocx(["第一章 风起", "", "他推开门，看见了海。"]);
    const { read } = await withFiles({ "novel.DOCX": docx, "empty.docx": await makeDocx([]) });
    expect(await read("novel.DOCX")).toBe("第一章 风起\n\n\n\n他推开门，看见了海。");
    await expect(read("empty.docx")).rejects.toThrow("文件里没有可读文本");
  });
});
