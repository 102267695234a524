// The catalogue's part of the page's boot: its answers replace the store's stand-ins, the
// provider keys are in memory and the catalogue is loaded before the first draw.
import { useAppStore } from "../../canvas/model/appStore";
import { registerGeneration } from "../../canvas/model/generationSeam";
import { onSignedIn } from "../../frame/account/useAccountStore";
import { registerProviderSettings } from "../../frame/settings/pageSlots";
import { loadConfig } from "../catalogue/configLoader";
import { readPool } from "../catalogue/instancePool";
import {
  findModel,
  hasCapability,
  listModelsOfKind,
  modelProviderName,
} from "../catalogue/modelRegistry";
import { refCapability } from "../catalogue/paramSchema";
import {
  loadProviderKeys,
  migrateModelRows,
  setProviderKeyNotice,
} from "../catalogue/providerKeys";
import { KEY_TEXTS } from "../catalogue/texts";

let installed = false;

/** Registers the catalogue's capability answers and the stored instance pool with the store. */
export function installCatalogue(): void {
  if (installed) return;
  installed = true;
  registerGeneration({
    refCapability,
    hasCapability,
    modelProviderName,
    modelAlias: (id) => findModel(id)?.alias,
    loadInstancePool: readPool,
  });
  setProviderKeyNotice(() => useAppStore.getState().showToast(KEY_TEXTS.notRemembered));
  onSignedIn(() => void loadConfig().catch(() => {}));
  registerProviderSettings({
    loadProviderList: () => import("../settings/ProviderList"),
    listModelsOfKind,
  });
}

/** The boot step after `installCatalogue`: keys read from the secret store and the catalogue
 * loaded, both awaited. */
export async function bootCatalogue(): Promise<void> {
  migrateModelRows();
  await Promise.all([loadProviderKeys(), loadConfig()]);
}
