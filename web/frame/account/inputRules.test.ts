// @vitest-environment node
import { describe, expect, it } from "vitest";
import { isCodeAccount, isEmail, isNewPassword } from "./inputRules";

describe("input rules", () => {
  it.each([
    ["a@b.cn", true],
    [" a@b.cn ", true],
    ["a.b@mail.example.com", true],
    ["a@b", false],
    ["@b.cn", false],
    ["a@.cn", false],
    ["a@b.", false],
    ["a@@b.cn", false],
    ["a@b@c.cn", false],
    ["a b@c.cn", false],
    ["", false],
  ])("e-mail %j -> %s", (text, want) => expect(isEmail(text)).toBe(want));

  it.each([
    ["abc", true],
    ["ab", false],
    ["1234567", true],
    ["123", true],
    ["12", false],
    ["a@b.cn", true],
    ["a@bcn", false],
    ["张三丰", true],
    ["ab!", false],
    ["user_name-1", true],
  ])("code account %j -> %s", (text, want) => expect(isCodeAccount(text)).toBe(want));

  it.each([
    ["abcdefgh", false],
    ["12345678", false],
    ["abcdefg1", true],
    ["a1", false],
    [`a${"1".repeat(63)}`, true],
    [`a${"1".repeat(64)}`, false],
  ])("new password %j -> %s", (text, want) => expect(isNewPassword(text)).toBe(want));
});
