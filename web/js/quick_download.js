// The quick download dialog: any address, as MP4 or MP3, a single video or a whole playlist. It
// becomes a job of the custom-links channel, filed under the chosen category.
import {openDialog} from './dialogs.js';
import {$, h} from './dom.js';
import {startDownload} from './jobs.js';
import {kCustomLinksChannel, kDefaultCategory} from './library_doc.js';
import {notify, store} from './state.js';

let dialog;
let form;

export function init() {
  dialog = $('#quick-download-dialog');
  form = $('#quick-download-form');
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    submit();
  });
  $('#quick-download-close').addEventListener('click', () => dialog.close());
  // A playlist address usually wants the whole list; the user can still untick it.
  $('#quick-download-url').addEventListener('input', (event) => {
    const url = event.target.value;
    $('#quick-download-playlist').checked = /[?&]list=/.test(url) && !/[?&]v=/.test(url);
  });
}

export function open() {
  if (dialog.open) return;
  form.reset();
  setError('');
  $('#quick-download-categories').replaceChildren(
    ...store.library.categories.map((category) => h('option', {value: category.name})));
  $('#quick-download-category').value = store.library.categories[0]?.name ?? kDefaultCategory;
  openDialog(dialog, '#quick-download-url');
}

function setError(message) {
  const element = $('#quick-download-error');
  element.textContent = message;
  element.hidden = !message;
}

async function submit() {
  const data = new FormData(form);
  const url = String(data.get('url') ?? '').trim();
  if (!url) {
    setError('הדביקו כתובת של סרטון או פלייליסט.');
    $('#quick-download-url').focus();
    return;
  }
  const submitButton = $('#quick-download-submit');
  submitButton.disabled = true;
  try {
    await startDownload({
      videoId: url,
      category: String(data.get('category') ?? '').trim() || kDefaultCategory,
      channel: kCustomLinksChannel,
      isPlaylist: data.get('isPlaylist') === 'on',
      format: data.get('format') === 'audio' ? 'audio' : 'video',
    });
    dialog.close();
    notify('ההורדה נוספה לתור', 'success');
    location.hash = '#/downloads';
  } catch (error) {
    setError(error.message);
  } finally {
    submitButton.disabled = false;
  }
}
