// The downloads view: every job of the server's status snapshot, updated in place at each poll.
import * as api from './api.js';
import {clear, emptyIcon, h} from './dom.js';
import {formatCount} from './format.js';
import {cancel, clear as clearJobs, kActive, kFinished, startDownload, startPolling} from './jobs.js';
import {kCustomLinksChannel} from './library_doc.js';
import {notify, on, store} from './state.js';

const kStatus = {
  queued: 'בתור',
  downloading: 'מוריד',
  netfree_blocked: 'חסום בנטפרי',
  done: 'הושלם',
  error: 'נכשל',
  canceled: 'בוטל',
};

export function phaseText(job) {
  if (job.status !== 'downloading' && job.status !== 'queued') return '';
  if (job.is_playlist) return job.status === 'queued' ? '' : 'קורא את רשימת הפלייליסט';
  switch (job.phase) {
    case 'video': return 'מוריד וידאו';
    case 'audio': return 'מוריד שמע';
    case 'merge': return job.format === 'audio' ? 'ממיר ל-MP3' : 'ממזג וידאו ושמע';
    case 'starting': return job.status === 'queued' ? 'ממתין לתורו' : 'מתחיל';
    default: return '';
  }
}

const kNetfreeHelp = 'הסרטון נחסם על ידי הסינון של נטפרי. פתחו את הסרטון בדפדפן ובקשו מנטפרי לאשר אותו ' +
  '(בעמוד החסימה או בפנייה לתמיכה). אחרי האישור לחצו "ניסיון חוזר".';

export function show(main) {
  const list = h('ol', {class: 'jobs', 'aria-label': 'הורדות'});
  const empty = h('div', {class: 'empty-state', hidden: true},
    emptyIcon('downloads'),
    h('h2', {}, 'אין הורדות כרגע'),
    h('p', {}, 'בחרו פרק בעמוד של ערוץ, או הדביקו כתובת ב"הורדה מהירה".'));
  const clearFinished = h('button', {type: 'button', onclick: clearAllFinished}, 'ניקוי כל מה שהסתיים');
  const openFolder = h('button', {type: 'button', onclick: openDownloadsFolder}, 'פתיחת תיקיית ההורדות');
  const summary = h('span', {class: 'muted', 'aria-live': 'polite'});

  clear(main).append(
    h('div', {class: 'page-header'},
      h('h1', {}, 'הורדות'),
      h('div', {class: 'toolbar'}, summary, clearFinished, openFolder)),
    list, empty);

  const items = new Map();  // job id -> {element, parts}
  const render = () => {
    const jobs = store.jobs;
    const ids = Object.keys(jobs);
    for (const [id, item] of items) {
      if (!(id in jobs)) {
        item.element.remove();
        items.delete(id);
      }
    }
    let previous = null;
    for (const id of ids) {
      let item = items.get(id);
      if (!item) {
        item = jobItem(id);
        items.set(id, item);
      }
      updateJobItem(item, jobs[id]);
      // Keep the server's order without moving rows that are already in place.
      const expected = previous ? previous.nextSibling : list.firstChild;
      if (expected !== item.element) list.insertBefore(item.element, expected);
      previous = item.element;
    }
    empty.hidden = ids.length > 0;
    const count = (set) => ids.filter((id) => set.has(jobs[id].status)).length;
    const active = count(kActive);
    const finished = count(kFinished);
    const blocked = ids.length - active - finished;
    clearFinished.disabled = finished === 0;
    summary.textContent = ids.length
      ? [`${formatCount(active)} פעילות`, `${formatCount(finished)} הסתיימו`, blocked ? `${formatCount(blocked)} חסומות` : '']
        .filter(Boolean).join(' · ')
      : '';
  };
  render();
  startPolling();
  return {dispose: on('jobs', render)};
}

function jobItem(jobId) {
  const parts = {
    title: h('h3', {class: 'job-title', dir: 'auto'}),
    where: h('span', {class: 'muted', dir: 'auto'}),
    status: h('span', {class: 'status-chip'}),
    bar: h('div', {class: 'progress', role: 'progressbar', 'aria-valuemin': '0', 'aria-valuemax': '100'},
      h('div', {class: 'progress-fill'})),
    percent: h('span', {class: 'percent', dir: 'ltr'}),
    speed: h('span', {class: 'speed', dir: 'auto'}),
    phase: h('span', {class: 'phase'}),
    help: h('p', {class: 'netfree-help', hidden: true}, kNetfreeHelp),
    cancel: h('button', {type: 'button', onclick: () => act(() => cancel(jobId))}, 'ביטול'),
    retry: h('button', {type: 'button', onclick: () => retry(jobId)}, 'ניסיון חוזר'),
    clear: h('button', {type: 'button', class: 'link', onclick: () => act(() => clearJobs([jobId]))}, 'הסרה מהרשימה'),
  };
  const element = h('li', {class: 'job', dataset: {job: jobId}},
    h('div', {class: 'job-head'}, parts.title, parts.status),
    h('div', {class: 'job-sub'}, parts.where),
    h('div', {class: 'job-progress'}, parts.bar, parts.percent,
      h('div', {class: 'job-actions'}, parts.cancel, parts.retry, parts.clear)),
    h('div', {class: 'job-sub'}, parts.phase, parts.speed),
    parts.help);
  return {element, parts, last: ''};
}

function updateJobItem(item, job) {
  // Polls repeat the same values most of the time: touch the DOM only when something changed.
  const key = JSON.stringify(job);
  if (key === item.last) return;
  item.last = key;
  const {parts} = item;
  const progress = Math.max(0, Math.min(100, Number(job.progress) || 0));
  const title = job.title || job.video_id;
  parts.title.textContent = title;
  parts.title.title = job.video_id;
  const kind = job.format === 'audio' ? 'MP3' : 'MP4';
  parts.where.textContent = `${job.category} / ${job.channel} · ${kind}${job.is_playlist ? ' · פלייליסט' : ''}`;
  parts.status.textContent = kStatus[job.status] ?? job.status;
  parts.status.dataset.status = job.status;
  item.element.dataset.status = job.status;
  parts.bar.setAttribute('aria-valuenow', String(Math.round(progress)));
  parts.bar.setAttribute('aria-label', `התקדמות: ${title}`);
  parts.bar.firstChild.style.width = `${progress}%`;
  parts.percent.textContent = `${progress.toFixed(1)}%`;
  parts.speed.textContent = job.status === 'downloading' ? job.speed ?? '' : '';
  parts.phase.textContent = phaseText(job);
  parts.help.hidden = job.status !== 'netfree_blocked';
  const finished = kFinished.has(job.status);
  parts.cancel.hidden = finished;
  parts.retry.hidden = !(job.status === 'error' || job.status === 'netfree_blocked' || job.status === 'canceled');
  parts.clear.hidden = !finished && job.status !== 'netfree_blocked';
  parts.cancel.setAttribute('aria-label', `ביטול ההורדה ${title}`);
  parts.retry.setAttribute('aria-label', `ניסיון חוזר: ${title}`);
  parts.clear.setAttribute('aria-label', `הסרה מהרשימה: ${title}`);
}

async function act(action) {
  try {
    await action();
  } catch (error) {
    notify(error.message, 'error');
  }
}

async function retry(jobId) {
  const job = store.jobs[jobId];
  if (!job) return;
  // A quick-download job carries the address itself; the server renames its channel to the
  // uploader while it runs, so it is sent again as a custom link with the server's own title.
  const custom = /^https?:\/\//.test(job.video_id);
  await act(async () => {
    await startDownload({
      videoId: job.video_id,
      category: job.category,
      channel: custom ? kCustomLinksChannel : job.channel,
      isPlaylist: job.is_playlist,
      format: job.format,
      title: custom ? undefined : job.title,
    });
    if (!kFinished.has(job.status)) await cancel(jobId);
    await clearJobs([jobId]);
  });
}

async function clearAllFinished() {
  const ids = Object.entries(store.jobs).filter(([, job]) => kFinished.has(job.status)).map(([id]) => id);
  await act(() => clearJobs(ids));
}

async function openDownloadsFolder() {
  try {
    await api.openDownloadsFolder();
  } catch (error) {
    notify(`פתיחת התיקייה נכשלה: ${error.message}`, 'error');
  }
}
