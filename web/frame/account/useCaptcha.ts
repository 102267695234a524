import { useCallback, useState } from "react";
import { fetchCaptcha, type Captcha, type CaptchaAnswer } from "./accountApi";

/** One form's captcha: loaded on demand; a failed or empty load makes it inactive. */
export function useCaptcha() {
  const [captcha, setCaptcha] = useState<Required<Captcha> | null>(null);
  const [code, setCode] = useState("");
  const [active, setActive] = useState(false);

  const load = useCallback(async () => {
    try {
      const next = await fetchCaptcha();
      if (next.key && next.svg) {
        setCaptcha({ key: next.key, svg: next.svg });
        setCode("");
        setActive(true);
      } else {
        setActive(false);
      }
    } catch {
      setActive(false);
    }
  }, []);

  const payload = (): CaptchaAnswer | null =>
    active && captcha && code.trim() ? { captchaKey: captcha.key, captchaCode: code.trim() } : null;

  return { captcha, code, setCode, active, load, payload };
}

export type CaptchaState = ReturnType<typeof useCaptcha>;

/**
 * The server's SVG text as an image address. Drawn through <img>, an SVG runs no script and
 * reaches nothing of the page, whatever the server put in it.
 */
export function captchaImageSrc(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}
