import { LinkRows } from "../settings/LinkRows";
import { BUILD_TIME } from "../buildInfo";
import { getShellVersion } from "../update/shellVersion";
import { effectiveVersion } from "../update/versions";
import { ABOUT_LINKS, formatBuildTime, readRuntimeInfo } from "./aboutInfo";
import { LicenceNotices } from "./LicenceNotices";
import logoWhite from "./logoWhite.svg";
import { ABOUT_TEXTS as T } from "./texts";
import { UpdateCard } from "./UpdateCard";
import { useAboutUpdate } from "./useAboutUpdate";
import { VersionCard } from "./VersionCard";
import "./about.css";

export function AboutPage() {
  const update = useAboutUpdate();
  const effective = effectiveVersion(update.pack);
  const shellVersion = getShellVersion();
  return (
    <div className="set-page about-page">
      <div className="about-head">
        <img src={logoWhite} alt="Kelbo" height={32} />
        <span>{T.slogan}</span>
      </div>
      <VersionCard
        effective={effective}
        shellVersion={shellVersion}
        buildTime={formatBuildTime(BUILD_TIME)}
        pack={update.pack}
        channel={update.channel}
        runtime={readRuntimeInfo()}
      />
      <UpdateCard update={update} effective={effective} shellVersion={shellVersion} />
      <AboutFoot />
    </div>
  );
}

/** The page's last cards: its links, and the licences of the code it carries. */
function AboutFoot() {
  return (
    <>
      <section className="set-card">
        <h3>{T.cardLinks}</h3>
        <LinkRows links={ABOUT_LINKS} />
      </section>
      <LicenceNotices />
    </>
  );
}
