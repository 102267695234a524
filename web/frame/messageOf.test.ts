import { describe, expect, it } from "vitest";
import { messageOf } from "./messageOf";

describe("the text of a thrown value", () => {
  it.each([
    ["an error", new Error("磁盘已满"), "磁盘已满"],
    ["an error without a message", new Error(""), "回退"],
    ["a server's answer that carries a message", { message: "令牌无效", code: 401 }, "令牌无效"],
    ["a thrown text", "超时", "超时"],
    ["an empty text", "", "回退"],
    ["nothing", undefined, "回退"],
    ["a number", 42, "回退"],
  ])("%s", (_, error, text) => expect(messageOf(error, "回退")).toBe(text));

  it("falls back on an empty line when no fallback is given", () => {
    expect(messageOf(null)).toBe("");
  });
});
