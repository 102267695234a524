// A novel as Chinese users keep it, in GBK, brought in through the workbench's 导入小说 in the
// real program: the host's open dialog is answered with its folder (the chooser completes the
// file's name), the shell hands over its bytes, the page decodes them, and the new project's
// studio starts from the novel's own text.
// A Chinese PDF whose font is not embedded reads through the CMaps compiled into the page.
// A long novel with a stray byte is read with its count of replaced characters and said to be
// cut where the studio stops keeping it; a WordPad RTF in GBK gives its Chinese text.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { after, before, describe, it } from "node:test";

import { join, kelboWindow, waitFor } from "./harness.mjs";
import { chooserBeside, openOnlyFileIn } from "./hostChooser.mjs";
import { nodeModule, pageBundle, web } from "./pageBundle.mjs";
import { readJson, startStudioSession } from "./studioSession.mjs";

const NOVEL = [
  "第一章 旧城来信",
  "",
  "雨下了整整一夜。林夏推开窗，看见巷口的路灯还亮着，像是在等一个迟到的人。",
  "“你终于回来了。”门外的人说。她没有回答，只是把那封信放在桌上——信封上写着 2009 年。",
].join("\n");

/** The text in a code page ("GBK", "BIG5"), as glibc's iconv writes it. */
function encoded(text, codePage) {
  const r = spawnSync("iconv", ["-f", "UTF-8", "-t", codePage], { input: text });
  assert.equal(r.status, 0, String(r.stderr));
  return r.stdout;
}
const gbk = (text) => encoded(text, "GBK");
const big5 = (text) => encoded(text, "BIG5");

describe("novels from outside through 导入小说 in the real program", () => {
  let studio;

  /**
   * Clicks 导入小说 and opens `file`, the only file of its folder, in the host's open dialog.
   */
  async function pickThroughImport(file) {
    const { desktop } = studio;
    const main = await kelboWindow(desktop);
    // A project made by the last import is open in the studio: back to the workbench first.
    await studio.until(
      `if (document.querySelector(".import-tile")) return true;
       document.querySelector(".tb-back")?.click();
       return false;`,
      "the workbench",
    );
    await studio.until(
      `const tile = [...document.querySelectorAll(".import-tile")].find((t) => t.textContent.includes("导入小说"));
       if (tile) tile.click();
       return !!tile;`,
      "the 导入小说 tile",
    );
    const dialog = await chooserBeside(desktop, main, /kelbo|小说|打开|Open/i);
    const shots = process.env.KELBO_E2E_SHOTS;
    await openOnlyFileIn(desktop, dialog, dirname(file), {
      shot: shots ? (name) => desktop.screenshot(join(shots, `novel-${name}.png`)) : undefined,
    });
  }

  before(async () => {
    studio = await startStudioSession();
  });
  after(() => studio?.stop());

  it("the web view's decoders read short and damaged texts, and refuse binary", async () => {
    const decoder = await pageBundle(
      `export { decodeTextBytes } from "${web("canvas/storage/textBytes")}";`,
      "KelboDecode",
    );
    const utf8 = (t) => [...Buffer.from(t)];
    const TRAD = "第一章 月光下的少年。他推開門，看見了海。遠處的燈塔一閃一閃，像是在說著什麼。";
    const SIMP = "第一章 月光下的少年。他推开门，看见了海。远处的灯塔一闪一闪，像是在说着什么。";
    const random = Array.from({ length: 2048 }, (_, i) => (i * 7919 + ((i * i) >> 3)) & 0xff);
    const table = [
      ["GBK 你好", [...gbk("你好")], { text: "你好", encoding: "gb18030", replaced: 0 }],
      ["GBK 第一集：重生", [...gbk("第一集：重生")], { text: "第一集：重生", encoding: "gb18030", replaced: 0 }],
      ["GBK mostly ASCII", [...gbk("Chapter 1 第一章 他回来了")], { text: "Chapter 1 第一章 他回来了", encoding: "gb18030", replaced: 0 }],
      ["Big5 你好", [...big5("你好")], { text: "你好", encoding: "big5", replaced: 0 }],
      ["Big5 第一集：重生", [...big5("第一集：重生")], { text: "第一集：重生", encoding: "big5", replaced: 0 }],
      ["Big5 mostly ASCII", [...big5("Chapter 1 第一章 他回來了")], { text: "Chapter 1 第一章 他回來了", encoding: "big5", replaced: 0 }],
      ["UTF-8, last character cut", utf8(SIMP + "海").slice(0, -1), { text: SIMP + "\ufffd", encoding: "utf-8", replaced: 1 }],
      ["UTF-8, a stray 0xFF", [...utf8(SIMP), 0xff, ...utf8(SIMP)], { text: `${SIMP}\ufffd${SIMP}`, encoding: "utf-8", replaced: 1 }],
      ["GBK, one bad byte", [...gbk(SIMP), 0xff, ...gbk(SIMP)], { text: `${SIMP}\ufffd${SIMP}`, encoding: "gb18030", replaced: 1 }],
      ["Big5, one bad pair", [...big5(TRAD), 0xa4, 0x20, ...big5(TRAD)], { text: `${TRAD}\ufffd ${TRAD}`, encoding: "big5", replaced: 1 }],
      ["UTF-16 LE, last byte cut", [...Buffer.from(SIMP, "utf16le")].slice(0, -1), { text: SIMP.slice(0, -1) + "\ufffd", encoding: "utf-16le", replaced: 1 }],
      ["binary", random, null],
    ];
    const read = await studio.inPage(
      `const D = new Function(args[0] + "; return KelboDecode;")();
       return args[1].map((bytes) => D.decodeTextBytes(Uint8Array.from(bytes)));`,
      decoder,
      table.map(([, bytes]) => bytes),
    );
    assert.deepEqual(
      Object.fromEntries(table.map(([kind], i) => [kind, read[i]])),
      Object.fromEntries(table.map(([kind, , want]) => [kind, want])),
    );
  });

  it("reads a Chinese PDF whose font is not embedded, through the page's CMaps", async () => {
    const { makeCjkPdf } = await nodeModule(
      `export { makeCjkPdf } from "${web("tests/support/pdfBytes")}";`,
    );
    const folder = join(studio.desktop.home, "novel-pdf");
    mkdirSync(folder, { recursive: true });
    const file = join(folder, "灯塔.pdf");
    writeFileSync(file, makeCjkPdf(["第一章灯塔", "她在灯塔下等了一整夜。"]));
    await pickThroughImport(file);
    const text = "第一章灯塔 她在灯塔下等了一整夜。";
    const shown = await studio.until(
      `const d = document.querySelector(".import-source");
       return d && d.querySelector(".dlg-file-len")?.textContent;`,
      "the import dialog",
    );
    assert.equal(shown, `约 ${text.length} 字`);
    // Left on the workbench for the next import.
    await studio.clickText(".import-source button", "取消");
    await studio.until("return !document.querySelector('.import-source')", "the dialog closed");
  });

  it("a GBK novel becomes a project whose studio starts from the novel's text", async () => {
    const { desktop } = studio;
    const folder = join(desktop.home, "novel-gbk");
    mkdirSync(folder, { recursive: true });
    const file = join(folder, "旧城来信.txt");
    const bytes = gbk(NOVEL);
    assert.notDeepEqual(bytes, Buffer.from(NOVEL), "the file is not UTF-8");
    writeFileSync(file, bytes);

    await pickThroughImport(file);
    const shown = await studio.until(
      `const d = document.querySelector(".import-source");
       return d && { name: d.querySelector(".dlg-file-name")?.textContent, length: d.querySelector(".dlg-file-len")?.textContent };`,
      "the import dialog",
    );
    assert.deepEqual(shown, { name: "旧城来信.txt", length: `约 ${NOVEL.length} 字` });
    await studio.clickText(".import-source button", "开始创作");
    await studio.until("return !document.querySelector('.import-source')", "the dialog closed");

    // The project folder lands under the documents folder, and its studio holds the novel.
    const parent = await studio.inPage("return localStorage.getItem('qelvanto:lastProjectParentDir')");
    const stored = await waitFor(() => {
      const dir = readdirSync(parent).find((d) => d.startsWith("旧城来信"));
      const source = dir && readJson(join(parent, dir, "project.json"))?.studio?.pendingSource;
      return source?.text ? source : null;
    }, "the project's pending source on disk");
    assert.deepEqual(stored, { type: "novel", text: NOVEL });
    assert.ok(!stored.text.includes("\ufffd"));
  });

  /** The project folder the last 开始创作 made, once its pending source is on disk. */
  async function storedSource(prefix) {
    const parent = await studio.inPage("return localStorage.getItem('qelvanto:lastProjectParentDir')");
    return waitFor(() => {
      const dir = readdirSync(parent).find((d) => d.startsWith(prefix));
      const source = dir && readJson(join(parent, dir, "project.json"))?.studio?.pendingSource;
      return source?.text ? source : null;
    }, "the project's pending source on disk");
  }

  it("a 12 万字 novel with a stray byte says how many characters were replaced and that it was cut", async () => {
    const folder = join(studio.desktop.home, "novel-long");
    mkdirSync(folder, { recursive: true });
    const file = join(folder, "长夜.txt");
    const head = Buffer.from("第一章 长夜\n");
    const body = Buffer.from(`${"夜色很深，灯还亮着。".repeat(12000)}`);
    writeFileSync(file, Buffer.concat([head, Buffer.from([0xff]), body]));

    await pickThroughImport(file);
    const shown = await studio.until(
      `const d = document.querySelector(".import-source");
       return d && { length: d.querySelector(".dlg-file-len")?.textContent,
                     notes: [...d.querySelectorAll("[role=note]")].map((n) => n.textContent) };`,
      "the import dialog",
    );
    assert.deepEqual(shown, {
      length: "约 12.0 万字",
      notes: ["有 1 处无法识别的字符已替换为 \ufffd", "文本超长，超出 5 万字的部分未读入"],
    });
    await studio.clickText(".import-source button", "开始创作");
    const toast = await studio.until(
      "return document.querySelector('.central-toast')?.textContent",
      "the toast of the cut",
    );
    assert.equal(toast, "文本超长，超出 5 万字的部分未读入");
    const stored = await storedSource("长夜");
    assert.equal(stored.text.length, 50000);
    assert.ok(stored.text.startsWith("第一章 长夜\n\ufffd夜色很深"));
    await studio.inPage("document.querySelector('.central-toast-close')?.click(); return true;");
    await studio.until("return !document.querySelector('.central-toast')", "the toast closed");
  });

  it("a WordPad RTF in GBK gives its Chinese text, not its markup", async () => {
    const folder = join(studio.desktop.home, "novel-rtf");
    mkdirSync(folder, { recursive: true });
    const file = join(folder, "灯下来信.rtf");
    const escaped = (text) =>
      [...gbk(text)].map((b) => (b < 0x80 ? String.fromCharCode(b) : `\\'${b.toString(16)}`)).join("");
    const lines = NOVEL.split("\n");
    const rtf =
      "{\\rtf1\\ansi\\ansicpg936\\deff0\\nouicompat\\deflang1033\\deflangfe2052" +
      `{\\fonttbl{\\f0\\fnil\\fcharset134 ${escaped("宋体")};}}\r\n` +
      "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n" +
      "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang2052 " +
      lines.map((l) => `${escaped(l)}\\par\r\n`).join("") +
      "}\r\n\u0000";
    writeFileSync(file, Buffer.from(rtf, "latin1"));

    await pickThroughImport(file);
    const shown = await studio.until(
      `const d = document.querySelector(".import-source");
       return d && d.querySelector(".dlg-file-len")?.textContent;`,
      "the import dialog",
    );
    assert.equal(shown, `约 ${NOVEL.length} 字`);
    await studio.clickText(".import-source button", "开始创作");
    const stored = await storedSource("灯下来信");
    assert.deepEqual(stored, { type: "novel", text: NOVEL });
  });
});
