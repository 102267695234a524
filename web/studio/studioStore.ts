import { create } from "zustand";

/** A studio AI call as the editor's top bar sees it; "running" while one is under way. */
export interface StudioAiCall {
  status: "idle" | "running";
}

interface StudioState {
  aiCall: StudioAiCall;
  /** Selects a studio tab ("creative", "outline", …). */
  setActiveTab: (tab: string) => void;
}

// The studio's own store. Until the studio's steps exist there is no tab to select and no AI
// call to run, so selecting a tab changes nothing and the call stays idle.
export const useStudioStore = create<StudioState>()(() => ({
  aiCall: { status: "idle" },
  setActiveTab: () => {},
}));
