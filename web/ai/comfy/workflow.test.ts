// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  analyzeWorkflow,
  injectParams,
  isApiFormatWorkflow,
  normalizeModelPaths,
  secondsToFrames,
  type ApiWorkflow,
} from "./workflow";
import { coerceLike } from "./apiShapes";
import {
  cfgGuiderGraph,
  ksamplerChain,
  sdxlEncoder,
  textWorkflow,
  threeLoadImages,
  videoWorkflow,
} from "../../tests/fakes/comfyWorkflows";

describe("the API-format test", () => {
  it.each([
    ["a KSampler chain", ksamplerChain(), true],
    ["one node", { "1": { class_type: "X", inputs: {} } }, true],
    ["the interface format", { nodes: [], links: [], "1": { class_type: "X" } }, false],
    ["a links list alone", { links: [] }, false],
    ["an empty record", {}, false],
    ["a list", [{ class_type: "X" }], false],
    ["a node lacking class_type", { "1": { class_type: "X" }, "2": { inputs: {} } }, false],
    ["a number class", { "1": { class_type: 3 } }, false],
    ["null", null, false],
  ])("%s", (_label, value, expected) => {
    expect(isApiFormatWorkflow(value)).toBe(expected);
  });
});

describe("model file paths", () => {
  it("turns backslashes of model file inputs into slashes and leaves other texts alone", () => {
    const wf = videoWorkflow();
    expect(normalizeModelPaths(wf)).toBe(wf);
    expect(wf["1"].inputs!.lora_name).toBe("wan/loras/motion.safetensors");
    expect(wf["7"].inputs!.text).toBe("C:\\notes\\keep.txt");
    const chain = normalizeModelPaths(ksamplerChain());
    expect(chain["4"].inputs!.ckpt_name).toBe("sdxl/base/model.safetensors");
  });
});

describe("analysis", () => {
  it.each<[string, ApiWorkflow, Record<string, unknown>]>([
    [
      "KSampler chain: the encoder two nodes up the positive link",
      ksamplerChain(),
      {
        promptNodeId: "6",
        promptField: "text",
        seedNodeId: "3",
        seedField: "seed",
        latentNodeId: "5",
        imageNodeIds: [],
        stepsNodeId: "3",
        durationNodeId: null,
        durationUnit: null,
        fps: null,
        ratioNodeId: null,
      },
    ],
    [
      "SDXL encoder: text_g, noise_seed, size fields on the encoder",
      sdxlEncoder(),
      {
        promptNodeId: "1",
        promptField: "text_g",
        seedNodeId: "3",
        seedField: "noise_seed",
        latentNodeId: "1",
      },
    ],
    [
      "three LoadImage nodes, in order",
      threeLoadImages(),
      {
        imageNodeId: "11",
        imageNodeIds: ["11", "12", "13"],
        promptNodeId: "20",
        seedNodeId: null,
        latentNodeId: null,
      },
    ],
    [
      "video: frame count, CreateVideo fps, ratio text",
      videoWorkflow(),
      {
        promptNodeId: "2",
        seedNodeId: "4",
        seedField: "noise_seed",
        latentNodeId: "3",
        ratioNodeId: "3",
        ratioField: "aspect_ratio",
        durationNodeId: "3",
        durationField: "length",
        durationUnit: "frames",
        fps: 16,
        stepsNodeId: "4",
        stepsField: "steps",
      },
    ],
    [
      "a custom text node takes its prompt in value",
      textWorkflow(),
      { promptNodeId: "1", promptField: "value", seedNodeId: "2" },
    ],
  ])("%s", (_label, wf, expected) => {
    expect(analyzeWorkflow(wf)).toMatchObject(expected);
  });

  it("takes the first encoder in key order when the walk is cut or too long", () => {
    const cut = ksamplerChain();
    cut["10"].inputs = { guidance: 3.5 }; // no conditioning link any more
    expect(analyzeWorkflow(cut).promptNodeId).toBe("6");
    const long: ApiWorkflow = {
      "1": { class_type: "CLIPTextEncode", inputs: { text: "first in key order" } },
      "3": { class_type: "KSampler", inputs: { seed: 1, positive: ["20", 0] } },
    };
    for (let i = 20; i < 26; i++)
      long[String(i)] = { class_type: "Guide", inputs: { conditioning: [String(i + 1), 0] } };
    long["26"] = { class_type: "CLIPTextEncode", inputs: { text: "beyond the sixth node" } };
    expect(analyzeWorkflow(long).promptNodeId).toBe("1");
    long["25"].inputs = { conditioning: ["26", 0] };
    expect(analyzeWorkflow(long).promptNodeId).toBe("1");
    delete long["20"].inputs!.conditioning;
    long["20"].inputs!.positive = ["26", 0];
    expect(analyzeWorkflow(long).promptNodeId).toBe("26");
  });

  it("follows a sampler's guider to the positive encoder, whatever the ids", () => {
    expect(analyzeWorkflow(cfgGuiderGraph())).toMatchObject({
      promptNodeId: "7",
      promptField: "text",
      seedNodeId: "25",
      seedField: "noise_seed",
      latentNodeId: "27",
    });
    // a guider that takes one conditioning (BasicGuider) is followed the same way
    const basic = cfgGuiderGraph();
    basic["22"] = {
      class_type: "BasicGuider",
      inputs: { model: ["12", 0], conditioning: ["7", 0] },
    };
    expect(analyzeWorkflow(basic).promptNodeId).toBe("7");
  });

  it.each<[string, unknown, string | null, string | null]>([
    ["a record entry", { prompt: { node: "6", field: "text" } }, "6", "text"],
    ["a list entry written with to", [{ from: "prompt", to: "node6.text" }], "6", "text"],
    ["an entry whose input is missing", { prompt: { node: "7", field: "nope" } }, null, null],
  ])("a mapping that binds the prompt decides alone: %s", (_label, mapping, node, field) => {
    expect(analyzeWorkflow(cfgGuiderGraph(), mapping)).toMatchObject({
      promptNodeId: node,
      promptField: field,
    });
  });

  it("never takes a loader as the prompt node", () => {
    const wf: ApiWorkflow = {
      "1": { class_type: "TextEncodeLoader", inputs: { text: "no" } },
      "2": { class_type: "CLIPTextEncode", inputs: { text: "yes" } },
    };
    expect(analyzeWorkflow(wf).promptNodeId).toBe("2");
  });

  it("lets a bound ratio or duration mapping entry win", () => {
    const a = analyzeWorkflow(videoWorkflow(), {
      ratio: "7.text",
      duration: { nodeId: "5", field: "fps" },
    });
    expect(a).toMatchObject({
      ratioNodeId: "7",
      ratioField: "text",
      durationNodeId: "5",
      durationField: "fps",
      durationUnit: "sec",
    });
    // an entry naming an input the node lacks does not bind
    expect(analyzeWorkflow(videoWorkflow(), { ratio: "7.nope" }).ratioNodeId).toBe("3");
  });
});

describe("frames and type keeping", () => {
  it.each([
    [5, 16, 81],
    [5, null, 121],
    [2.5, 24, 61],
    [1, 25, 26],
  ])("%s s at %s fps → %s frames", (s, fps, frames) => {
    expect(secondsToFrames(s, fps)).toBe(frames);
  });

  it.each<[unknown, unknown, unknown]>([
    ["true", false, true],
    ["yes", true, false],
    [true, false, true],
    ["768", 512, 768],
    ["abc", 512, 512],
    [768, "512", "768"],
    [3, ["4", 0], "3"],
    [7, undefined, "7"],
  ])("coerceLike(%j, like %j) → %j", (value, current, expected) => {
    expect(coerceLike(value, current)).toEqual(expected);
  });
});

describe("injection", () => {
  const inputs = (wf: ApiWorkflow, id: string) => wf[id].inputs!;

  it("writes prompt, seed, size, batch and steps into a copy", () => {
    const wf = ksamplerChain();
    const out = injectParams(wf, analyzeWorkflow(wf), {
      prompt: "a dog",
      seed: 0,
      width: 768,
      height: 640,
      batch: 2,
      steps: 30,
    });
    expect(inputs(out, "6").text).toBe("a dog");
    expect(inputs(out, "7").text).toBe("blurry");
    expect(inputs(out, "3")).toMatchObject({ seed: 0, steps: 30 });
    expect(inputs(out, "5")).toEqual({ width: 768, height: 640, batch_size: 2 });
    expect(inputs(wf, "6").text).toBe("a cat");
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["a seed of -1 is not written", { seed: -1 }, { seed: 5 }],
    ["a width given as text is not written", { width: "768" }, { width: 512 }],
    ["an empty prompt is still a prompt", { prompt: "" }, { text: "" }],
  ])("%s", (_label, values, expected) => {
    const wf = ksamplerChain();
    const out = injectParams(wf, analyzeWorkflow(wf), values);
    expect({ ...inputs(out, "3"), ...inputs(out, "5"), ...inputs(out, "6") }).toMatchObject(
      expected,
    );
  });

  it("keeps the type of a text size input", () => {
    const wf = ksamplerChain();
    wf["5"].inputs!.width = "512";
    const out = injectParams(wf, analyzeWorkflow(wf), { width: 768 });
    expect(inputs(out, "5").width).toBe("768");
  });

  it("puts an SDXL prompt into text_g and text_l", () => {
    const wf = sdxlEncoder();
    const out = injectParams(wf, analyzeWorkflow(wf), { prompt: "hills" });
    expect(inputs(out, "1")).toMatchObject({ text_g: "hills", text_l: "hills" });
  });

  it("gives the uploaded names to the picture nodes that take an image, in order", () => {
    const wf = threeLoadImages();
    const out = injectParams(wf, analyzeWorkflow(wf), { imageNames: ["u1.png", "u2.png"] });
    expect([inputs(out, "11").image, inputs(out, "12").image, inputs(out, "13").image]).toEqual([
      "u1.png",
      undefined,
      "u2.png",
    ]);
    const one = injectParams(wf, analyzeWorkflow(wf), { imageName: "only.png" });
    expect([inputs(one, "11").image, inputs(one, "13").image]).toEqual(["only.png", "c.png"]);
  });

  it.each([
    ["with CreateVideo at 16 fps", videoWorkflow(), 81],
    [
      "without any fps",
      (() => {
        const w = videoWorkflow();
        delete w["5"];
        return w;
      })(),
      121,
    ],
  ])("writes 5 seconds as frames %s", (_label, wf, frames) => {
    const out = injectParams(wf, analyzeWorkflow(wf), { duration: 5, ratio: "9:16" });
    expect(inputs(out, "3")).toMatchObject({ length: frames, aspect_ratio: "9:16" });
  });

  it("lets count overwrite the batch when the mapping has no count entry", () => {
    const wf = ksamplerChain();
    const out = injectParams(wf, analyzeWorkflow(wf), { batch: 4, count: 6 });
    expect(inputs(out, "5").batch_size).toBe(6);
  });

  it("writes other values through mapping entries: one input, a fields list, and skips fit", () => {
    const wf = videoWorkflow();
    const out = injectParams(
      wf,
      analyzeWorkflow(wf),
      { size: "640", resolution: 720, fit: 1, style: "" },
      {
        size: { node: 3, field: "width" },
        resolution: { node: "3", fields: ["width", "height", "nope"] },
        fit: { node: "3", fields: ["batch_size"], mode: "fit" },
      },
    );
    expect(inputs(out, "3")).toMatchObject({ width: 720, height: 720, batch_size: 1 });
  });

  it("writes a boolean input as a boolean", () => {
    const wf = videoWorkflow();
    const out = injectParams(
      wf,
      analyzeWorkflow(wf),
      { flag: "true" },
      { flag: { node: "7", field: "enabled" } },
    );
    expect(inputs(out, "7").enabled).toBe(true);
  });
});
