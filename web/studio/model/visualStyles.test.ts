import { describe, expect, it } from "vitest";
import { DEFAULT_STYLE_PHRASE } from "./studioTypes";
import {
  CINE_PROFILES,
  findStylePreset,
  STYLE_PRESETS,
  styleNameById,
  stylePhraseFor,
  stylePromptById,
} from "./visualStyles";

describe("the style tables", () => {
  it("hold 48 presets and 16 profiles, every id once", () => {
    expect(STYLE_PRESETS).toHaveLength(48);
    expect(CINE_PROFILES).toHaveLength(16);
    expect(new Set(STYLE_PRESETS.map((p) => p.id)).size).toBe(48);
    expect(new Set(CINE_PROFILES.map((p) => p.id)).size).toBe(16);
  });

  it("keep the group order the wizard shows", () => {
    const runs = STYLE_PRESETS.map((p) => p.category).filter((c, i, all) => c !== all[i - 1]);
    expect(runs).toEqual(["3d", "2d", "real", "stop_motion"]);
    expect(STYLE_PRESETS.filter((p) => p.category === "2d")).toHaveLength(29);
    const cine = CINE_PROFILES.map((p) => p.category).filter((c, i, all) => c !== all[i - 1]);
    expect(cine).toEqual(["cinematic", "documentary", "stylized", "genre", "era"]);
    expect(STYLE_PRESETS.slice(0, 3).map((p) => p.id)).toEqual([
      "3d_xuanhuan",
      "3d_american",
      "3d_q_version",
    ]);
    expect(STYLE_PRESETS.at(-1)?.id).toBe("felt_stop_motion");
  });

  it("write every row in the weighted-tag form", () => {
    for (const p of STYLE_PRESETS) {
      expect(p.prompt).toMatch(
        /^\(best quality, masterpiece, 8k(, high detailed)?:1\.2\), \([^()]+:1\.3\)/,
      );
      expect(p.negativePrompt).toMatch(/^\(worst quality, low quality(, bad quality)?:1\.4\)/);
      expect(p.thumbnail).toBe(`${p.id}.png`);
      expect(p.description).not.toBe("");
    }
    const bad = STYLE_PRESETS.filter((p) => p.negativePrompt.includes("bad quality:1.4")).map(
      (p) => p.id,
    );
    expect(bad).toEqual(["3d_xuanhuan", "3d_american"]);
    expect(STYLE_PRESETS.filter((p) => p.mediaType === "graphic").map((p) => p.id)).toEqual([
      "2d_pixel",
      "2d_gongbi",
      "2d_stick",
      "2d_watercolor",
      "2d_simple_line",
    ]);
  });

  it("carry each profile's shooting defaults", () => {
    const romantic = CINE_PROFILES.find((p) => p.id === "romantic-film")!;
    expect(romantic).toMatchObject({
      defaultLighting: { style: "natural", direction: "back", colorTemperature: "golden-hour" },
      defaultFocus: { depthOfField: "ultra-shallow", focusTransition: "pull-focus" },
      defaultRig: { cameraRig: "steadicam", movementSpeed: "slow" },
      defaultAtmosphere: { effects: ["light-rays", "cherry-blossom"], intensity: "subtle" },
      defaultSpeed: { playbackSpeed: "normal" },
      defaultTechnique: "bokeh",
    });
    const classic = CINE_PROFILES[0];
    expect(classic.defaultAtmosphere.effects).toEqual([]);
    expect(classic).not.toHaveProperty("defaultTechnique");
    expect(CINE_PROFILES[1].referenceFilms).toEqual(["银翼杀手", "唐人街", "第三人", "罪恶之城"]);
  });

  it("names three or four distinct reference films for every profile", () => {
    for (const p of CINE_PROFILES) {
      expect(p.referenceFilms.length, p.id).toBeGreaterThanOrEqual(3);
      expect(p.referenceFilms.length, p.id).toBeLessThanOrEqual(4);
      expect(new Set(p.referenceFilms).size, p.id).toBe(p.referenceFilms.length);
      expect(
        p.referenceFilms.every((t) => t.trim() !== "" && t === t.trim()),
        p.id,
      ).toBe(true);
    }
  });
});

describe("the style lookups", () => {
  it.each<[string, unknown, string]>([
    ["a preset", "2d_pixel", "2D像素"],
    ["a skill id", "1207", "1207"],
    ["null", null, ""],
    ["an empty id", "", ""],
  ])("styleNameById of %s", (_, id, name) => {
    expect(styleNameById(id)).toBe(name);
  });

  it.each<[string, unknown]>([
    ["null", null],
    ["an empty id", ""],
    ["a skill id", "1207"],
  ])("stylePhraseFor of %s is the default phrase", (_, id) => {
    expect(stylePhraseFor(id)).toBe(DEFAULT_STYLE_PHRASE);
    expect(stylePromptById(id)).toBe("");
  });

  it("a preset's phrase is its prompt", () => {
    expect(stylePhraseFor("real_movie")).toBe(findStylePreset("real_movie")!.prompt);
    expect(stylePhraseFor("real_movie")).toContain("(cinematic movie still:1.3)");
  });
});
