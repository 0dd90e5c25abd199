// The library: the sidebar of categories and channels, and the overview page where categories are
// added, renamed, reordered and deleted.
import * as addChannel from './add_channel.js';
import {avatar} from './avatar.js';
import {confirmDialog, promptDialog} from './dialogs.js';
import {$, clear, debounce, emptyIcon, h} from './dom.js';
import {formatCount, formatElapsed} from './format.js';
import {channelCount, newId} from './library_doc.js';
import {exportLibrary, importLibrary} from './library_file.js';
import {commit, on, store} from './state.js';

// --- Sidebar ------------------------------------------------------------------------------------

let fetchTicker = 0;

export function initSidebar() {
  on('library', renderSidebar);
  on('fetches', renderSidebar);
  renderSidebar();
}

export function highlightChannel(channelId) {
  for (const link of document.querySelectorAll('#sidebar a[data-channel]')) {
    if (link.dataset.channel === channelId) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
}

function renderSidebar() {
  const sidebar = $('#sidebar');
  const current = decodeURIComponent(location.hash.match(/^#\/channel\/(.+)$/)?.[1] ?? '');
  const fetchingIds = new Set(store.fetches.map((fetch) => fetch.channelId).filter(Boolean));
  const fresh = store.fetches.filter((fetch) => !fetch.channelId);

  const parts = [];
  if (fresh.length) {
    parts.push(h('section', {class: 'side-fetches', 'aria-label': 'ערוצים בשליפה'},
      fresh.map((fetch) => h('div', {class: 'side-fetch'},
        h('span', {class: 'spinner', 'aria-hidden': 'true'}),
        h('span', {class: 'side-fetch-title', dir: 'auto', title: fetch.url}, fetch.url),
        h('span', {class: 'elapsed', dir: 'ltr', 'data-started': fetch.startedAt},
          formatElapsed(Date.now() - fetch.startedAt))))));
  }
  if (!store.library.categories.length) {
    parts.push(h('p', {class: 'side-empty'}, 'אין עדיין ערוצים.'));
  }
  for (const category of store.library.categories) {
    parts.push(h('section', {class: 'side-category'},
      h('h2', {}, category.name),
      category.channels.length === 0
        ? h('p', {class: 'side-empty'}, 'אין ערוצים בקטגוריה')
        : h('ul', {}, category.channels.map((channel) => h('li', {},
          h('a', {
            href: `#/channel/${encodeURIComponent(channel.id)}`,
            dataset: {channel: channel.id},
            'aria-current': channel.id === current ? 'page' : null,
          },
          avatar(channel, 24),
          h('span', {class: 'side-title', dir: 'auto'}, channel.title || channel.url),
          fetchingIds.has(channel.id) ? h('span', {class: 'spinner', 'aria-label': 'מתרענן'}) : null,
          channel.newCount > 0
            ? h('span', {class: 'badge new', 'aria-label': `${channel.newCount} חדשים`}, formatCount(channel.newCount))
            : null))))));
  }
  clear(sidebar).append(...parts);

  clearInterval(fetchTicker);
  if (store.fetches.length) {
    fetchTicker = setInterval(() => {
      for (const span of sidebar.querySelectorAll('.elapsed[data-started]')) {
        span.textContent = formatElapsed(Date.now() - Number(span.dataset.started));
      }
    }, 1000);
  }
}

// --- Overview page ------------------------------------------------------------------------------

let filterText = '';

export function show(main) {
  const search = h('input', {
    type: 'search', id: 'library-search', placeholder: 'חיפוש ערוץ…', 'aria-label': 'חיפוש ערוץ בספרייה',
    value: filterText, autocomplete: 'off',
  });
  const body = h('div', {class: 'library-body'});
  search.addEventListener('input', debounce(() => {
    filterText = search.value.trim().toLowerCase();
    render(body);
  }, 100));

  clear(main).append(
    h('div', {class: 'page-header'},
      h('h1', {}, 'הספרייה'),
      h('div', {class: 'toolbar'},
        search,
        h('button', {type: 'button', onclick: addCategory}, 'קטגוריה חדשה'),
        h('button', {type: 'button', onclick: exportLibrary, title: 'שמירת הספרייה כקובץ JSON'}, 'ייצוא'),
        h('button', {type: 'button', onclick: importLibrary, title: 'טעינת ספרייה מקובץ JSON'}, 'ייבוא'))),
    body);
  render(body);
  const off = on('library', () => render(body));
  return {search, dispose: off};
}

function render(body) {
  const {categories} = store.library;
  if (channelCount(store.library) === 0 && categories.length === 0) {
    clear(body).append(emptyState());
    return;
  }
  clear(body).append(...categories.map((category, index) => categorySection(category, index, categories.length)));
}

function emptyState() {
  return h('div', {class: 'empty-state'},
    emptyIcon('library'),
    h('h2', {}, 'אין עדיין ערוצים בספרייה'),
    h('p', {}, 'הוסיפו את הערוץ הראשון: הדביקו כתובת של ערוץ (למשל ‎@handle) או של פלייליסט.'),
    h('button', {type: 'button', class: 'primary', onclick: () => addChannel.open()}, 'הוספת הערוץ הראשון'));
}

function categorySection(category, index, count) {
  const channels = category.channels.filter((channel) => !filterText
    || (channel.title ?? '').toLowerCase().includes(filterText)
    || (channel.url ?? '').toLowerCase().includes(filterText));
  const headingId = `category-${category.id}`;
  return h('section', {class: 'category', 'aria-labelledby': headingId},
    h('div', {class: 'category-header'},
      h('h2', {id: headingId}, category.name,
        h('span', {class: 'muted count'}, ` (${formatCount(category.channels.length)})`)),
      h('div', {class: 'toolbar compact'},
        h('button', {type: 'button', onclick: () => addChannel.open(category.id),
          'aria-label': `הוספת ערוץ לקטגוריה ${category.name}`}, 'הוספת ערוץ'),
        h('button', {type: 'button', onclick: () => renameCategory(category),
          'aria-label': `שינוי שם הקטגוריה ${category.name}`}, 'שינוי שם'),
        h('button', {type: 'button', class: 'icon', disabled: index === 0,
          onclick: () => moveCategory(index, -1), 'aria-label': `הזזת ${category.name} למעלה`, title: 'למעלה'}, '↑'),
        h('button', {type: 'button', class: 'icon', disabled: index === count - 1,
          onclick: () => moveCategory(index, 1), 'aria-label': `הזזת ${category.name} למטה`, title: 'למטה'}, '↓'),
        h('button', {type: 'button', class: 'danger-text', onclick: () => deleteCategory(category),
          'aria-label': `מחיקת הקטגוריה ${category.name}`}, 'מחיקה'))),
    channels.length
      ? h('ul', {class: 'channel-grid'}, channels.map(channelCard))
      : h('p', {class: 'muted'}, filterText ? 'אין ערוצים מתאימים.' : 'אין ערוצים בקטגוריה הזאת.'));
}

function channelCard(channel) {
  const downloaded = channel.episodes.filter((episode) => episode.downloaded).length;
  return h('li', {},
    h('a', {class: 'channel-card', href: `#/channel/${encodeURIComponent(channel.id)}`},
      avatar(channel, 56),
      h('span', {class: 'card-text'},
        h('span', {class: 'card-title', dir: 'auto'}, channel.title || channel.url),
        h('span', {class: 'muted'}, `${formatCount(channel.episodes.length)} סרטונים`,
          downloaded ? ` · ${formatCount(downloaded)} הורדו` : '')),
      channel.newCount > 0 ? h('span', {class: 'badge new'}, `${formatCount(channel.newCount)} חדשים`) : null));
}

async function addCategory() {
  const name = await promptDialog('קטגוריה חדשה', 'שם הקטגוריה', '', {okLabel: 'הוספה'});
  if (!name) return;
  store.library.categories.push({id: newId(), name, channels: []});
  commit();
}

async function renameCategory(category) {
  const name = await promptDialog('שינוי שם קטגוריה', 'שם חדש', category.name);
  if (!name || name === category.name) return;
  category.name = name;
  commit();
}

function moveCategory(index, step) {
  const categories = store.library.categories;
  const target = index + step;
  if (target < 0 || target >= categories.length) return;
  [categories[index], categories[target]] = [categories[target], categories[index]];
  commit();
  // Keep the keyboard on the same control of the moved category.
  requestAnimationFrame(() => {
    const sections = document.querySelectorAll('.category');
    const label = step < 0 ? 'למעלה' : 'למטה';
    const button = sections[target]?.querySelector(`button[title="${label}"]:not([disabled])`)
      ?? sections[target]?.querySelector('button');
    button?.focus();
  });
}

async function deleteCategory(category) {
  const count = category.channels.length;
  const message = count
    ? `הקטגוריה "${category.name}" ו-${count} הערוצים שבה יימחקו מהספרייה (הקבצים שהורדו נשארים בדיסק).`
    : `הקטגוריה "${category.name}" תימחק.`;
  if (!(await confirmDialog('מחיקת קטגוריה', message, {okLabel: 'מחיקה', danger: true}))) return;
  store.library.categories = store.library.categories.filter((c) => c !== category);
  commit();
}
