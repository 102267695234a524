// The generation panel the card shows under its focused node: the media panel and the text panel.
export { GenerationPanel } from "./GenerationPanel";
export { TextGenerationPanel } from "./TextGenerationPanel";
export type { PreviewTarget } from "./types";
