import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SECRET_CALL_MS } from "../../frame/api/secretStore";
import { installFakeIpc } from "../../tests/support/fakeIpc";
import { secretService } from "../../tests/support/fakeSecretService";
import {
  flushProviderKeyWrites,
  loadProviderKeys,
  migrateModelRows,
  providerKey,
  readProviderRecord,
  resetProviderKeysForTests,
  setProviderKeyNotice,
  writeProviderRecord,
} from "./providerKeys";

const stored = () => JSON.parse(localStorage.getItem("varneProviders") ?? "null");
const keysIn = (secrets: Map<string, string>) =>
  JSON.parse(secrets.get("varneProviderKeys") ?? "{}");

let notices = 0;
let uninstall = () => {};
beforeEach(() => {
  localStorage.clear();
  notices = 0;
  setProviderKeyNotice(() => notices++);
});
afterEach(() => uninstall());

describe("desktop: keys in the secret store", () => {
  beforeEach(() => resetProviderKeysForTests(true));

  it("keeps the records in local storage without any key, and the keys in the secret store", async () => {
    const { secrets, fake } = secretService();
    uninstall = fake.uninstall;
    await loadProviderKeys();
    writeProviderRecord("volc", {
      apiKey: "  sk-volc-1234567890 ",
      baseUrl: "https://b",
      models: [{ id: "m", enabled: true }],
    });
    writeProviderRecord("autodl-cloud", { apiKey: "tok-autodl" });
    await flushProviderKeyWrites();
    expect(stored()).toEqual({
      volc: { baseUrl: "https://b", models: [{ id: "m", enabled: true }] },
      "autodl-cloud": {},
    });
    expect(JSON.stringify(localStorage)).not.toMatch(/sk-volc|tok-autodl/);
    expect(keysIn(secrets)).toEqual({ volc: "sk-volc-1234567890", "autodl-cloud": "tok-autodl" });
    expect(providerKey("volc")).toBe("sk-volc-1234567890");
    expect(readProviderRecord("volc")).toMatchObject({
      apiKey: "sk-volc-1234567890",
      baseUrl: "https://b",
    });

    writeProviderRecord("volc", { apiKey: "", baseUrl: "https://b" });
    writeProviderRecord("autodl-cloud", { apiKey: "" });
    await flushProviderKeyWrites();
    expect(secrets.has("varneProviderKeys")).toBe(false);
    expect(providerKey("volc")).toBe("");
    expect(notices).toBe(0);
  });

  it("reads the keys once at boot; a restart finds them", async () => {
    const { fake } = secretService({ varneProviderKeys: JSON.stringify({ deepseek: "sk-ds" }) });
    uninstall = fake.uninstall;
    localStorage.setItem("varneProviders", JSON.stringify({ deepseek: { models: [] } }));
    expect(providerKey("deepseek")).toBe("");
    await Promise.all([loadProviderKeys(), loadProviderKeys()]);
    expect(providerKey("deepseek")).toBe("sk-ds");
    expect(readProviderRecord("deepseek")).toEqual({ models: [], apiKey: "sk-ds" });
    expect(fake.calls.filter((c) => c.command === "secret_get")).toHaveLength(1);
  });

  it("moves an older build's key into the secret store, and off local storage only once it is there", async () => {
    localStorage.setItem(
      "varneProviders",
      JSON.stringify({ volc: { apiKey: "sk-old", baseUrl: "u" }, apimart: { apiKey: "sk-mart" } }),
    );
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    const secrets = new Map<string, string>();
    const fake = installFakeIpc({
      secret_get: () => null,
      secret_set: async ({ key, value }) => {
        await held;
        secrets.set(String(key), String(value));
        return null;
      },
    });
    uninstall = fake.uninstall;
    const loading = loadProviderKeys();
    await expect.poll(() => fake.calls.some((c) => c.command === "secret_set")).toBe(true);
    // The store has not taken the keys yet: they are still where the older build left them.
    expect(stored().volc.apiKey).toBe("sk-old");
    expect(providerKey("volc")).toBe("sk-old");
    release();
    await loading;
    expect(keysIn(secrets)).toEqual({ volc: "sk-old", apimart: "sk-mart" });
    expect(stored()).toEqual({ volc: { baseUrl: "u" }, apimart: {} });
    expect(providerKey("apimart")).toBe("sk-mart");
  });

  it("without a secret service: an older key stays where it was, new keys live in memory, one notice", async () => {
    localStorage.setItem("varneProviders", JSON.stringify({ volc: { apiKey: "sk-old" } }));
    const { fake } = secretService({}, true);
    uninstall = fake.uninstall;
    await loadProviderKeys();
    expect(notices).toBe(0);
    expect(stored().volc.apiKey).toBe("sk-old");
    // Saving the provider with the same key keeps it where it was.
    writeProviderRecord("volc", { apiKey: "sk-old", models: [] });
    expect(stored().volc).toEqual({ apiKey: "sk-old", models: [] });
    writeProviderRecord("deepseek", { apiKey: "sk-new-1" });
    writeProviderRecord("deepseek", { apiKey: "sk-new-2" });
    writeProviderRecord("apimart", { apiKey: "sk-new-3" });
    await flushProviderKeyWrites();
    expect(providerKey("deepseek")).toBe("sk-new-2");
    expect(JSON.stringify(localStorage)).not.toMatch(/sk-new/);
    expect(notices).toBe(1);
    expect(fake.calls.filter((c) => c.command !== "secret_get")).toHaveLength(0);
  });

  it("a secret store that fails on a write: the key stays in memory, and the user hears it once", async () => {
    let failWrites = false;
    const fake = installFakeIpc({
      secret_get: () => null,
      secret_set: () => {
        if (failWrites) throw "secret store write failed";
        return null;
      },
    });
    uninstall = fake.uninstall;
    await loadProviderKeys();
    failWrites = true;
    writeProviderRecord("volc", { apiKey: "sk-a" });
    await flushProviderKeyWrites();
    writeProviderRecord("volc", { apiKey: "sk-b" });
    await flushProviderKeyWrites();
    expect(providerKey("volc")).toBe("sk-b");
    expect(notices).toBe(1);
  });
});

describe("desktop: a keyring that never answers", () => {
  beforeEach(() => resetProviderKeysForTests(true));
  afterEach(() => vi.useRealTimers());

  it("counts as missing once the bound has passed: the user hears it, and no later write waits on it", async () => {
    vi.useFakeTimers();
    const fake = installFakeIpc({
      secret_get: () => null,
      // waiting on a prompt that nobody can see
      secret_set: () => new Promise(() => {}),
    });
    uninstall = fake.uninstall;
    await loadProviderKeys();
    writeProviderRecord("volc", { apiKey: "sk-a" });
    let flushed = false;
    void flushProviderKeyWrites().then(() => (flushed = true));
    await vi.advanceTimersByTimeAsync(SECRET_CALL_MS - 1);
    expect(flushed).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(flushed).toBe(true);
    expect(notices).toBe(1);
    // The store is missing now: a new key answers at once, kept in memory.
    writeProviderRecord("volc", { apiKey: "sk-b" });
    await flushProviderKeyWrites();
    expect(providerKey("volc")).toBe("sk-b");
    expect(fake.calls.filter((c) => c.command === "secret_set")).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("phone and browser: the records keep their keys", () => {
  beforeEach(() => resetProviderKeysForTests(false));

  it("stores the key trimmed in the record; a broken map makes keys empty and writes fail", () => {
    writeProviderRecord("volc", { apiKey: " sk-1 ", baseUrl: "b" });
    expect(stored()).toEqual({ volc: { apiKey: "sk-1", baseUrl: "b" } });
    expect(providerKey("volc")).toBe("sk-1");
    localStorage.setItem("varneProviders", "{broken");
    expect(providerKey("volc")).toBe("");
    expect(readProviderRecord("volc")).toBeNull();
    expect(() => writeProviderRecord("volc", { apiKey: "sk-2" })).toThrow();
    expect(localStorage.getItem("varneProviders")).toBe("{broken");
  });

  it("answers APIMart's former gateway address with the current one, leaving the record as stored", () => {
    writeProviderRecord("apimart", { apiKey: "k", baseUrl: "https://api.apimart.io/v1" });
    expect(readProviderRecord("apimart")?.baseUrl).toBe("https://api.apimart.ai/v1");
    expect(stored().apimart.baseUrl).toBe("https://api.apimart.io/v1");
  });
});

describe("one-time removal of the older model rows", () => {
  it("drops text and media rows, keeps cloud rows, and marks itself done", () => {
    localStorage.setItem(
      "varneProviders",
      JSON.stringify({ volc: { apiKey: "k", models: [1], mediaModels: [2], cloudModels: [3] } }),
    );
    migrateModelRows();
    expect(stored()).toEqual({ volc: { apiKey: "k", cloudModels: [3] } });
    expect(localStorage.getItem("varneModelsV2")).toBe("1");
    localStorage.setItem("varneProviders", JSON.stringify({ volc: { models: [1] } }));
    migrateModelRows();
    expect(stored()).toEqual({ volc: { models: [1] } });
  });

  it("a broken map is left alone and tried again next time", () => {
    localStorage.setItem("varneProviders", "{broken");
    migrateModelRows();
    expect(localStorage.getItem("varneModelsV2")).toBeNull();
    expect(localStorage.getItem("varneProviders")).toBe("{broken");
  });
});
