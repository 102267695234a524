export { ApiError, isApiError, type ApiErrorCode } from "./apiError";
export {
  backendRequest,
  refreshAccessToken,
  type RequestOptions,
  type RenewalResult,
} from "./backendRequest";
export {
  clearSession,
  getAuthToken,
  getRefreshToken,
  isLoggedIn,
  readSession,
  saveSession,
  setAuthToken,
  setRefreshToken,
  type SessionRecord,
  type SessionUser,
} from "./session";
export { deviceInfo, clientReport } from "./deviceInfo";
export {
  reportClient,
  sendClientReport,
  startClientReports,
  uploadClientLogs,
  CLIENT_REPORT_INTERVAL,
} from "./clientReport";
export { loadStoredTokens } from "./tokenStore";
