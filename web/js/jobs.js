// Download jobs: starting them, and following the server's status snapshot once a second while
// there is anything to show. Finished downloads are marked in the library.
import * as api from './api.js';
import {markDownloaded, videoIdOf} from './library_doc.js';
import {commit, setJobs, store} from './state.js';

export const kFinished = new Set(['done', 'error', 'canceled']);
// A NetFree block may still be followed by the rest of the download, or be the job's end: the
// server cannot tell yet, so it counts neither as running nor as finished.
export const kActive = new Set(['queued', 'downloading']);
const kPollMs = 1000;

let timer = 0;
let polling = false;
const marked = new Set();  // job ids already written into the library

export function activeJobCount(jobs = store.jobs) {
  return Object.values(jobs).filter((job) => kActive.has(job.status)).length;
}

// Polls now and then every second, until the snapshot is empty.
export function startPolling() {
  clearTimeout(timer);
  if (!polling) poll();
}

async function poll() {
  polling = true;
  let jobs = store.jobs;
  try {
    jobs = await api.downloadStatus();
    setJobs(jobs);
    markFinished(jobs);
  } catch {
    // The server may be busy or restarting: keep the last snapshot and ask again.
  } finally {
    polling = false;
  }
  if (Object.keys(jobs).length > 0) timer = setTimeout(poll, kPollMs);
}

function markFinished(jobs) {
  let changed = false;
  for (const [jobId, job] of Object.entries(jobs)) {
    if (job.status !== 'done' || job.is_playlist || marked.has(jobId)) continue;
    marked.add(jobId);
    if (markDownloaded(store.library, videoIdOf(job.video_id), job.format)) changed = true;
  }
  if (changed) commit({downloads: true});
}

export async function startDownload(request) {
  const jobId = await api.startDownload(request);
  startPolling();
  return jobId;
}

// Downloads episodes of a channel one job each, in the order given.
export async function downloadEpisodes(category, channel, episodes, format) {
  let started = 0;
  try {
    for (const episode of episodes) {
      await api.startDownload({
        videoId: episode.guid,
        category: category.name,
        channel: channel.title || channel.url,
        format,
        title: episode.title,
      });
      started += 1;
    }
  } finally {
    startPolling();
  }
  return started;
}

export async function cancel(jobId) {
  await api.cancelDownload(jobId);
  startPolling();
}

export async function clear(jobIds) {
  for (const jobId of jobIds) await api.clearDownload(jobId);
  const jobs = {...store.jobs};
  for (const jobId of jobIds) delete jobs[jobId];
  setJobs(jobs);
  startPolling();
}
