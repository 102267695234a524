import { beforeEach, describe, expect, it } from "vitest";
import { clearLogs, logBreadcrumb, logError } from "../../frame/logging/logStore";
import { buildLogReport, exportLogs } from "../../frame/logging/logReport";
import { setAuthToken, setRefreshToken } from "../../frame/api/session";
import { resetTokenStoreForTests } from "../../frame/api/tokenStore";
import { maskSecrets } from "../../frame/secretValues";
import { resetProviderKeysForTests, writeProviderRecord } from "./providerKeys";
import { useAppStore } from "../../canvas/model/appStore";
import { keepSecretsMasked } from "../../tests/support/bootSeams";

// The seams the page's boot fills (app/seams.ts) that this test leans on.
keepSecretsMasked();

// Keys of every shape a provider hands out, none of them "sk-"-like, and the sign-in tokens.
const SECRETS = {
  uuid: "123e4567-e89b-42d3-a456-426614174000",
  hex: "0f1e2d3c4b5a69788796a5b4c3d2e1f0",
  plain: "AKIDz8krbsJ5yKBZQpn74WFkmLPx3gnPhESA",
  token: "opaque-session-7d1c9e44b2",
  refresh: "r3fresh+token/with=signs",
};

beforeEach(() => {
  localStorage.clear();
  clearLogs();
  resetTokenStoreForTests(false);
  resetProviderKeysForTests(false);
  writeProviderRecord("volc", { apiKey: SECRETS.uuid });
  writeProviderRecord("apimart", { apiKey: SECRETS.hex });
  writeProviderRecord("xinggongyun", { apiKey: SECRETS.plain });
  setAuthToken(SECRETS.token);
  setRefreshToken(SECRETS.refresh);
});

const leaked = (text: string) =>
  Object.values(SECRETS).filter((s) => text.includes(s) || text.includes(encodeURIComponent(s)));

describe("held keys and tokens are masked by value", () => {
  it("in what is logged, kept and exported", () => {
    const all = Object.values(SECRETS).join(" ");
    logError("provider.volc", new Error(`echo ${all}`), {
      responseBody: JSON.stringify({
        msg: all,
        url: `/x?k=${encodeURIComponent(SECRETS.refresh)}`,
      }),
      list: [SECRETS.hex],
    });
    logBreadcrumb("node.execute", "start", { prompt: `用 ${SECRETS.plain}` });
    const stored =
      (localStorage.getItem("kelbo_logs") ?? "") + localStorage.getItem("kelbo_breadcrumbs");
    for (const text of [stored, JSON.stringify(buildLogReport()), exportLogs()]) {
      expect(leaked(text)).toEqual([]);
      expect(text).toContain("echo ***");
    }
  });

  it("in what a node keeps and a toast shows", () => {
    const s = useAppStore.getState();
    const projectId = "p1";
    useAppStore.setState({
      projects: [
        {
          id: projectId,
          name: "p",
          createdAt: 0,
          updatedAt: 0,
          activeCanvasId: "c1",
          canvases: [
            {
              id: "c1",
              name: "c",
              nodes: [{ id: "n1", type: "image", position: { x: 0, y: 0 } }],
              edges: [],
              groups: [],
            },
          ],
        } as never,
      ],
      activeProjectId: projectId,
    });
    s.updateNode("n1", { status: "failed", error: `APIMart返回错误：bad ${SECRETS.hex}` } as never);
    const node = useAppStore.getState().projects[0].canvases[0].nodes[0];
    expect(node.error).toBe("APIMart返回错误：bad ***");
    s.showToast(`保存失败：${SECRETS.token}`);
    expect(useAppStore.getState().toast).toBe("保存失败：***");
  });

  it("a short value is not taken for a key, and a removed key is no longer masked", () => {
    writeProviderRecord("deepseek", { apiKey: "abc" });
    expect(maskSecrets("abc 与 abcdef")).toBe("abc 与 abcdef");
    writeProviderRecord("volc", { apiKey: "" });
    expect(maskSecrets(`x ${SECRETS.uuid}`)).toBe(`x ${SECRETS.uuid}`);
  });
});
