import { Fragment, useEffect, useState } from "react";
import { frameHost, useFrameHost } from "../frameHost";
import { Modal } from "../shells/Modal";
import { ProviderList, providerHasModels } from "./pageSlots";
import { SETTINGS_PAGES, type SettingsPageId } from "./settingsPages";
import { SETTINGS_TEXTS } from "./texts";
import "./settings.css";
import { LAYERS } from "../shells/layers";

function landingPage(deepLink: string | null): SettingsPageId {
  if (!deepLink) return "system";
  if (providerHasModels(deepLink, ["text"])) return "text-model";
  if (providerHasModels(deepLink, ["image", "video", "audio"])) return "media-model";
  return "cloud-api";
}

/** Consecutive pages of one group form a block. */
function blocks() {
  const out: Array<{ group: string | null; pages: typeof SETTINGS_PAGES }> = [];
  for (const p of SETTINGS_PAGES) {
    const last = out.at(-1);
    if (p.group && last?.group === p.group) last.pages.push(p);
    else out.push({ group: p.group, pages: [p] });
  }
  return out;
}

export function SettingsDialog() {
  const deepLinkAtOpen = useFrameHost((s) => s.providerDeepLink);
  const pendingUpdate = useFrameHost((s) => s.pendingUpdate);
  const [active, setActive] = useState<SettingsPageId>(() => landingPage(deepLinkAtOpen));
  const [openProvider, setOpenProvider] = useState<string | null>(() =>
    landingPage(deepLinkAtOpen) === "cloud-api" ? null : deepLinkAtOpen,
  );
  const close = () => frameHost().getState().setSettingsOpen(false);

  useEffect(() => {
    if (deepLinkAtOpen) frameHost().getState().clearProviderDeepLink();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only the link present at opening counts
  }, []);

  const current = SETTINGS_PAGES.find((p) => p.id === active) ?? SETTINGS_PAGES[0];
  const { Page, model } = current;
  return (
    <Modal
      onClose={close}
      onEscape={close}
      width={720}
      height={560}
      zIndex={LAYERS.settings}
      title={SETTINGS_TEXTS.title}
    >
      <div className="set-dialog">
        <nav className="set-nav">
          {blocks().map((b, i) => (
            <Fragment key={`${b.group ?? "single"}-${i}`}>
              <div className={b.group ? "set-nav-group" : undefined}>
                {b.pages.map(({ id, name, Icon }) => (
                  <button
                    key={id}
                    type="button"
                    data-page={id}
                    className={`set-nav-row${id === active ? " active" : ""}`}
                    onClick={() => setActive(id)}
                  >
                    <Icon size={14} />
                    <span>{name}</span>
                    {id === "about" && pendingUpdate ? <span className="set-nav-dot" /> : null}
                  </button>
                ))}
              </div>
            </Fragment>
          ))}
        </nav>
        <div className="set-content">
          <h2 className="set-heading">{current.name}</h2>
          {model ? (
            <ProviderList
              key={current.id}
              kind={model.kind}
              description={model.description}
              openProviderId={model.kind === "cloud" ? null : openProvider}
              onDeepLinkUsed={() => setOpenProvider(null)}
            />
          ) : Page ? (
            <Page key={current.id} />
          ) : null}
        </div>
      </div>
    </Modal>
  );
}
