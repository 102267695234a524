// @vitest-environment node
import { describe, expect, it } from "vitest";
import { isSafeRelativePath, joinPath, normPath, projectPath, sanitizeDirName } from "./paths";

describe("path module", () => {
  it.each([
    ["C:\\Users\\me\\Projects\\", "C:/Users/me/Projects"],
    ["a//b/./../c/", "a//b/./../c"],
    [null, ""],
    [undefined, ""],
  ])("normPath(%j) = %j", (p, out) => expect(normPath(p)).toBe(out));

  it("joins the parts that are not empty", () => {
    expect(joinPath("D:/work", "", "canvases/a.json")).toBe("D:/work/canvases/a.json");
    expect(joinPath("a/", "b")).toBe("a//b");
    expect(joinPath("remote:p1", null, undefined, "x")).toBe("remote:p1/x");
  });

  it.each([
    [" ..My:Story?.. ", "MyStory"],
    ["A/B:C", "ABC"],
    ["...", "未命名项目"],
    ["", "未命名项目"],
    ['<>:"|?*', "未命名项目"],
    ["tab\there", "tabhere"],
    ["  长篇 小说  ", "长篇 小说"],
  ])("sanitizeDirName(%j) = %j", (name, out) => expect(sanitizeDirName(name)).toBe(out));
});

describe("project-relative values", () => {
  it.each(["canvases/a.json", "assets/c1/images/x__0001.png", "a\\b.png", "./a.png", "a..b/c", ""])(
    "accepts %j",
    (rel) => expect(isSafeRelativePath(rel)).toBe(true),
  );

  it.each([
    "/etc/passwd",
    "\\Windows\\x",
    "\\\\server\\share\\x",
    "C:/x",
    "c:x",
    "file:///etc/passwd",
    "https://example.com/a.png",
    "../secret",
    "assets/../../x",
    "assets\\..\\..\\x",
    "a/.. /b",
    "a/.../b",
    "a\0b",
    "a.json:stream",
  ])("refuses %j", (rel) => {
    expect(isSafeRelativePath(rel)).toBe(false);
    expect(() => projectPath("/home/me/p", rel)).toThrow(`项目内路径不合法：${rel}`);
  });

  it("refuses a value that is not a text", () => {
    expect(() => projectPath("/p", 5)).toThrow("项目内路径不合法：5");
  });

  it("joins a safe value to its folder, local or remote", () => {
    expect(projectPath("/home/me/p/", "a\\b.png")).toBe("/home/me/p/a/b.png");
    expect(projectPath("remote:p1", "canvases/c.json")).toBe("remote:p1/canvases/c.json");
  });
});
