// @vitest-environment node
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { APP_VERSION } from "./buildInfo";

describe("APP_VERSION", () => {
  it("is the package's version, which the native manifest carries too", () => {
    const pkg = JSON.parse(readFileSync(resolve(__dirname, "../package.json"), "utf8"));
    expect(APP_VERSION).toBe(pkg.version);
  });
});
