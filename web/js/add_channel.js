// The "add a channel" dialog. The fetch behind it can take minutes: the dialog shows the elapsed
// time and may be closed meanwhile; the fetch then finishes in the background and says so.
import {addChannel} from './channel_fetch.js';
import {openDialog} from './dialogs.js';
import {$, h} from './dom.js';
import {formatElapsed} from './format.js';
import {kDefaultCategory, kDefaultMaxEpisodes} from './library_doc.js';
import {notify, store} from './state.js';

const kNewCategory = '__new__';

let dialog;
let form;
let busy = false;
let ticker = 0;

export function init() {
  dialog = $('#add-channel-dialog');
  form = $('#add-channel-form');
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    submit();
  });
  $('#add-channel-close').addEventListener('click', () => dialog.close());
  $('#add-channel-category').addEventListener('change', showNewCategoryField);
}

export function open(categoryId) {
  if (!dialog.open) {
    if (!busy) {
      form.reset();
      $('#add-channel-max').value = String(kDefaultMaxEpisodes);
      setError('');
    }
    fillCategories(categoryId);
    openDialog(dialog, '#add-channel-url');
  }
}

function fillCategories(selectedId) {
  const select = $('#add-channel-category');
  const previous = selectedId ?? select.value;
  const categories = store.library.categories;
  select.replaceChildren(
    ...(categories.length ? categories.map((c) => h('option', {value: c.id}, c.name))
      : [h('option', {value: ''}, kDefaultCategory)]),
    h('option', {value: kNewCategory}, 'קטגוריה חדשה…'));
  if ([...select.options].some((option) => option.value === previous)) select.value = previous;
  showNewCategoryField();
}

function showNewCategoryField() {
  const isNew = $('#add-channel-category').value === kNewCategory;
  $('#add-channel-new-category-field').hidden = !isNew;
}

function setError(message) {
  const element = $('#add-channel-error');
  element.textContent = message;
  element.hidden = !message;
}

function setBusy(value, startedAt) {
  busy = value;
  for (const element of form.querySelectorAll('input, select')) element.disabled = value;
  $('#add-channel-submit').disabled = value;
  $('#add-channel-progress').hidden = !value;
  clearInterval(ticker);
  if (value) {
    const tick = () => { $('#add-channel-elapsed').textContent = formatElapsed(Date.now() - startedAt); };
    tick();
    ticker = setInterval(tick, 1000);
  }
}

async function submit() {
  if (busy) return;
  const url = $('#add-channel-url').value.trim();
  const categoryValue = $('#add-channel-category').value;
  const newCategoryName = categoryValue === kNewCategory ? $('#add-channel-new-category').value.trim() : '';
  const max = Math.floor(Number($('#add-channel-max').value));
  if (!url) {
    setError('הדביקו כתובת של ערוץ או פלייליסט.');
    $('#add-channel-url').focus();
    return;
  }
  if (categoryValue === kNewCategory && !newCategoryName) {
    setError('כתבו שם לקטגוריה החדשה.');
    $('#add-channel-new-category').focus();
    return;
  }
  setError('');
  setBusy(true, Date.now());
  try {
    const result = await addChannel({
      url,
      categoryId: categoryValue === kNewCategory ? null : categoryValue,
      newCategoryName,
      maxEpisodes: max > 0 ? max : kDefaultMaxEpisodes,
    });
    setBusy(false);
    const title = result.channel.title || url;
    if (dialog.open) dialog.close();
    notify(result.refreshed
      ? `"${title}" כבר בספרייה ורוענן — ${result.newCount} סרטונים חדשים`
      : `"${title}" נוסף לספרייה עם ${result.channel.episodes.length} סרטונים`, 'success');
    location.hash = `#/channel/${encodeURIComponent(result.channel.id)}`;
  } catch (error) {
    setBusy(false);
    if (dialog.open) {
      setError(error.message);
      $('#add-channel-url').focus();
    } else {
      notify(`הוספת הערוץ נכשלה: ${error.message}`, 'error');
    }
  }
}
