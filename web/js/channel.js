// A channel's page: its details, and its episodes with search, sort, filters, single and many-at-
// once downloads. The episode list is virtual (see VirtualList); download progress from the
// status polls patches only the badges of the rows in view.
import {avatar} from './avatar.js';
import {refreshChannel} from './channel_fetch.js';
import {confirmDialog, openDialog} from './dialogs.js';
import {$, clear, debounce, h} from './dom.js';
import {durationSeconds, formatCount, formatDate, formatElapsed, formatSubscribers} from './format.js';
import {downloadEpisodes} from './jobs.js';
import {findChannel, markSeen, videoIdOf} from './library_doc.js';
import {commit, fetchFor, notify, on, store} from './state.js';
import {VirtualList} from './virtual_list.js';

const kRowHeight = 116;

const kSorts = {
  newest: (a, b) => b.time - a.time || a.order - b.order,
  oldest: (a, b) => a.time - b.time || b.order - a.order,
  longest: (a, b) => b.seconds - a.seconds || b.time - a.time,
};

// Per-episode values for sorting and searching, worked out once per episode object.
const derived = new WeakMap();
function facts(episode, order) {
  let entry = derived.get(episode);
  if (!entry || entry.order !== order) {
    const time = Date.parse(episode.pubDate ?? '');
    entry = {
      episode,
      order,
      time: Number.isNaN(time) ? -Infinity : time,
      seconds: durationSeconds(episode.duration),
      text: `${episode.title ?? ''}\n${episode.description ?? ''}`.toLowerCase(),
    };
    derived.set(episode, entry);
  }
  return entry;
}

export function show(main, channelId) {
  const found = findChannel(store.library, channelId);
  if (!found) {
    clear(main).append(h('div', {class: 'empty-state'},
      h('h2', {}, 'הערוץ לא נמצא'),
      h('p', {}, 'ייתכן שהוא הוסר מהספרייה.'),
      h('a', {href: '#/', class: 'button'}, 'חזרה לספרייה')));
    return {};
  }
  return new ChannelPage(main, channelId).handle();
}

class ChannelPage {
  constructor(main, channelId) {
    this.main = main;
    this.channelId = channelId;
    this.query = '';
    this.sort = 'newest';
    this.onlyNew = false;
    this.onlyNotDownloaded = false;
    this.selected = new Set();
    this.shown = [];
    this.jobsByVideo = new Map();
    this.disposers = [];

    this.build();
    this.disposers.push(on('library', (detail) => this.onLibrary(detail)));
    this.disposers.push(on('jobs', () => this.onJobs()));
    this.disposers.push(on('fetches', () => this.renderRefreshState()));
    this.onJobs();
  }

  handle() {
    return {search: this.search, dispose: () => this.dispose()};
  }

  get found() {
    return findChannel(store.library, this.channelId);
  }

  // --- Building ---------------------------------------------------------------------------------

  build() {
    const {channel} = this.found;
    this.header = h('div', {class: 'channel-header'});
    this.search = h('input', {
      type: 'search', id: 'episode-search', placeholder: 'חיפוש בכותרות ובתיאורים…  ( / )',
      'aria-label': 'חיפוש פרקים', autocomplete: 'off',
    });
    this.search.addEventListener('input', debounce(() => {
      this.query = this.search.value.trim().toLowerCase();
      this.applyView();
    }, 120));

    this.sortSelect = h('select', {'aria-label': 'מיון', onchange: (e) => {
      this.sort = e.target.value;
      this.applyView();
    }},
    h('option', {value: 'newest'}, 'החדשים קודם'),
    h('option', {value: 'oldest'}, 'הישנים קודם'),
    h('option', {value: 'longest'}, 'הארוכים קודם'));

    this.newFilter = h('input', {type: 'checkbox', onchange: (e) => {
      this.onlyNew = e.target.checked;
      this.applyView();
    }});
    this.newFilterLabel = h('span', {}, 'רק חדשים');
    this.notDownloadedFilter = h('input', {type: 'checkbox', onchange: (e) => {
      this.onlyNotDownloaded = e.target.checked;
      this.applyView();
    }});

    this.selectAll = h('input', {type: 'checkbox', 'aria-label': 'בחירת כל הפרקים המוצגים',
      onchange: (e) => this.toggleAll(e.target.checked)});
    this.summary = h('span', {class: 'muted', 'aria-live': 'polite'});
    this.selectionInfo = h('span', {class: 'selection-info'});
    this.downloadSelectedVideo = h('button', {type: 'button', onclick: () => this.downloadSelected('video')},
      'הורדת הנבחרים MP4');
    this.downloadSelectedAudio = h('button', {type: 'button', onclick: () => this.downloadSelected('audio')},
      'הורדת הנבחרים MP3');
    this.clearSelection = h('button', {type: 'button', class: 'link', onclick: () => this.toggleAll(false, true)},
      'ניקוי הבחירה');

    this.list = new VirtualList({
      scroller: this.main,
      rowHeight: kRowHeight,
      renderRow: (entry) => this.renderRow(entry.episode),
      label: 'פרקים',
    });
    this.list.element.addEventListener('click', (event) => this.onListClick(event));
    this.list.element.addEventListener('change', (event) => this.onListChange(event));
    // A thumbnail host that does not answer (no network, a filter) leaves the grey box, not a
    // broken-image mark.
    this.list.element.addEventListener('error', (event) => {
      if (event.target instanceof HTMLImageElement) event.target.remove();
    }, true);
    this.emptyFilter = h('div', {class: 'empty-state small', hidden: true});

    clear(this.main).append(
      this.header,
      h('div', {class: 'episode-toolbar', role: 'toolbar', 'aria-label': 'סינון ומיון פרקים'},
        h('div', {class: 'toolbar-row'},
          this.search,
          this.sortSelect,
          h('label', {class: 'check'}, this.newFilter, this.newFilterLabel),
          h('label', {class: 'check'}, this.notDownloadedFilter, h('span', {}, 'רק שלא הורדו'))),
        h('div', {class: 'toolbar-row selection-row'},
          h('label', {class: 'check'}, this.selectAll, h('span', {}, 'בחירת הכל')),
          this.summary,
          this.selectionInfo,
          this.downloadSelectedVideo,
          this.downloadSelectedAudio,
          this.clearSelection)),
      this.list.element,
      this.emptyFilter);
    this.main.scrollTop = 0;
    this.renderHeader();
    this.applyView();
  }

  renderHeader() {
    const found = this.found;
    if (!found) return;
    const {channel, category} = found;
    const moveSelect = h('select', {'aria-label': 'העברה לקטגוריה', onchange: (e) => this.moveTo(e.target.value)},
      store.library.categories.map((c) => h('option', {value: c.id}, c.name)));
    moveSelect.value = category.id;
    const meta = [
      formatSubscribers(channel.subscribers),
      typeof channel.totalVideoCount === 'number' ? `${formatCount(channel.totalVideoCount)} סרטונים בערוץ` : '',
      `${formatCount(channel.episodes.length)} בספרייה`,
      channel.fetchedAt ? `עודכן ${formatDate(channel.fetchedAt)}` : '',
    ].filter(Boolean);
    this.refreshButton = h('button', {type: 'button', class: 'primary', onclick: () => this.refresh()}, 'רענון');
    this.refreshState = h('span', {class: 'refresh-state', role: 'status', 'aria-live': 'polite'});
    clear(this.header).append(
      avatar(channel, 88),
      h('div', {class: 'channel-info'},
        h('h1', {dir: 'auto'}, channel.title || channel.url),
        h('p', {class: 'muted'}, meta.join(' · ')),
        channel.link
          ? h('a', {href: channel.link, target: '_blank', rel: 'noopener', dir: 'ltr', class: 'channel-link'}, channel.link)
          : null,
        channel.description
          ? h('details', {class: 'channel-description'},
            h('summary', {}, 'על הערוץ'), h('p', {dir: 'auto'}, channel.description))
          : null),
      h('div', {class: 'channel-actions'},
        h('div', {class: 'toolbar compact'},
          this.refreshButton,
          channel.newCount > 0
            ? h('button', {type: 'button', onclick: () => this.markAllSeen()}, 'סימון הכל כנצפה')
            : null,
          h('button', {type: 'button', class: 'danger-text', onclick: () => this.remove()}, 'הסרה מהספרייה')),
        h('label', {class: 'inline-field'}, h('span', {}, 'קטגוריה'), moveSelect),
        this.refreshState));
    this.newFilterLabel.textContent = channel.newCount > 0 ? `רק חדשים (${formatCount(channel.newCount)})` : 'רק חדשים';
    this.renderRefreshState();
  }

  renderRefreshState() {
    clearInterval(this.refreshTicker);
    const fetch = fetchFor(this.channelId);
    if (!this.refreshButton) return;
    this.refreshButton.disabled = Boolean(fetch);
    if (!fetch) {
      this.refreshState.textContent = '';
      return;
    }
    const tick = () => {
      this.refreshState.textContent = `מרענן… ${formatElapsed(Date.now() - fetch.startedAt)}`;
    };
    tick();
    this.refreshTicker = setInterval(tick, 1000);
  }

  // --- The list ---------------------------------------------------------------------------------

  // Filters and sorts the episodes and hands the result to the list.
  applyView() {
    const found = this.found;
    if (!found) return;
    const {channel} = found;
    const words = this.query.split(/\s+/).filter(Boolean);
    const entries = [];
    channel.episodes.forEach((episode, order) => {
      if (this.onlyNew && !episode.isNew) return;
      if (this.onlyNotDownloaded && episode.downloaded) return;
      const entry = facts(episode, order);
      if (words.length && !words.every((word) => entry.text.includes(word))) return;
      entries.push(entry);
    });
    entries.sort(kSorts[this.sort]);
    this.shown = entries;
    this.list.setItems(entries);
    this.summary.textContent = entries.length === channel.episodes.length
      ? `${formatCount(entries.length)} פרקים`
      : `${formatCount(entries.length)} מתוך ${formatCount(channel.episodes.length)} פרקים`;
    this.emptyFilter.hidden = entries.length > 0;
    if (!entries.length) {
      clear(this.emptyFilter).append(channel.episodes.length
        ? h('p', {}, 'אין פרקים שמתאימים לחיפוש ולסינון.')
        : h('p', {}, 'לערוץ הזה אין עדיין פרקים. נסו לרענן אותו.'));
    }
    this.renderSelection();
  }

  renderRow(episode) {
    const job = this.jobsByVideo.get(episode.guid);
    const downloaded = episode.downloaded ?? {};
    const title = episode.title || 'ללא כותרת';
    const meta = [formatDate(episode.pubDate), episode.duration].filter(Boolean).join(' · ');
    return h('div', {class: `episode${episode.isNew ? ' is-new' : ''}`, role: 'listitem', dataset: {guid: episode.guid}},
      h('input', {type: 'checkbox', class: 'ep-select', checked: this.selected.has(episode.guid),
        'aria-label': `בחירת ${title}`, dataset: {action: 'select'}}),
      h('div', {class: 'thumb'},
        episode.image ? h('img', {src: episode.image, alt: '', loading: 'lazy', decoding: 'async', width: 160, height: 90}) : null,
        episode.duration ? h('span', {class: 'thumb-duration', dir: 'ltr'}, episode.duration) : null),
      h('div', {class: 'ep-text'},
        h('h3', {class: 'ep-title', dir: 'auto', title}, title),
        h('div', {class: 'ep-meta'},
          h('span', {}, meta),
          episode.isNew ? h('span', {class: 'badge new'}, 'חדש') : null,
          downloaded.video ? h('span', {class: 'badge done'}, 'MP4 הורד') : null,
          downloaded.audio ? h('span', {class: 'badge done'}, 'MP3 הורד') : null,
          h('span', {class: 'job-state'}, jobLabel(job))),
        h('p', {class: 'ep-desc', dir: 'auto'}, episode.description ?? '')),
      h('div', {class: 'ep-actions'},
        h('button', {type: 'button', dataset: {action: 'video'}, 'aria-label': `הורדת ${title} כוידאו MP4`}, 'MP4'),
        h('button', {type: 'button', dataset: {action: 'audio'}, 'aria-label': `הורדת ${title} כשמע MP3`}, 'MP3'),
        episode.audioUrl
          ? h('a', {href: episode.audioUrl, target: '_blank', rel: 'noopener', class: 'button',
            dataset: {action: 'open'}, 'aria-label': `פתיחת ${title} ביוטיוב`}, 'צפייה')
          : null,
        h('button', {type: 'button', class: 'link', dataset: {action: 'details'}, 'aria-label': `פרטים על ${title}`}, 'פרטים')));
  }

  episodeAt(element) {
    const index = this.list.indexOf(element);
    return index >= 0 ? this.shown[index]?.episode : null;
  }

  onListClick(event) {
    const target = event.target.closest('[data-action]');
    if (!target) return;
    const episode = this.episodeAt(target);
    if (!episode) return;
    const action = target.dataset.action;
    if (action === 'video' || action === 'audio') this.download([episode], action, target);
    else if (action === 'details') this.showDetails(episode);
  }

  onListChange(event) {
    if (event.target.dataset.action !== 'select') return;
    const episode = this.episodeAt(event.target);
    if (!episode) return;
    if (event.target.checked) this.selected.add(episode.guid);
    else this.selected.delete(episode.guid);
    this.renderSelection();
  }

  toggleAll(checked, everywhere = false) {
    if (checked) for (const entry of this.shown) this.selected.add(entry.episode.guid);
    else if (everywhere) this.selected.clear();
    else for (const entry of this.shown) this.selected.delete(entry.episode.guid);
    for (const [, row] of this.list.rowElements()) {
      const box = row.querySelector('.ep-select');
      if (box) box.checked = this.selected.has(row.dataset.guid);
    }
    this.renderSelection();
  }

  renderSelection() {
    const count = this.selected.size;
    this.selectionInfo.textContent = count ? `נבחרו ${formatCount(count)}` : '';
    for (const button of [this.downloadSelectedVideo, this.downloadSelectedAudio]) button.disabled = count === 0;
    this.clearSelection.hidden = count === 0;
    const shownSelected = this.shown.filter((entry) => this.selected.has(entry.episode.guid)).length;
    this.selectAll.checked = this.shown.length > 0 && shownSelected === this.shown.length;
    this.selectAll.indeterminate = shownSelected > 0 && shownSelected < this.shown.length;
  }

  // --- Actions ----------------------------------------------------------------------------------

  async download(episodes, format, button) {
    const found = this.found;
    if (!found || !episodes.length) return;
    if (button) button.disabled = true;
    try {
      const count = await downloadEpisodes(found.category, found.channel, episodes, format);
      const kind = format === 'audio' ? 'MP3' : 'MP4';
      notify(count === 1 ? `נוסף לתור (${kind}): ${episodes[0].title}` : `${formatCount(count)} פרקים נוספו לתור (${kind})`,
        'success');
      return count;
    } catch (error) {
      notify(`ההורדה לא נוספה: ${error.message}`, 'error');
      return 0;
    } finally {
      if (button?.isConnected) button.disabled = false;
    }
  }

  async downloadSelected(format) {
    const {channel} = this.found;
    // In the order of the list as shown, so that the queue follows what the user sees.
    const chosen = this.shown.map((entry) => entry.episode).filter((episode) => this.selected.has(episode.guid));
    for (const episode of channel.episodes) {
      if (this.selected.has(episode.guid) && !chosen.includes(episode)) chosen.push(episode);
    }
    const count = await this.download(chosen, format);
    if (count) this.toggleAll(false, true);
  }

  showDetails(episode) {
    const dialog = $('#episode-dialog');
    $('#episode-dialog-title').textContent = episode.title || 'ללא כותרת';
    $('#episode-dialog-meta').textContent = [formatDate(episode.pubDate), episode.duration].filter(Boolean).join(' · ');
    $('#episode-dialog-description').textContent = episode.description || 'אין תיאור.';
    openDialog(dialog, 'button');
  }

  async refresh() {
    try {
      const newCount = await refreshChannel(this.channelId);
      if (newCount !== null) {
        notify(newCount ? `נמצאו ${formatCount(newCount)} סרטונים חדשים` : 'אין סרטונים חדשים', 'success');
      }
    } catch (error) {
      notify(`הרענון נכשל: ${error.message}`, 'error');
    }
  }

  markAllSeen() {
    const found = this.found;
    if (!found) return;
    markSeen(found.channel);
    commit({channelId: this.channelId});
  }

  moveTo(categoryId) {
    const found = this.found;
    const target = store.library.categories.find((category) => category.id === categoryId);
    if (!found || !target || target === found.category) return;
    found.category.channels = found.category.channels.filter((channel) => channel !== found.channel);
    target.channels.push(found.channel);
    commit({channelId: this.channelId});
    notify(`הערוץ הועבר ל"${target.name}"`, 'success');
  }

  async remove() {
    const found = this.found;
    if (!found) return;
    const ok = await confirmDialog('הסרת ערוץ',
      `"${found.channel.title}" יוסר מהספרייה עם רשימת הפרקים שלו. קבצים שכבר הורדו נשארים בדיסק.`,
      {okLabel: 'הסרה', danger: true});
    if (!ok) return;
    found.category.channels = found.category.channels.filter((channel) => channel !== found.channel);
    commit({removed: this.channelId});
    location.hash = '#/';
  }

  // --- Updates from elsewhere -------------------------------------------------------------------

  onLibrary(detail) {
    if (!this.found) {
      this.dispose();
      show(this.main, this.channelId);
      return;
    }
    // Marks of finished downloads change only badges: redraw the rows in view, keep the scroll.
    if (detail.downloads) {
      this.list.refresh();
      return;
    }
    this.renderHeader();
    if (detail.channelId === this.channelId || detail.replaced) this.applyView();
  }

  onJobs() {
    const byVideo = new Map();
    for (const job of Object.values(store.jobs)) {
      if (!job.is_playlist) byVideo.set(videoIdOf(job.video_id), job);
    }
    this.jobsByVideo = byVideo;
    for (const [, row] of this.list.rowElements()) {
      const label = jobLabel(byVideo.get(row.dataset.guid));
      const span = row.querySelector('.job-state');
      if (span && span.textContent !== label) span.textContent = label;
    }
  }

  dispose() {
    for (const dispose of this.disposers) dispose();
    this.disposers = [];
    clearInterval(this.refreshTicker);
    this.list.dispose();
  }
}

function jobLabel(job) {
  if (!job) return '';
  switch (job.status) {
    case 'queued': return 'בתור להורדה';
    case 'downloading': return `מוריד ${Math.floor(job.progress ?? 0)}%`;
    case 'netfree_blocked': return 'חסום בנטפרי';
    case 'error': return 'ההורדה נכשלה';
    default: return '';
  }
}
