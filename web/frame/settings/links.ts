// The maker's addresses: configuration, one place for the settings and about pages.
export const MAKER_LINKS = {
  mail: "support@kelbo.app",
  site: "https://kelbo.app",
  docs: "https://docs.kelbo.app",
  terms: "https://kelbo.app/terms",
} as const;

export const hostOf = (url: string) => {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
};

export const CONTACT_LINKS = [
  { label: "反馈邮箱", shown: MAKER_LINKS.mail, href: `mailto:${MAKER_LINKS.mail}` },
  { label: "官网", shown: hostOf(MAKER_LINKS.site), href: MAKER_LINKS.site },
  { label: "使用文档", shown: hostOf(MAKER_LINKS.docs), href: MAKER_LINKS.docs },
];
