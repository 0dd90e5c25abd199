// Every call to the Kestrova server. The page is served by the server itself, so all of these are
// same-origin requests; the server refuses cross-site ones.

export class ApiError extends Error {
  constructor(message, status = 0) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
  }
}

const kNoConnection = 'אין חיבור לשרת של Kestrova. ודאו שהתוכנה פועלת.';

async function request(path, options = {}) {
  let response;
  try {
    response = await fetch(path, {cache: 'no-store', ...options});
  } catch (error) {
    if (error?.name === 'AbortError') throw error;
    throw new ApiError(kNoConnection);
  }
  let text = '';
  try {
    text = await response.text();
  } catch {
    throw new ApiError(kNoConnection, response.status);
  }
  let body = null;
  if (text) {
    try {
      body = JSON.parse(text);
    } catch {
      throw new ApiError(`תשובה לא תקינה מהשרת (${response.status})`, response.status);
    }
  }
  if (!response.ok) {
    const message = typeof body?.error === 'string' && body.error ? body.error : `השרת השיב ${response.status}`;
    throw new ApiError(message, response.status);
  }
  return body;
}

function post(path, payload, options = {}) {
  return request(path, {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(payload ?? {}),
    ...options,
  });
}

// Answers that report failure in the body with status 200.
function failIfError(body) {
  if (body && typeof body.error === 'string') throw new ApiError(body.error, 200);
  return body;
}

// --- Library document -------------------------------------------------------------------------

export function loadLibrary() {
  return request('/api/data');
}

export async function saveLibrary(document) {
  const body = await post('/api/data', document);
  if (body?.success !== true) throw new ApiError('השמירה לא אושרה על ידי השרת');
}

// --- Channels -----------------------------------------------------------------------------------

// Can take minutes: the server lists the channel twice with yt-dlp before it answers.
export function fetchChannel(url, maxEpisodes) {
  return post('/api/youtube/fetch-all', {url, maxEpisodes});
}

// --- Downloads ----------------------------------------------------------------------------------

export async function startDownload({videoId, category, channel, isPlaylist = false, format = 'video', title}) {
  const payload = {videoId, category, channel, isPlaylist, format};
  if (title) payload.title = title;
  const body = await post('/api/download/start', payload);
  if (!body?.jobId) throw new ApiError(body?.error || 'ההורדה לא נוספה לתור');
  return body.jobId;
}

export async function downloadStatus() {
  return (await request('/api/download/status')) ?? {};
}

export async function cancelDownload(jobId) {
  return (await post('/api/download/cancel', {jobId}))?.success === true;
}

export async function clearDownload(jobId) {
  return (await post('/api/download/clear', {jobId}))?.success === true;
}

export async function openDownloadsFolder() {
  const body = await post('/api/download/open-folder', {});
  if (body?.success !== true) throw new ApiError(body?.error || 'פתיחת התיקייה נכשלה');
}

// --- Tools --------------------------------------------------------------------------------------

export async function ytdlpStatus() {
  return failIfError(await request('/api/ytdlp/status'));
}

export async function ffmpegStatus() {
  return failIfError(await request('/api/ffmpeg/status'));
}

// {current, latest}; asks GitHub, so it can take several seconds.
export async function ytdlpVersion() {
  return failIfError(await request('/api/ytdlp/version'));
}

// Installs or updates yt-dlp, calling onProgress({pct, msg}) for every step. The stream has no end
// of its own: the last event has pct 100 or -1. The source is closed then, and on any error,
// because an EventSource left open reconnects by itself and would start a second installation.
export function installYtdlp(onProgress) {
  const source = new EventSource('/api/ytdlp/download');
  let finished = false;
  const finish = (event) => {  // the last event, whichever way it comes
    if (finished) return;
    finished = true;
    source.close();
    onProgress(event);
  };
  source.onmessage = (message) => {
    let event;
    try {
      event = JSON.parse(message.data);
    } catch {
      return;
    }
    if (event.pct === 100 || event.pct === -1) finish(event);
    else if (!finished) onProgress(event);
  };
  source.onerror = () => finish({pct: -1, msg: 'החיבור לשרת נותק במהלך ההתקנה'});
}

// --- Liveness -----------------------------------------------------------------------------------

export function heartbeat() {
  return fetch('/api/heartbeat', {method: 'POST', keepalive: true, cache: 'no-store'}).catch(() => {});
}

// Sent while the page is going away; a beacon is the one request the browser still delivers then.
export function sendShutdown() {
  return navigator.sendBeacon('/api/shutdown');
}
