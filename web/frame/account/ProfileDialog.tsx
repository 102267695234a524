import { useEffect, useRef, useState } from "react";
import { Modal } from "../shells/Modal";
import { accountToast } from "./accountToast";
import { Avatar } from "./Avatar";
import { AVATAR_MAX_BYTES, NICKNAME_MAX_LENGTH, NICKNAME_MIN_LENGTH } from "./inputRules";
import { useAccountStore } from "./useAccountStore";
import { ACCOUNT_TEXTS } from "./texts";
import { LAYERS } from "../shells/layers";

type Line = { kind: "ok" | "error"; text: string } | null;

export function ProfileDialog() {
  const user = useAccountStore((s) => s.user);
  const loading = useAccountStore((s) => s.loading);
  const [nickname, setNickname] = useState(user?.nickname ?? "");
  const [file, setFile] = useState<File | null>(null);
  const [preview, setPreview] = useState("");
  const [line, setLine] = useState<Line>(null);
  const picker = useRef<HTMLInputElement>(null);
  const close = () => useAccountStore.getState().closeProfile();

  useEffect(() => () => void (preview && URL.revokeObjectURL(preview)), [preview]);

  const choose = (chosen: File | undefined) => {
    // Reset so that choosing the same file again still reports a change.
    if (picker.current) picker.current.value = "";
    if (!chosen) return;
    if (chosen.size > AVATAR_MAX_BYTES) {
      setLine({ kind: "error", text: ACCOUNT_TEXTS.avatarTooBig });
      return;
    }
    setFile(chosen);
    setPreview(URL.createObjectURL(chosen));
    setLine({ kind: "ok", text: ACCOUNT_TEXTS.avatarChosen });
  };

  const save = async () => {
    if (loading) return;
    const trimmed = nickname.trim();
    if ([...trimmed].length < NICKNAME_MIN_LENGTH) {
      setLine({ kind: "error", text: ACCOUNT_TEXTS.nicknameShort });
      return;
    }
    const ok = await useAccountStore
      .getState()
      .saveProfile({ nickname: trimmed, avatarFile: file });
    if (ok) {
      accountToast(ACCOUNT_TEXTS.profileSaved);
      close();
    } else {
      setLine({
        kind: "error",
        text: useAccountStore.getState().error || ACCOUNT_TEXTS.saveFailed,
      });
    }
  };

  const footer = (
    <div className="acct-buttons">
      <button type="button" onClick={close}>
        {ACCOUNT_TEXTS.cancel}
      </button>
      <button type="button" className="acct-primary" disabled={loading} onClick={() => void save()}>
        {loading ? ACCOUNT_TEXTS.saving : ACCOUNT_TEXTS.save}
      </button>
    </div>
  );

  return (
    <Modal
      onClose={close}
      width={420}
      zIndex={LAYERS.innerDialog}
      title={ACCOUNT_TEXTS.profileTitle}
      footer={footer}
    >
      <div className="acct-form">
        <div className="acct-avatar-row">
          <Avatar user={user} src={preview} size={56} />
          <a className="acct-link" onClick={() => picker.current?.click()}>
            {ACCOUNT_TEXTS.changeAvatar}
          </a>
          <span className="acct-tip">{ACCOUNT_TEXTS.avatarTip}</span>
          <input
            ref={picker}
            name="avatar"
            type="file"
            accept="image/*"
            hidden
            onChange={(e) => choose(e.target.files?.[0])}
          />
        </div>
        <label className="acct-field">
          <span className="acct-label">
            {ACCOUNT_TEXTS.nicknameLabel}
            <span className="acct-hint">{ACCOUNT_TEXTS.nicknameHint}</span>
          </span>
          <input
            className="acct-input"
            name="profileNickname"
            value={nickname}
            maxLength={NICKNAME_MAX_LENGTH}
            placeholder={ACCOUNT_TEXTS.nicknameField}
            onChange={(e) => setNickname(e.target.value)}
          />
        </label>
        <label className="acct-field">
          <span className="acct-label">{ACCOUNT_TEXTS.loginEmail}</span>
          <input className="acct-input" value={user?.email ?? ""} readOnly />
        </label>
        {line ? <p className={line.kind === "ok" ? "acct-ok" : "acct-error"}>{line.text}</p> : null}
      </div>
    </Modal>
  );
}
