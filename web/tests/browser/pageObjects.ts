// What a test page hands its test on `window`, typed as the page makes it: each harness page
// exports the type of its handle, so a script that reaches for a member the page does not give,
// or uses one wrongly, fails the type check instead of failing inside Chromium.
export type { DirectorHandle } from "./directorHarness/directorHarness";
export type { EditorHandle } from "./editorHarness/editorHarness";
export type { LifecycleHandle } from "./lifecycleHarness/lifecycleHarness";
export type { MultiAngleHandle } from "./multiAngleHarness/multiAngleHarness";
export type { PromptEditorHandle } from "./promptEditorHarness/promptEditorHarness";
export type { MediaHandle } from "./mediaAssetsHarness/mediaAssetsHarness";
export type { ToolsHandle } from "./mediaToolsHarness/mediaToolsHarness";
export type { StudioGenHandle } from "./studioGenHarness/studioGenHarness";
export type { WorkbenchHandle } from "./workbenchHarness/workbenchHarness";
