// The generation panel the card shows under its focused node: the media panel and the text panel.
export { GenerationPanel, TextGenerationPanel } from "./GenerationPanel";
export type { GenerationPanelProps, PreviewTarget } from "./GenerationPanel";
