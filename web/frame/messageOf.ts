// The text of a thrown value, for the lines the user reads: an error's message (an Error, or
// any object that carries one, as a server's answer may), a thrown text, else the fallback.
export function messageOf(error: unknown, fallback = ""): string {
  if (error && typeof error === "object" && "message" in error) {
    const message = String((error as { message: unknown }).message ?? "");
    if (message) return message;
  } else if (typeof error === "string" && error) return error;
  return fallback;
}
