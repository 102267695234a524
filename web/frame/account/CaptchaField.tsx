import { captchaImageSrc, type CaptchaState } from "./useCaptcha";
import { CAPTCHA_MAX_LENGTH } from "./inputRules";
import { ACCOUNT_TEXTS } from "./texts";

export function CaptchaField({ state }: { state: CaptchaState }) {
  if (!state.active || !state.captcha) return null;
  return (
    <label className="acct-field">
      <span className="acct-label">{ACCOUNT_TEXTS.captchaLabel}</span>
      <span className="acct-row">
        <input
          className="acct-input"
          name="captcha"
          value={state.code}
          maxLength={CAPTCHA_MAX_LENGTH}
          autoComplete="off"
          placeholder={ACCOUNT_TEXTS.captchaPlaceholder}
          onChange={(e) => state.setCode(e.target.value)}
        />
        <img
          className="acct-captcha"
          src={captchaImageSrc(state.captcha.svg)}
          alt={ACCOUNT_TEXTS.captchaAlt}
          title={ACCOUNT_TEXTS.captchaRefresh}
          width={100}
          height={30}
          onClick={() => void state.load()}
        />
      </span>
    </label>
  );
}
