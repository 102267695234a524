import { installFakeIpc } from "./fakeIpc";

/**
 * The operating system's secret service on the fake bridge, as the native secret_get /
 * secret_set / secret_delete commands answer; `down` fails every call as without a service.
 */
export function secretService(initial: Record<string, string> = {}, down = false) {
  const secrets = new Map(Object.entries(initial));
  const fake = installFakeIpc({
    secret_get: ({ key }) => {
      if (down) throw "secret store lookup failed: no service";
      return secrets.get(String(key)) ?? null;
    },
    secret_set: ({ key, value }) => {
      if (down) throw "secret store write failed: no service";
      secrets.set(String(key), String(value));
      return null;
    },
    secret_delete: ({ key }) => {
      if (down) throw "secret store delete failed: no service";
      secrets.delete(String(key));
      return null;
    },
  });
  return { secrets, fake };
}
