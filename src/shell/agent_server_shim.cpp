// The fetch-retry preload that the agent server loads when a proxy is in use.
#include "shell/agent_server.h"

namespace shell {

// Makes up to three calls: one at once, one 700 ms after the first failure, one 1400 ms after the
// second; the third error goes to the caller. Whether to retry depends on the code of the error's
// cause, so an error without a cause object is thrown at once, as is an AbortError, which keeps a
// cancelled fetch from being repeated.
std::string_view fetch_proxy_shim_script() {
  static constexpr std::string_view script = R"JS('use strict';
// Retries fetch calls that fail to connect: the agent server reaches model providers through a
// proxy that now and then drops a connection. HTTP error answers are returned, never retried.
const MAX_RETRIES = 2;
const RETRY_BASE_DELAY_MS = 700;
const RETRYABLE_CODES = new Set([
  'UND_ERR_CONNECT_TIMEOUT',
  'ECONNRESET',
  'ECONNREFUSED',
  'ETIMEDOUT',
  'ENOTFOUND',
  'ERR_TLS_CERT_ALTNAME_INVALID',
  'ERR_SSL_TLSV1_ALERT_INTERNAL_ERROR',
]);

function isRetryable(error) {
  if (!error || error.name === 'AbortError') return false;
  const cause = error.cause;
  if (!cause || typeof cause !== 'object') return false;
  const code = cause.code;
  if (RETRYABLE_CODES.has(code)) return true;
  return typeof code === 'string' &&
    (code.startsWith('UND_') || code.startsWith('ERR_TLS') || code.startsWith('ERR_SSL'));
}

const originalFetch = globalThis.fetch;
if (typeof originalFetch === 'function') {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  async function fetchWithRetry(input, options) {
    for (let attempt = 0; ; attempt++) {
      if (attempt > 0) await sleep(RETRY_BASE_DELAY_MS * attempt);
      try {
        return await originalFetch(input, options);
      } catch (error) {
        if (attempt >= MAX_RETRIES || !isRetryable(error)) throw error;
      }
    }
  }
  globalThis.fetch = fetchWithRetry;
}
)JS";
  // The view points into a string literal, valid for the program's whole run.
  return script;
}

}  // namespace shell
