// The polish button of the generation panel with its model picker and review dialog.
export { PromptPolish } from "./PromptPolish";
