// The story steps' test set-up: the fake maker's server (studio and account routes), a keyed
// text model, a project in the real stores and a user signed in through the fake.
import { applyBundle, DEFAULT_BUNDLE } from "../../ai/catalogue/configLoader";
import { useAppStore } from "../../canvas/model/appStore";
import { BACKEND_BASE_OVERRIDE_KEY } from "../../frame/backendBase";
import { useAccountStore } from "../../frame/account/useAccountStore";
import { resetStudioFlowForTests } from "../../studio/ai/studioFlow";
import { normalizeStudio } from "../../studio/model/studioRecord";
import type { Studio } from "../../studio/model/studioTypes";
import { initialStudioState, useStudioStore } from "../../studio/studioStore";
import { afterAll, beforeAll } from "vitest";
import { act } from "@testing-library/react";
import { startFakeMakerServer, type FakeMakerServer } from "../fakes/fakeServer";
import { giveKeys } from "../fakes/proxy/hostedRig";
import type { StudioFakeState } from "../fakes/routes/studio";
import { makeProject } from "../../canvas/model/records";
import { loadCanvas } from "./canvasFixture";

/** One fake maker's server for the calling file, up before its first test and closed after its last. */
export function fakeMakerForFile(): () => FakeMakerServer {
  let maker: FakeMakerServer | null = null;
  beforeAll(async () => {
    maker = await startFakeMakerServer();
  });
  afterAll(async () => {
    await maker?.close();
  });
  return () => {
    if (!maker) throw new Error("the fake maker is not started yet");
    return maker;
  };
}

export const studioFake = (maker: FakeMakerServer) =>
  maker.state.studio as unknown as StudioFakeState;

/** The ai/call requests of one feature, with their bodies. */
export const featureCalls = (maker: FakeMakerServer, feature: string) =>
  studioFake(maker)
    .requests.filter((r) => r.route === "call" && r.body.feature === feature)
    .map((r) => r.body as { feature: string; context: Record<string, unknown> });

export function keyedTextCatalogue(withKey = true): void {
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: {
      ...DEFAULT_BUNDLE.registry,
      providers: [{ id: "deepseek", name: "深度求索" }],
      models: [{ id: "ds-chat", provider: "deepseek", mediaType: "text", alias: "DS" }],
    } as never,
  });
  if (withKey) giveKeys({ deepseek: "sk-story-0123456789abcdef" });
}

/** A fresh page: the fake's studio state reset, a keyed text model, one project open. */
export function storyPage(maker: FakeMakerServer, studio: unknown = {}): string {
  localStorage.clear();
  localStorage.setItem(BACKEND_BASE_OVERRIDE_KEY, maker.base);
  resetStudioFlowForTests();
  Object.assign(studioFake(maker), { scripts: {}, shotFaults: {}, requests: [], flow: "full" });
  keyedTextCatalogue();
  const { projectId } = loadCanvas();
  useAppStore.setState((s) => ({
    studioView: true,
    projects: s.projects.map((p) =>
      p.id === projectId ? { ...p, studio: normalizeStudio(studio) as Studio } : p,
    ),
  }));
  useStudioStore.setState(initialStudioState());
  return projectId;
}

export async function signIn(maker: FakeMakerServer, account = "13800000000"): Promise<void> {
  const s = useAccountStore.getState();
  await s.sendLoginCode(account);
  const codes = (maker.state.account as unknown as { codes: Record<string, string> }).codes;
  await s.loginByCode(account, codes[account]);
  if (!useAccountStore.getState().loggedIn) throw new Error("sign-in through the fake failed");
}

export const activeStudio = (): Studio => {
  const s = useAppStore.getState();
  return s.projects.find((p) => p.id === s.activeProjectId)!.studio as Studio;
};

/**
 * A second project with its own studio record, added beside the open one and opened the way the
 * workbench opens a project; the studio store is reset for it as the studio page does.
 */
export function openSecondProject(studio: unknown = {}): string {
  const other = { ...makeProject("乙项目"), studio: normalizeStudio(studio) as Studio };
  useAppStore.setState((s) => ({ projects: [...s.projects, other] }));
  useAppStore.getState().openProject(other.id);
  useStudioStore.getState().resetForProject();
  return other.id;
}

/** Presses the studio head's button `key` as the page drew it. */
export const pressHead = (key: string) =>
  act(() =>
    useStudioStore
      .getState()
      .headActions.find((a) => a.key === key)!
      .onClick(),
  );
