// The tools view: yt-dlp (present, version, latest, install or update with live progress) and
// ffmpeg (present or not, and what needs it), plus the library backup.
import * as api from './api.js';
import {clear, h} from './dom.js';
import {exportLibrary, importLibrary} from './library_file.js';
import {notify, toolChanged} from './state.js';

// An installation outlives the view: leaving the page and coming back shows it still running.
let install = null;  // {pct, msg, done}
const listeners = new Set();

export function isInstalling() {
  return Boolean(install && !install.done);
}

export function startInstall() {
  if (isInstalling()) return;
  install = {pct: 0, msg: 'מתחיל…', done: false};
  emitInstall();
  api.installYtdlp((event) => {
    install = {pct: event.pct, msg: event.msg, done: event.pct === 100 || event.pct === -1};
    emitInstall();
    if (install.done) toolChanged();
    if (event.pct === 100) notify(event.msg, 'success');
    else if (event.pct === -1) notify(event.msg, 'error');
  });
}

function emitInstall() {
  for (const listener of listeners) listener(install);
}

export function show(main) {
  const ytdlpBody = h('div', {class: 'tool-body'}, h('p', {class: 'muted'}, 'בודק…'));
  const ffmpegBody = h('div', {class: 'tool-body'}, h('p', {class: 'muted'}, 'בודק…'));
  const progress = {
    box: h('div', {class: 'install-progress', hidden: true}),
    bar: h('div', {class: 'progress', role: 'progressbar', 'aria-valuemin': '0', 'aria-valuemax': '100',
      'aria-label': 'התקדמות ההתקנה'}, h('div', {class: 'progress-fill'})),
    text: h('p', {class: 'install-message', role: 'status', 'aria-live': 'polite'}),
  };
  progress.box.append(progress.bar, progress.text);

  clear(main).append(
    h('div', {class: 'page-header'}, h('h1', {}, 'כלים')),
    h('section', {class: 'tool-card', 'aria-labelledby': 'tool-ytdlp'},
      h('h2', {id: 'tool-ytdlp'}, 'yt-dlp'),
      h('p', {class: 'muted'}, 'הכלי ששולף את רשימות הסרטונים ומוריד אותם. יוטיוב משתנה לעיתים קרובות, ולכן כדאי לעדכן אותו מדי פעם.'),
      ytdlpBody,
      progress.box),
    h('section', {class: 'tool-card', 'aria-labelledby': 'tool-ffmpeg'},
      h('h2', {id: 'tool-ffmpeg'}, 'ffmpeg'),
      h('p', {class: 'muted'}, 'נדרש להמרה ל-MP3 ולמיזוג וידאו ושמע לקובץ MP4 אחד באיכות הגבוהה. בלעדיו אפשר להוריד רק MP4 באיכות שכבר ממוזגת.'),
      ffmpegBody),
    h('section', {class: 'tool-card', 'aria-labelledby': 'tool-backup'},
      h('h2', {id: 'tool-backup'}, 'גיבוי הספרייה'),
      h('p', {class: 'muted'}, 'שמירת כל הקטגוריות, הערוצים והפרקים כקובץ JSON, וטעינה שלהם בחזרה.'),
      h('div', {class: 'toolbar'},
        h('button', {type: 'button', onclick: exportLibrary}, 'ייצוא הספרייה לקובץ'),
        h('button', {type: 'button', onclick: importLibrary}, 'ייבוא ספרייה מקובץ'))));

  let disposed = false;
  let status = null;
  let versions = null;  // {current, latest} or {error}

  const renderYtdlp = () => {
    if (disposed) return;
    if (!status) return;
    const installing = isInstalling();
    const rows = [];
    if (status.error) {
      rows.push(h('p', {class: 'error-text'}, `בדיקת הכלי נכשלה: ${status.error}`));
    } else if (!status.exists) {
      rows.push(statusLine(false, 'yt-dlp לא נמצא בתיקיית התוכנה', 'בלעדיו אי אפשר לשלוף ערוצים או להוריד.'));
    } else {
      rows.push(statusLine(true, 'yt-dlp מותקן'));
    }
    const current = versions?.current ?? status.version;
    const latest = versions?.latest;
    const dl = h('dl', {class: 'versions'},
      h('dt', {}, 'גרסה מותקנת'), h('dd', {dir: 'ltr'}, status.exists ? (current || 'לא ידועה') : '—'),
      h('dt', {}, 'גרסה עדכנית'), latest
        ? h('dd', {dir: 'ltr'}, latest)
        : h('dd', {class: 'muted'}, versions === null && status.exists ? 'בודק…' : 'לא ידועה — אין חיבור ל-GitHub'));
    rows.push(dl);
    if (versions?.error) rows.push(h('p', {class: 'error-text'}, versions.error));
    const upToDate = status.exists && current && latest && current === latest;
    const label = !status.exists ? 'התקנת yt-dlp' : upToDate ? 'התקנה מחדש' : latest ? `עדכון לגרסה ${latest}` : 'עדכון לגרסה העדכנית';
    rows.push(h('div', {class: 'toolbar'},
      h('button', {type: 'button', class: upToDate ? '' : 'primary', disabled: installing, id: 'install-ytdlp',
        onclick: () => startInstall()}, installing ? 'מתקין…' : label),
      upToDate ? h('span', {class: 'ok-text'}, '✓ הגרסה העדכנית מותקנת') : null));
    clear(ytdlpBody).append(...rows);
  };

  const renderInstall = (state) => {
    if (disposed) return;
    progress.box.hidden = !state;
    if (!state) return;
    const pct = state.pct < 0 ? 100 : Math.max(0, Math.min(100, state.pct));
    progress.bar.firstChild.style.width = `${pct}%`;
    progress.bar.setAttribute('aria-valuenow', String(pct));
    progress.box.dataset.state = state.pct === -1 ? 'error' : state.pct === 100 ? 'done' : 'running';
    progress.text.textContent = state.msg;
    renderYtdlp();
  };
  const onInstall = (state) => {
    renderInstall(state);
    if (state.done) loadStatus();
  };
  listeners.add(onInstall);

  const loadStatus = async () => {
    try {
      status = await api.ytdlpStatus();
    } catch (error) {
      status = {exists: false, error: error.message};
    }
    versions = null;
    renderYtdlp();
    if (!status.exists) return;
    try {
      versions = await api.ytdlpVersion();
    } catch (error) {
      versions = {error: error.message};
    }
    renderYtdlp();
  };

  (async () => {
    try {
      const ffmpeg = await api.ffmpegStatus();
      if (disposed) return;
      clear(ffmpegBody).append(ffmpeg.exists
        ? statusLine(true, 'ffmpeg נמצא בתיקיית התוכנה')
        : statusLine(false, 'ffmpeg לא נמצא בתיקיית התוכנה',
          'העתיקו את ffmpeg לתיקיית התוכנה כדי להוריד MP3 ו-MP4 ממוזג.'));
    } catch (error) {
      if (!disposed) clear(ffmpegBody).append(h('p', {class: 'error-text'}, `בדיקת ffmpeg נכשלה: ${error.message}`));
    }
  })();
  loadStatus();
  renderInstall(install);

  return {
    dispose: () => {
      disposed = true;
      listeners.delete(onInstall);
    },
  };
}

function statusLine(ok, text, detail = '') {
  return h('div', {},
    h('p', {class: `tool-status ${ok ? 'ok' : 'missing'}`}, h('span', {class: 'dot', 'aria-hidden': 'true'}), text),
    detail ? h('p', {class: 'tool-detail'}, detail) : null);
}
