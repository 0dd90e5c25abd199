// The page's start: liveness, the library load, the router between views, the banners and
// notices, and the keyboard shortcuts.
import * as addChannel from './add_channel.js';
import * as api from './api.js';
import * as channelView from './channel.js';
import {$, clear, h, isTypingTarget} from './dom.js';
import * as downloadsView from './downloads.js';
import {activeJobCount, startPolling} from './jobs.js';
import * as library from './library.js';
import * as liveness from './liveness.js';
import * as quickDownload from './quick_download.js';
import {loadLibrary, on, retrySaveNow, store} from './state.js';
import * as toolsView from './tools.js';

let current = {};  // the view on screen: {search?, dispose?}

function route() {
  current.dispose?.();
  const main = $('#main');
  const hash = location.hash || '#/';
  let name = 'library';
  if (!store.loaded) {
    current = {};
    return;
  }
  const channelMatch = hash.match(/^#\/channel\/(.+)$/);
  if (channelMatch) {
    const channelId = decodeURIComponent(channelMatch[1]);
    current = channelView.show(main, channelId);
    library.highlightChannel(channelId);
    name = 'channel';
  } else if (hash === '#/downloads') {
    current = downloadsView.show(main);
    name = 'downloads';
  } else if (hash === '#/tools') {
    current = toolsView.show(main);
    name = 'tools';
  } else {
    current = library.show(main);
  }
  if (name !== 'channel') {
    library.highlightChannel(null);
    main.scrollTop = 0;
  }
  for (const link of document.querySelectorAll('[data-nav]')) {
    if (link.dataset.nav === name) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
  document.title = {
    library: 'Kestrova — ספרייה', channel: 'Kestrova — ערוץ', downloads: 'Kestrova — הורדות', tools: 'Kestrova — כלים',
  }[name];
}

// --- Banners and notices ------------------------------------------------------------------------

function setBanner(id, content, kind = 'error') {
  let banner = document.getElementById(id);
  if (!content) {
    banner?.remove();
    return;
  }
  if (!banner) {
    banner = h('div', {id, class: `banner ${kind}`, role: kind === 'error' ? 'alert' : 'status'});
    $('#banners').append(banner);
  }
  clear(banner).append(...[content].flat());
}

function showNotice({message, kind}) {
  const toast = h('div', {class: `toast ${kind}`}, message);
  $('#toasts').append(toast);
  setTimeout(() => toast.remove(), kind === 'error' ? 9000 : 4500);
}

function renderSaveState({state, error}) {
  const indicator = $('#save-indicator');
  indicator.textContent = state === 'saving' ? 'שומר…' : state === 'error' ? 'לא נשמר' : '';
  indicator.dataset.state = state;
  setBanner('save-banner', state === 'error' ? [
    h('span', {}, 'שמירת הספרייה נכשלה. השינויים שמורים בדף, וננסה לשמור שוב בעוד כמה שניות — אל תסגרו את החלון.',
      h('small', {class: 'banner-detail'}, h('bdi', {}, error))),
    h('button', {type: 'button', onclick: retrySaveNow}, 'לנסות עכשיו'),
  ] : null);
}

function renderJobsBadge() {
  const badge = $('#jobs-badge');
  const count = activeJobCount();
  badge.hidden = count === 0;
  badge.textContent = String(count);
  badge.setAttribute('aria-label', `${count} הורדות פעילות`);
}

async function checkTool() {
  try {
    const status = await api.ytdlpStatus();
    setBanner('tool-banner', status.exists ? null : [
      h('span', {}, 'yt-dlp לא נמצא בתיקיית התוכנה, ובלעדיו אי אפשר לשלוף ערוצים או להוריד.'),
      h('a', {href: '#/tools', class: 'button'}, 'להתקנה'),
    ], 'warning');
  } catch {
    // The tools view shows the details; the banner is only a hint.
  }
}

async function load() {
  try {
    await loadLibrary();
    setBanner('load-banner', null);
    route();
  } catch (error) {
    clear($('#main'));
    setBanner('load-banner', [
      h('span', {}, `טעינת הספרייה נכשלה: ${error.message}`),
      h('button', {type: 'button', onclick: load}, 'לנסות שוב'),
    ]);
  }
}

// --- Keyboard -----------------------------------------------------------------------------------

function onKeyDown(event) {
  if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.key === '/' && !isTypingTarget(event.target) && !document.querySelector('dialog[open]')) {
    const search = current.search;
    if (search?.isConnected) {
      event.preventDefault();
      search.focus();
      search.select();
    }
  } else if (event.key === 'Escape' && event.target === current.search && current.search.value) {
    current.search.value = '';
    current.search.dispatchEvent(new Event('input'));
  }
}

// --- Start --------------------------------------------------------------------------------------

function start() {
  liveness.start();
  addChannel.init();
  quickDownload.init();
  library.initSidebar();
  $('#open-add-channel').addEventListener('click', () => addChannel.open());
  $('#open-quick-download').addEventListener('click', () => quickDownload.open());
  document.addEventListener('keydown', onKeyDown);
  window.addEventListener('hashchange', route);
  on('save', renderSaveState);
  on('notice', showNotice);
  on('jobs', renderJobsBadge);
  on('tool', checkTool);
  window.addEventListener('beforeunload', (event) => {
    if (store.saveState === 'error') event.preventDefault();
  });
  load();
  startPolling();
  checkTool();
}

start();
