// A test page for the real program, installed as a resource pack: it reads the provider keys the
// way the page boots and makes one provider call through the maker's proxy.
import { loadProviderKeys } from "../../../ai/catalogue/providerKeys";
import { providerFetch } from "../../../ai/catalogue/providerFetch";

declare global {
  interface Window {
    __providerProbe?: (provider: string, path: string) => Promise<number>;
  }
}

const ready = loadProviderKeys();
window.__providerProbe = async (provider, path) => {
  await ready;
  const { res } = await providerFetch(path, {
    provider,
    body: { model: "deepseek-chat", messages: [] },
  });
  return res.status;
};
