import { describe, expect, it } from "vitest";
import { encodeDoubleByte } from "../../tests/support/textEncodings";
import { isRtf, rtfText } from "./rtfText";

/** The text written as RTF writes bytes of a code page: "\'xx" each. */
const hexOf = (text: string, label: "gbk" | "big5") =>
  [...encodeDoubleByte(text, label)]
    .map((b) => (b < 0x80 ? String.fromCharCode(b) : `\\'${b.toString(16).padStart(2, "0")}`))
    .join("");
const bytes = (rtf: string) => Uint8Array.from([...rtf].map((c) => c.charCodeAt(0)));

// As WordPad saves a Chinese document: the code page in the header, the font's character set.
const WORDPAD_GBK =
  "{\\rtf1\\ansi\\ansicpg936\\deff0\\nouicompat\\deflang1033\\deflangfe2052" +
  `{\\fonttbl{\\f0\\fnil\\fcharset134 ${hexOf("宋体", "gbk")};}}\r\n` +
  "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n" +
  `\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang2052 ${hexOf("第一章 风起", "gbk")}\\par\r\n` +
  `${hexOf("他推开门，看见了海。", "gbk")}\\par\r\n}\r\n\u0000`;

// As Word saves it: a Western code page, the Chinese as "\uN" with a "?" each for old readers,
// and the tables, information and pictures a reader must not show.
const WORD_UNICODE =
  "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\deff0" +
  "{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fnil\\fcharset134 SimSun;}}" +
  "{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\ql \\f0 Normal;}{\\s1 heading 1;}}" +
  "{\\info{\\title Story}{\\author Me}}{\\*\\rsidtbl \\rsid123}" +
  "\\pard\\plain\\f1 \\u31532?\\u19968?\\u31456?\\par " +
  "\\f0 Caf\\'e9 \\{one\\} \\\\ two\\line next\\tab end" +
  "{\\*\\bkmkstart a}{\\pict\\pngblip\\picw10 89504e470d0a}" +
  "{\\*\\shppict{\\pict\\emfblip 0100}}{\\nonshppict{\\pict\\wmetafile8 0100}}\\par" +
  "\\f1\\uc2 \\u20320\\'c4\\'e3\\u22909\\'ba\\'c3\\par}";

describe("rtfText", () => {
  it.each([
    ["a WordPad document in GBK", WORDPAD_GBK, "第一章 风起\n他推开门，看见了海。\n", 0],
    ["a Word document in Unicode", WORD_UNICODE, "第一章\nCafé {one} \\ two\nnext\tend\n你好\n", 0],
    [
      "a Big5 font in a Western document",
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset136 MingLiU;}}" +
        `\\f0 Title: \\f1 ${hexOf("你好", "big5")}\\par}`,
      "Title: 你好\n",
      0,
    ],
    [
      "a character set given as a code page",
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\cpg936 SimSun;}}\\deff0 " + `${hexOf("风起", "gbk")}}`,
      "风起",
      0,
    ],
    [
      "a damaged byte pair",
      `{\\rtf1\\ansi\\ansicpg936 ${hexOf("风", "gbk")}\\'ff\\'ff${hexOf("起", "gbk")}}`,
      "风\ufffd\ufffd起",
      2,
    ],
  ])("gives the text of %s", (_kind, rtf, text, replaced) => {
    expect(isRtf(bytes(rtf))).toBe(true);
    expect(rtfText(bytes(rtf))).toEqual({ text, replaced });
  });

  it("a \\binN run is skipped as bytes, braces and all", () => {
    const rtf = "{\\rtf1 A{\\pict\\bin4 {}\\x}B\\par}";
    expect(rtfText(bytes(rtf)).text).toBe("AB\n");
  });
});

describe("a damaged RTF", () => {
  it("with a control word or number far longer than any, still gives its text", () => {
    const rtf = `{\\rtf1\\ansi \\${"x".repeat(300_000)} A\\u${"1".repeat(300_000)} B\\par}`;
    expect(rtfText(bytes(rtf)).text).toBe("AB\n");
  });
});
