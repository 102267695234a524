// The prompt editor and the small pieces the generation panel and the polish flow share with it.
export { PromptEditor, type PromptEditorHandle } from "./PromptEditor";
export { RefThumb } from "./RefThumb";
export { REF_KINDS, refDisplayName, type PanelRef, type RefKindDef } from "./refKinds";
export { extractSkillTokens } from "./skillTokens";
export * from "./optimizer";
