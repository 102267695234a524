import type { SessionUser } from "../api/session";

/** The picture when there is one, else the first character of the nickname or e-mail, else "K". */
function avatarLetter(user: SessionUser | null | undefined): string {
  const source = user?.nickname || user?.email || "K";
  return [...source][0].toUpperCase();
}

export function displayName(user: SessionUser | null | undefined, fallback: string): string {
  return user?.nickname || user?.email || fallback;
}

export function Avatar({
  user,
  src,
  size = 40,
}: {
  user: SessionUser | null;
  src?: string;
  size?: number;
}) {
  const picture = src || user?.avatarUrl;
  return (
    <span className="acct-avatar" style={{ width: size, height: size }}>
      {picture ? <img src={picture} alt="" width={size} height={size} /> : avatarLetter(user)}
    </span>
  );
}
