import { describe, expect, it } from "vitest";
import { useAppStore } from "../canvas/model/appStore";
import { generation } from "../canvas/model/generationSeam";
import { useMultiAngleDialog } from "../canvas/nodes/MultiAngleSeam";
import { setAuthToken } from "../frame/api/session";
import { frameHost } from "../frame/frameHost";
import { maskSecrets } from "../frame/secretValues";
import { writeProviderRecord } from "../ai/catalogue/providerKeys";
import { studioTabBody } from "../studio/frame/tabRegistry";
import { BOOT_SEAMS, fillSeams } from "./seams";

const KEY = "sk-seam-0123456789";
const TOKEN = "token-seam-0123456789";
const TABS = ["creative", "outline", "script", "assets", "film", "storyboard"];
const masked = () => maskSecrets(`${KEY} ${TOKEN}`);

// One page's life: the modules are loaded before the boot fills anything.
describe("the composition root", () => {
  it("importing the page's modules fills no seam; the cloud fields are there all the same", () => {
    writeProviderRecord("apimart", { apiKey: KEY });
    setAuthToken(TOKEN);
    expect(() => frameHost()).toThrow();
    expect(TABS.map(studioTabBody)).toEqual(TABS.map(() => null));
    expect(useMultiAngleDialog.getState().Dialog).toBeNull();
    expect(masked()).toBe(`${KEY} ${TOKEN}`);
    const s = useAppStore.getState();
    expect([s.cloudInstances, s.cloudLoading, s.cloudBusyId, s.cloudError, s.cloudBalance]).toEqual(
      [null, false, null, "", null],
    );
  });

  it("fillSeams fills every seam; a second call changes nothing", () => {
    const run = generation().runNode;
    const fetchCloud = useAppStore.getState().fetchCloudInstances;
    fillSeams();
    fillSeams();
    expect(frameHost()).toBe(useAppStore);
    expect(TABS.every((tab) => studioTabBody(tab) !== null)).toBe(true);
    expect(useMultiAngleDialog.getState().Dialog).not.toBeNull();
    expect(masked()).toBe("*** ***");
    expect(generation().runNode).not.toBe(run);
    expect(useAppStore.getState().fetchCloudInstances).not.toBe(fetchCloud);
    // Masking comes first, before anything that could log a secret.
    expect(BOOT_SEAMS[0].seam).toMatch(/^addSecretSource/);
  });
});
