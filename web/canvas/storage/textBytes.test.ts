import { describe, expect, it } from "vitest";
import {
  encodeDoubleByte,
  encodeUtf16,
  seededBytes,
  utf8WithBom,
} from "../../tests/support/textEncodings";
import { decodeTextBytes } from "./textBytes";

const utf8 = (text: string) => new TextEncoder().encode(text);
const join = (...parts: (Uint8Array | number[])[]) => Uint8Array.from(parts.flatMap((p) => [...p]));

// A chapter as novels are kept: simplified, with full-width punctuation, quotes and a number.
const SIMPLIFIED =
  "第一章 月光下的少年\n\n他推开门，看见了海。远处的灯塔一闪一闪，像是在说着什么。" +
  "\n“你回来了？”她问。他没有回答，只是把那封信放在桌上——信封上写着 2024 年。\n";
const TRADITIONAL =
  "第一章 月光下的少年\n\n他推開門，看見了海。遠處的燈塔一閃一閃，像是在說著什麼。" +
  "\n「你回來了？」她問。他沒有回答，只是把那封信放在桌上。\n";
const CUT_UTF8 = utf8(SIMPLIFIED + "海").slice(0, -1);

describe("decodeTextBytes", () => {
  it.each([
    // Short texts, too short for any statistics of their bytes.
    ["GBK 你好", encodeDoubleByte("你好", "gbk"), "你好", "gb18030"],
    ["GBK 第一集：重生", encodeDoubleByte("第一集：重生", "gbk"), "第一集：重生", "gb18030"],
    [
      "GBK mostly ASCII",
      encodeDoubleByte("Chapter 1 第一章 他回来了", "gbk"),
      "Chapter 1 第一章 他回来了",
      "gb18030",
    ],
    ["Big5 你好", encodeDoubleByte("你好", "big5"), "你好", "big5"],
    ["Big5 第一集：重生", encodeDoubleByte("第一集：重生", "big5"), "第一集：重生", "big5"],
    [
      "Big5 mostly ASCII",
      encodeDoubleByte("Chapter 1 第一章 他回來了", "big5"),
      "Chapter 1 第一章 他回來了",
      "big5",
    ],
    // Whole texts.
    ["GBK novel", encodeDoubleByte(SIMPLIFIED, "gbk"), SIMPLIFIED, "gb18030"],
    ["Big5 novel", encodeDoubleByte(TRADITIONAL, "big5"), TRADITIONAL, "big5"],
    ["UTF-8 with a mark", utf8WithBom(SIMPLIFIED), SIMPLIFIED, "utf-8"],
    ["UTF-16 LE without a mark", encodeUtf16(SIMPLIFIED, "le", false), SIMPLIFIED, "utf-16le"],
    ["UTF-16 BE with a mark", encodeUtf16(SIMPLIFIED, "be", true), SIMPLIFIED, "utf-16be"],
    ["UTF-8 holding a real U+FFFD", utf8("坏字：\ufffd。"), "坏字：\ufffd。", "utf-8"],
  ])("reads %s whole, nothing replaced", (_kind, bytes, text, encoding) => {
    expect(decodeTextBytes(bytes)).toEqual({ text, encoding, replaced: 0 });
  });

  it.each([
    ["UTF-8 with its last character cut", CUT_UTF8, SIMPLIFIED + "\ufffd", "utf-8", 1],
    [
      "UTF-8 with a stray 0xFF",
      join(utf8("第一章 月光"), [0xff], utf8(SIMPLIFIED)),
      "第一章 月光\ufffd" + SIMPLIFIED,
      "utf-8",
      1,
    ],
    [
      "UTF-8 with three bad bytes apart",
      join(utf8(SIMPLIFIED), [0xc0], utf8(SIMPLIFIED), [0xfe], utf8(SIMPLIFIED), [0x80]),
      `${SIMPLIFIED}\ufffd${SIMPLIFIED}\ufffd${SIMPLIFIED}\ufffd`,
      "utf-8",
      3,
    ],
    [
      "GBK with one bad byte",
      join(encodeDoubleByte(SIMPLIFIED, "gbk"), [0xff], encodeDoubleByte(SIMPLIFIED, "gbk")),
      `${SIMPLIFIED}\ufffd${SIMPLIFIED}`,
      "gb18030",
      1,
    ],
    [
      "GBK with a pair cut in the middle",
      join(encodeDoubleByte(SIMPLIFIED, "gbk"), [0xb5], encodeDoubleByte(`\n${SIMPLIFIED}`, "gbk")),
      // The lone first half is replaced; the line break after it stays.
      `${SIMPLIFIED}\ufffd\n${SIMPLIFIED}`,
      "gb18030",
      1,
    ],
    [
      "Big5 with one bad byte pair",
      join(
        encodeDoubleByte(TRADITIONAL, "big5"),
        [0xa4, 0x20],
        encodeDoubleByte(TRADITIONAL, "big5"),
      ),
      `${TRADITIONAL}\ufffd ${TRADITIONAL}`,
      "big5",
      1,
    ],
    [
      "UTF-16 LE without a mark, its last byte cut",
      encodeUtf16(SIMPLIFIED, "le", false).slice(0, -1),
      SIMPLIFIED.slice(0, -1) + "\ufffd",
      "utf-16le",
      1,
    ],
    [
      "UTF-16 BE with a mark, its last byte cut",
      encodeUtf16(SIMPLIFIED, "be", true).slice(0, -1),
      SIMPLIFIED.slice(0, -1) + "\ufffd",
      "utf-16be",
      1,
    ],
    [
      "a UTF-8 mark before GBK bytes",
      join([0xef, 0xbb, 0xbf], encodeDoubleByte(SIMPLIFIED, "gbk")),
      SIMPLIFIED,
      "gb18030",
      0,
    ],
  ])("reads %s, the bad bytes replaced and counted", (_kind, bytes, text, encoding, replaced) => {
    expect(decodeTextBytes(bytes)).toEqual({ text, encoding, replaced });
  });

  it.each([
    ["random bytes", seededBytes(4096)],
    ["a PNG's start", join([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], seededBytes(512))],
    ["UTF-8 cut inside a character, then binary", join(utf8("第一章"), [0xe4, 0, 1, 2, 3])],
    [
      "a text mostly destroyed",
      join(
        utf8("第一章"),
        seededBytes(64).map((b) => b | 0x80),
      ),
    ],
  ])("refuses %s: bytes that fit no text", (_kind, bytes) => {
    expect(decodeTextBytes(bytes)).toBeNull();
  });
});
