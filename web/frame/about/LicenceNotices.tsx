import { useRef, useState } from "react";
import { ABOUT_TEXTS as T } from "./texts";
import { messageOf } from "../messageOf";
import { FRAME_TEXTS } from "../frameTexts";

/** The page's build writes this file beside index.html: every bundled package with its licence. */
const NOTICES_FILE = "./THIRD-PARTY-NOTICES.txt";

type State =
  | { kind: "closed" }
  | { kind: "loading" }
  | { kind: "shown"; text: string }
  | { kind: "failed"; reason: string };

/** The licences of the open-source packages the page carries, read when first opened. */
export function LicenceNotices() {
  const [state, setState] = useState<State>({ kind: "closed" });
  const text = useRef<string | null>(null);

  const open = async () => {
    if (text.current !== null) {
      setState({ kind: "shown", text: text.current });
      return;
    }
    setState({ kind: "loading" });
    try {
      const answer = await fetch(new URL(NOTICES_FILE, document.baseURI).href);
      if (!answer.ok) throw new Error(`HTTP ${answer.status}`);
      text.current = await answer.text();
      setState({ kind: "shown", text: text.current });
    } catch (e) {
      setState({ kind: "failed", reason: messageOf(e, FRAME_TEXTS.unknownReason) });
    }
  };

  const shown = state.kind === "shown";
  return (
    <section className="set-card" data-card="licences">
      <div className="set-row">
        <span>
          {T.cardLicences}
          <span className="set-note about-sub">{T.licencesNote}</span>
        </span>
        <button
          type="button"
          className="ui-btn"
          disabled={state.kind === "loading"}
          onClick={() => (shown ? setState({ kind: "closed" }) : void open())}
        >
          {state.kind === "loading" ? T.licencesLoading : shown ? T.licencesHide : T.licencesShow}
        </button>
      </div>
      {state.kind === "failed" ? (
        <p className="upd-error">{T.licencesFailed(state.reason)}</p>
      ) : null}
      {shown ? <pre className="about-licences">{state.text}</pre> : null}
    </section>
  );
}
