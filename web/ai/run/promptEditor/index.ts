// The prompt editor and the small pieces the generation panel and the polish flow share with it.
export { PromptEditor, type PromptEditorHandle, type PromptEditorProps } from "./PromptEditor";
export { RefThumb } from "./RefThumb";
export { REF_KINDS, refDisplayName, type PanelRef, type RefKindDef } from "./refKinds";
export {
  makeMissingRefChip,
  makeRefChip,
  makeSkillChip,
  placeCaretAfterChip,
  renderPromptHtml,
  renderPromptNodes,
  resolveChipThumbs,
  serializePrompt,
} from "./chips";
export { extractSkillTokens, hasSkillToken, matchSkillAt, skillTokenList } from "./skillTokens";
export * from "./optimizer";
