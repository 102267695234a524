// Small API-format workflows, 3 to 8 nodes each, shaped like the ones users export.
import type { ApiWorkflow } from "../../ai/comfy/workflow";

/** Checkpoint → two encoders → KSampler → decode → save; the positive prompt passes a guidance node. */
export const ksamplerChain = (): ApiWorkflow => ({
  "4": {
    class_type: "CheckpointLoaderSimple",
    inputs: { ckpt_name: "sdxl\\base\\model.safetensors" },
  },
  "6": { class_type: "CLIPTextEncode", inputs: { text: "a cat", clip: ["4", 1] } },
  "7": { class_type: "CLIPTextEncode", inputs: { text: "blurry", clip: ["4", 1] } },
  "10": { class_type: "FluxGuidance", inputs: { conditioning: ["6", 0], guidance: 3.5 } },
  "5": { class_type: "EmptyLatentImage", inputs: { width: 512, height: 512, batch_size: 1 } },
  "3": {
    class_type: "KSampler",
    inputs: {
      seed: 5,
      steps: 20,
      cfg: 7,
      sampler_name: "euler",
      scheduler: "normal",
      denoise: 1,
      positive: ["10", 0],
      negative: ["7", 0],
      model: ["4", 0],
      latent_image: ["5", 0],
    },
  },
  "8": { class_type: "VAEDecode", inputs: { samples: ["3", 0], vae: ["4", 2] } },
  "9": { class_type: "SaveImage", inputs: { images: ["8", 0], filename_prefix: "kelbo" } },
});

/** An SDXL encoder that takes its prompt in text_g and text_l. */
export const sdxlEncoder = (): ApiWorkflow => ({
  "1": {
    class_type: "CLIPTextEncodeSDXL",
    inputs: { text_g: "", text_l: "", width: 1024, height: 1024, clip: ["2", 1] },
  },
  "2": { class_type: "CheckpointLoaderSimple", inputs: { ckpt_name: "sdxl.safetensors" } },
  "3": { class_type: "SamplerCustom", inputs: { noise_seed: 1, positive: ["1", 0], cfg: 5 } },
  "4": { class_type: "SaveImage", inputs: { images: ["3", 0], filename_prefix: "x" } },
});

/** Three picture inputs, the second of which takes no `image`. */
export const threeLoadImages = (): ApiWorkflow => ({
  "11": { class_type: "LoadImage", inputs: { image: "a.png" } },
  "12": { class_type: "LoadImageMask", inputs: { channel: "alpha" } },
  "13": { class_type: "LoadImage", inputs: { image: "c.png" } },
  "20": { class_type: "CLIPTextEncode", inputs: { text: "" } },
  "21": { class_type: "SaveImage", inputs: { images: ["11", 0] } },
});

/** A video chain: frame count in `length`, CreateVideo at 16 fps, a ratio text and a LoRA path. */
export const videoWorkflow = (): ApiWorkflow => ({
  "1": {
    class_type: "LoraLoaderModelOnly",
    inputs: { lora_name: "wan\\loras\\motion.safetensors", strength_model: 1 },
  },
  "2": { class_type: "CLIPTextEncode", inputs: { text: "waves", clip: ["8", 0] } },
  "3": {
    class_type: "WanImageToVideo",
    inputs: { width: 832, height: 480, length: 81, batch_size: 1, aspect_ratio: "16:9" },
  },
  "4": {
    class_type: "KSamplerAdvanced",
    inputs: { noise_seed: 3, steps: 6, positive: ["2", 0], latent_image: ["3", 0] },
  },
  "5": { class_type: "CreateVideo", inputs: { images: ["4", 0], fps: 16 } },
  "6": { class_type: "SaveVideo", inputs: { video: ["5", 0], filename_prefix: "v" } },
  "7": { class_type: "Note", inputs: { text: "C:\\notes\\keep.txt", enabled: false } },
  "8": { class_type: "CLIPLoader", inputs: { clip_name: "umt5_xxl.safetensors", type: "wan" } },
});

/** A text workflow: the prompt in a custom text node, answered by ShowText. */
export const textWorkflow = (): ApiWorkflow => ({
  "1": { class_type: "PrimitiveStringMultiline", inputs: { value: "" } },
  "2": { class_type: "LLMChat", inputs: { prompt: ["1", 0], seed: 1 } },
  "3": { class_type: "ShowText|pysssss", inputs: { text: ["2", 0] } },
});

/**
 * A Flux-style graph sampled by SamplerCustomAdvanced through a CFGGuider; as exported, the
 * negative encoder (6) has a lower id than the positive one (7).
 */
export const cfgGuiderGraph = (): ApiWorkflow => ({
  "6": { class_type: "CLIPTextEncode", inputs: { text: "blurry, low quality", clip: ["11", 0] } },
  "7": { class_type: "CLIPTextEncode", inputs: { text: "", clip: ["11", 0] } },
  "8": { class_type: "VAEDecode", inputs: { samples: ["13", 0], vae: ["10", 0] } },
  "9": { class_type: "SaveImage", inputs: { images: ["8", 0], filename_prefix: "kelbo" } },
  "10": { class_type: "VAELoader", inputs: { vae_name: "ae.safetensors" } },
  "11": { class_type: "CLIPLoader", inputs: { clip_name: "t5xxl.safetensors", type: "flux" } },
  "12": { class_type: "UNETLoader", inputs: { unet_name: "flux1-dev.safetensors" } },
  "13": {
    class_type: "SamplerCustomAdvanced",
    inputs: {
      noise: ["25", 0],
      guider: ["22", 0],
      sampler: ["16", 0],
      sigmas: ["17", 0],
      latent_image: ["27", 0],
    },
  },
  "16": { class_type: "KSamplerSelect", inputs: { sampler_name: "euler" } },
  "17": {
    class_type: "BasicScheduler",
    inputs: { model: ["12", 0], scheduler: "simple", steps: 20, denoise: 1 },
  },
  "22": {
    class_type: "CFGGuider",
    inputs: { model: ["12", 0], positive: ["7", 0], negative: ["6", 0], cfg: 3.5 },
  },
  "25": { class_type: "RandomNoise", inputs: { noise_seed: 7 } },
  "27": {
    class_type: "EmptySD3LatentImage",
    inputs: { width: 1024, height: 1024, batch_size: 1 },
  },
});

/**
 * A picture-to-video graph that also saves a poster: ImageFromBatch takes one frame (`length`
 * 1) out of the decoded batch, and sorts before the video latent in key order. The poster is
 * saved before the clip, as the instance then lists it first.
 */
export const videoWithPoster = (): ApiWorkflow => ({
  "1": { class_type: "ImageFromBatch", inputs: { image: ["13", 0], batch_index: 0, length: 1 } },
  "2": { class_type: "SaveImage", inputs: { images: ["1", 0], filename_prefix: "poster" } },
  "6": { class_type: "CLIPTextEncode", inputs: { text: "", clip: ["8", 0] } },
  "7": { class_type: "CLIPTextEncode", inputs: { text: "static", clip: ["8", 0] } },
  "8": { class_type: "CLIPLoader", inputs: { clip_name: "umt5_xxl.safetensors", type: "wan" } },
  "9": { class_type: "UNETLoader", inputs: { unet_name: "wan2.1_i2v.safetensors" } },
  "10": {
    class_type: "WanImageToVideo",
    inputs: { width: 832, height: 480, length: 33, batch_size: 1, positive: ["6", 0] },
  },
  "11": {
    class_type: "KSampler",
    inputs: {
      model: ["9", 0],
      seed: 1,
      steps: 4,
      cfg: 5,
      sampler_name: "euler",
      scheduler: "simple",
      denoise: 1,
      positive: ["10", 0],
      negative: ["7", 0],
      latent_image: ["10", 2],
    },
  },
  "12": { class_type: "VAELoader", inputs: { vae_name: "wan_2.1_vae.safetensors" } },
  "13": { class_type: "VAEDecode", inputs: { samples: ["11", 0], vae: ["12", 0] } },
  "14": { class_type: "CreateVideo", inputs: { images: ["13", 0], fps: 16 } },
  "15": { class_type: "SaveVideo", inputs: { video: ["14", 0], filename_prefix: "clip" } },
});
