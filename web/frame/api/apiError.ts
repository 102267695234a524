export type ApiErrorCode = number | "NETWORK";

/** Every failure of the maker's API client: a user-facing message with a code. */
export class ApiError extends Error {
  readonly code: ApiErrorCode;
  /** The HTTP status; 0 when no answer arrived. */
  readonly status: number;
  /** The answer's `data`, or null. */
  readonly data: unknown;

  constructor(message: string, code: ApiErrorCode = -1, status = 0, data: unknown = null) {
    super(message);
    this.name = "ApiError";
    this.code = code;
    this.status = status;
    this.data = data;
  }
}

export function isApiError(value: unknown): value is ApiError {
  return value instanceof ApiError;
}
